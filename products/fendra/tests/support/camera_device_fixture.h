#pragma once
// One simulated camera reached through a real device manager, as the picture set-up screens reach theirs:
// the camera runs on a loopback address of this process, the manager on a task queue that the test runs on
// its own thread.

#include "camsim/camera.h"
#include "sys/sys_fwd.h"
#include "video/device.h"
#include "video/device_manager.h"
#include "video/network_access.h"

#include <chrono>
#include <functional>
#include <memory>

namespace testing_support {

using namespace std::chrono_literals;

class CameraDeviceFixture {
public:
    CameraDeviceFixture();
    ~CameraDeviceFixture();
    CameraDeviceFixture(const CameraDeviceFixture&) = delete;
    CameraDeviceFixture& operator=(const CameraDeviceFixture&) = delete;

    // Starts a camera on loopback host `host` (its options changed by `tweak`) and waits until its device is
    // ready; null when either fails.
    video::Device* start(int host, const std::function<void(camsim::CameraOptions&)>& tweak = {});
    // Runs the queue until `done` holds; false on time-out.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 120000ms);

    camsim::Camera& camera() { return *camera_; }
    video::Device* device = nullptr;
    sys::TaskQueueManaged* queue = nullptr;
    video::DeviceManager* manager = nullptr;

private:
    std::unique_ptr<camsim::Camera> camera_;
    video::NetworkAccess access_;
};

} // namespace testing_support
