// The camera image source against simulated cameras: the connection states of the device, and a camera
// whose MAC is not the expected one.

#include "data/ca_image_source_camera.h"

#include "gfx/render_system.h"
#include "net/http.h"
#include "support/voq_test_support.h"
#include "sys/task_queue.h"
#include "sys/thread.h"
#include "video/device.h"
#include "video/device_manager.h"
#include "video/session/video_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A camera on a loopback host of this process, the device and video managers on the test's thread, and a
// headless render system for the decoded pictures.
class CaCameraSourceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 20, 128, nullptr);
        sys::setMainTaskQueue(queue_);
        net::initHTTP(nullptr, nullptr);
        voqplus::VoqClient::setDefaultTimeout(60000);
        voqplus::VoqClient::setConnectTimeout(60000);
        shaderDir_ =
            (std::filesystem::temp_directory_path() / ("kv-ca-camera-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(shaderDir_);
        gfx::RenderSystemDesc desc;
        desc.shaderFolder = shaderDir_.c_str();
        rs_ = gfx::rsCreateRenderSystem(nullptr, desc);
        devices_ = video::createDeviceManager(nullptr, queue_, nullptr, nullptr);
        video::VideoManagerDesc managerDesc;
        managerDesc.deviceManager = devices_;
        videos_ = video::createVideoManager(managerDesc);

        camsim::CameraOptions options = testing_support::voq::cameraOptions(41);
        options.voqPort = 1756;
        camsim::VideoLine line;
        line.codec = camsim::VideoCodec::H264;
        line.width = 160;
        line.height = 120;
        line.framesPerSecond = 10;
        options.lines = {line};
        camera_ = testing_support::voq::startCamera(options);
        ASSERT_TRUE(camera_);
    }

    void TearDown() override {
        source_.reset();
        if (videos_ != nullptr) {
            video::destroyVideoManager(videos_);
        }
        if (devices_ != nullptr) {
            devices_->removeAllDevices(true);
            video::destroyDeviceManager(devices_);
        }
        if (rs_ != nullptr) {
            gfx::rsExecute();
            gfx::rsDestroyRenderSystem(rs_);
        }
        std::filesystem::remove_all(shaderDir_);
        net::shutdownHTTP();
        sys::setMainTaskQueue(nullptr);
        sys::destroyTaskQueueManaged(queue_);
    }

    CaCameraConnectParams params(const camsim::Mac& mac) const {
        CaCameraConnectParams p;
        std::snprintf(p.address, sizeof p.address, "http://service:service-pw@%s:%u",
                      camera_->address().c_str(), unsigned{camera_->httpPort()});
        std::copy(mac.begin(), mac.end(), p.mac);
        return p;
    }

    ImageSourceCamera& makeSource() {
        source_.reset(new ImageSourceCamera(nullptr, CaCameraServices{devices_, videos_}));
        return *source_;
    }

    // Runs the main loop's work until `done` holds; the deadline is generous for loaded machines.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60000ms) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            queue_->execute(-1);
            // The user trusts the simulated camera's certificate when asked.
            if (devices_->hasPendingCertificates()) {
                devices_->acceptAllPendingCertificates();
            }
            video::updateVideoManager(videos_);
            gfx::rsExecute();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            sys::sleep(2);
        }
    }

    struct Deleter {
        void operator()(ImageSourceCamera* source) const { delete source; }
    };

    sys::TaskQueueManaged* queue_ = nullptr;
    std::string shaderDir_;
    gfx::RenderSystem* rs_ = nullptr;
    video::DeviceManager* devices_ = nullptr;
    video::VideoManager* videos_ = nullptr;
    std::unique_ptr<camsim::Camera> camera_;
    std::unique_ptr<ImageSourceCamera, Deleter> source_;
};

