#pragma once
// What the calibration's tests against simulated cameras share: the main task queue, HTTP, the protocol
// timeouts for loaded machines, a headless render system for the decoded pictures, the device and video
// managers on the test's thread, and the pass of the main loop's work that those tests wait on.

#include "gfx/render_system.h"
#include "net/http.h"
#include "support/voq_test_support.h"
#include "sys/task_queue.h"
#include "sys/thread.h"
#include "video/device_manager.h"
#include "video/session/video_manager.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace testing_support {

class CaCameraWorld {
public:
    // A camera on the loopback host with one small H.264 line (160 x 120, 10 pictures a second).
    static camsim::CameraOptions smallCameraOptions(int host) {
        camsim::CameraOptions options = voq::cameraOptions(host);
        options.voqPort = 1756;
        camsim::VideoLine line;
        line.codec = camsim::VideoCodec::H264;
        line.width = 160;
        line.height = 120;
        line.framesPerSecond = 10;
        options.lines = {line};
        return options;
    }

    // `tag` names the shader folder of this process's render system.
    void setUp(const char* tag) {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        queue = sys::createTaskQueueManaged(nullptr, 1 << 20, 128, nullptr);
        sys::setMainTaskQueue(queue);
        net::initHTTP(nullptr, nullptr);
        voqplus::VoqClient::setDefaultTimeout(60000);
        voqplus::VoqClient::setConnectTimeout(60000);
        shaderDir_ =
            (std::filesystem::temp_directory_path() / (std::string(tag) + "-" + std::to_string(getpid())))
                .string();
        std::filesystem::create_directories(shaderDir_);
        gfx::RenderSystemDesc desc;
        desc.shaderFolder = shaderDir_.c_str();
        rs = gfx::rsCreateRenderSystem(nullptr, desc);
        devices = video::createDeviceManager(nullptr, queue, nullptr, nullptr);
        video::VideoManagerDesc managerDesc;
        managerDesc.deviceManager = devices;
        videos = video::createVideoManager(managerDesc);
    }

    // The sources made over the managers must be gone before.
    void tearDown() {
        if (videos != nullptr) {
            video::destroyVideoManager(videos);
        }
        if (devices != nullptr) {
            devices->removeAllDevices(true);
            video::destroyDeviceManager(devices);
        }
        if (rs != nullptr) {
            gfx::rsExecute();
            gfx::rsDestroyRenderSystem(rs);
        }
        std::filesystem::remove_all(shaderDir_);
        net::shutdownHTTP();
        sys::setMainTaskQueue(nullptr);
        sys::destroyTaskQueueManaged(queue);
    }

    // Runs the main loop's work (and `pass` after it) until `done` holds; the deadline is generous for
    // loaded machines.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                  const std::function<void()>& pass = {}) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            queue->execute(-1);
            // The user trusts the simulated camera's certificate when asked (unless the test decides).
            if (trustCertificates && devices->hasPendingCertificates()) {
                devices->acceptAllPendingCertificates();
            }
            video::updateVideoManager(videos);
            gfx::rsExecute();
            if (pass) {
                pass();
            }
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            sys::sleep(2);
        }
    }

    // Off: pending certificates wait for the test's own decision.
    bool trustCertificates = true;
    sys::TaskQueueManaged* queue = nullptr;
    gfx::RenderSystem* rs = nullptr;
    video::DeviceManager* devices = nullptr;
    video::VideoManager* videos = nullptr;

private:
    std::string shaderDir_;
};

} // namespace testing_support
