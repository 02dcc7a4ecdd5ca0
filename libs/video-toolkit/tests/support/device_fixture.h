#pragma once
// Device managers against simulated cameras on this process's loopback addresses.

#include "support/task_pump.h"
#include "support/voq_test_support.h"
#include "video/device_manager.h"

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// Camera options for loopback host `host` of this process, on the standard VOQ+ port so that the device's
// web URL leads to its control protocol.
camsim::CameraOptions deviceCameraOptions(int host);

// What createDevice needs for a camera: local access over HTTP with one account.
struct CameraDescriptor {
    video::NetworkAccess access;
    video::DeviceDesc desc;
};
std::unique_ptr<CameraDescriptor> describe(const camsim::Camera& camera, const char* user,
                                           const char* password,
                                           uint32_t flags = video::kDeviceAutoAcceptCertificate);

// Records the manager's events on the thread that runs its queue.
class EventLog {
public:
    static void callback(void* user, const video::DeviceEvent* events, int32_t count);
    std::vector<video::DeviceEvent> events;
    std::vector<int32_t> batchSizes;
    int count(int32_t type) const;
    const video::DeviceEvent* last(int32_t type) const;
};

// A manager on a test queue with an event log, torn down in order.
class ManagerFixture {
public:
    explicit ManagerFixture(sys::CertStore* store = nullptr, cfg::DeviceDiscoveryManager* locator = nullptr);
    ~ManagerFixture();
    video::Device* add(const CameraDescriptor& descriptor, int32_t accessMode = -1);
    bool waitForState(video::Device* device, video::DeviceState state,
                      std::chrono::milliseconds timeout = 60000ms);

    TestQueue queue;
    EventLog log;
    video::DeviceManager* manager = nullptr;
};

} // namespace testing_support