TEST_F(CaCameraSourceFixture, AnotherCameraThanExpectedShowsMacMismatchAndTakesNoUpload) {
    ImageSourceCamera& source = makeSource();
    camsim::Mac wrong = camera_->mac();
    wrong[5] ^= 0x5A;
    ASSERT_TRUE(source.configure(params(wrong)));
    ASSERT_TRUE(source.connect(0));
    ASSERT_TRUE(runUntil(
        [&] {
            return source.getConnectionStatus().detail == CaImageSourceConnectionStatus::DetailMacMismatch;
        },
        20000ms))
        << source.getConnectionStatus().state << "/" << source.getConnectionStatus().detail;
    EXPECT_EQ(source.getConnectionStatus().state, CaImageSourceConnectionStatus::Failed)
        << source.getConnectionStatus().detail;

    // However long the video runs, no picture of the wrong camera is handed out and the status stays.
    CaFrame frame;
    frame.frameId = 7;
    EXPECT_EQ(source.getFrame(&frame), CaImageSource::FRAME_REPLACED_ALL);
    EXPECT_EQ(frame.frameId, 0u);
    runUntil([&] { return false; }, 1500ms);
    EXPECT_EQ(source.getFrame(&frame), CaImageSource::FRAME_REPLACED_ALL);
    EXPECT_EQ(source.getConnectionStatus().detail, CaImageSourceConnectionStatus::DetailMacMismatch);

    const CaImageSourceTicket ticket =
        sendImageSourceCommand(&source, CaImageSourceCommand(CaImageSourceCommand::UploadCalibration));
    EXPECT_EQ(ticket.status, CaImageSourceTicket::Failed);
    EXPECT_EQ(ticket.id, 0u);
}

// The live stream's pictures reach the caller: a new picture once (header flag, its size and image), then
// nothing until the next one.
TEST_F(CaCameraSourceFixture, LivePicturesArriveWithTheirSize) {
    ImageSourceCamera& source = makeSource();
    ASSERT_TRUE(source.configure(params(camera_->mac())));
    ASSERT_TRUE(source.connect(0));
    CaFrame frame;
    int32_t flags = 0;
    ASSERT_TRUE(runUntil([&] {
        flags = source.getFrame(&frame);
        return flags > 0 && (flags & CaImageSource::FRAME_HEADER_CHANGED) != 0;
    })) << source.getConnectionStatus().state
        << "/" << source.getConnectionStatus().detail;
    EXPECT_EQ(frame.width, 160u);
    EXPECT_EQ(frame.height, 120u);
    EXPECT_NE(frame.image, 0u);
    EXPECT_NE(frame.frameId, 0u);
    EXPECT_EQ(source.getConnectionStatus().state, CaImageSourceConnectionStatus::Connected);
    EXPECT_EQ(source.getState().displayMode, CaImageSourceState::DisplayLive);
}

TEST(CaCameraSourceStatus, DevicePhasesMapToConnectionStatus) {
    using S = CaImageSourceConnectionStatus;
    struct Case {
        int32_t phase;
        bool changes;
        int32_t state;
        int32_t detail;
    };
    const Case cases[] = {
        {video::DS_Gathering, true, S::Connecting, S::DetailNone},
        {video::DS_Connecting, true, S::Connecting, S::DetailNone},
        {video::DS_Ready, false, 0, 0},
        {video::DS_Disconnected, true, S::Disconnected, S::DetailNone},
        {video::DS_Lost, true, S::Failed, S::DetailNone},
        {video::DS_Unauthorized, true, S::Failed, S::DetailLoginFailed},
        {video::DS_CertificatePending, true, S::Failed, S::DetailUntrustedCertificate},
        {video::DS_FirmwareTooOld, true, S::Failed, S::DetailFirmwareNotSupported},
        {video::DS_UnsupportedDevice, true, S::Failed, S::DetailDeviceNotSupported},
        {video::DS_IdentityMismatch, true, S::Failed, S::DetailMacMismatch},
        {42, false, 0, 0},
    };
    for (const Case& c : cases) {
        S status{9, 9, 1};
        EXPECT_EQ(ImageSourceCamera::statusForDeviceState(c.phase, &status), c.changes) << c.phase;
        if (c.changes) {
            EXPECT_EQ(status.state, c.state) << c.phase;
            EXPECT_EQ(status.detail, c.detail) << c.phase;
            EXPECT_EQ(status.stateKnown, 0) << c.phase;
        }
    }
}

} // namespace
