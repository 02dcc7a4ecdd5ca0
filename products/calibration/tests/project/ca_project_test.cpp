// The run-time project over real device and video managers: its image sources, frames and change flag.
#include "data/ca_kernel_input.h"
#include "project/ca_constants.h"
#include "project/ca_project.h"

#include "gfx/render_system.h"
#include "io/io_manager_linux.h"
#include "math/mat4.h"
#include "net/http.h"
#include "support/temp_folder.h"
#include "support/voq_test_support.h"
#include "sys/task_queue.h"
#include "sys/thread.h"
#include "video/device_manager.h"
#include "video/session/video_manager.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Texture creation that reads the picture's size and hands out handles.
struct CaProjectTextures {
    uint32_t next = 7;

    CaTextureService service() {
        CaTextureService s;
        s.load = [](void* self, const void* data, uint64_t size, uint32_t outSize[2]) -> uint32_t {
            int w = 0;
            int h = 0;
            int n = 0;
            if (stbi_info_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &w, &h,
                                      &n) == 0) {
                return 0;
            }
            outSize[0] = static_cast<uint32_t>(w);
            outSize[1] = static_cast<uint32_t>(h);
            return ++static_cast<CaProjectTextures*>(self)->next;
        };
        s.release = [](void*, uint32_t) {};
        s.context = this;
        return s;
    }
};

class CaProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 20, 128, nullptr);
        sys::setMainTaskQueue(queue_);
        net::initHTTP(nullptr, nullptr);
        io_ = std::make_unique<io::IOManagerLinux>(nullptr, "Kelvara", "Kelvara");
        devices_ = video::createDeviceManager(nullptr, queue_, nullptr, nullptr);
        video::VideoManagerDesc managerDesc;
        managerDesc.deviceManager = devices_;
        videos_ = video::createVideoManager(managerDesc);
        desc_.camera = CaCameraServices{devices_, videos_};
        desc_.textures = textures_.service();
        desc_.task_queue = queue_;
        desc_.io_manager = io_.get();
        desc_.directory = folder_.path().c_str();
        sys::generateUUID(&uuid_);
    }
    void TearDown() override {
        destroyProject(project_);
        video::destroyVideoManager(videos_);
        devices_->removeAllDevices(true);
        video::destroyDeviceManager(devices_);
        if (rs_ != nullptr) {
            gfx::rsExecute();
            gfx::rsDestroyRenderSystem(rs_);
        }
        io_.reset();
        net::shutdownHTTP();
        sys::setMainTaskQueue(nullptr);
        sys::destroyTaskQueueManaged(queue_);
    }

    std::string writePng(int width, int height) {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3, 0x40);
        const std::string path = folder_ / "still.png";
        stbi_write_png(path.c_str(), width, height, 3, pixels.data(), width * 3);
        return path;
    }

    // A simulated camera on its own loopback host and a headless render system for its pictures.
    void startCamera() {
        gfx::RenderSystemDesc desc;
        desc.shaderFolder = shaders_.path().c_str();
        rs_ = gfx::rsCreateRenderSystem(nullptr, desc);
        voqplus::VoqClient::setDefaultTimeout(60000);
        voqplus::VoqClient::setConnectTimeout(60000);
        camsim::CameraOptions options = testing_support::voq::cameraOptions(161);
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

    testing_support::TempFolder folder_;
    testing_support::TempFolder shaders_;
    gfx::RenderSystem* rs_ = nullptr;
    std::unique_ptr<camsim::Camera> camera_;
    sys::TaskQueueManaged* queue_ = nullptr;
    std::unique_ptr<io::IOManagerLinux> io_;
    video::DeviceManager* devices_ = nullptr;
    video::VideoManager* videos_ = nullptr;
    CaProjectTextures textures_;
    CaProjectDesc desc_;
    sys::uuid_t uuid_{};
    CaProject* project_ = nullptr;
};

TEST_F(CaProjectTest, NewProjectAndNullProjectAnswers) {
    project_ = createProject(nullptr, desc_, uuid_);
    ASSERT_NE(project_, nullptr);
    EXPECT_EQ(isProjectOnline(project_), 1u);
    CaImageSourceState state;
    state.displayMode = 9;
    getProjectSourceState(project_, &state);
    EXPECT_TRUE(caSameBits(state.status, CaImageSourceConnectionStatus{}));
    EXPECT_EQ(state.displayMode, 0);
    EXPECT_FALSE(isProjectChanged(project_));
    EXPECT_STREQ(getProjectDirectory(project_), folder_.path().c_str());
    sys::uuid_t read{};
    getProjectUUID(&read, project_);
    EXPECT_TRUE(read == uuid_);
    setProjectName(project_, u"Gate");
    EXPECT_EQ(std::u16string(getProjectName(project_)), u"Gate");

    EXPECT_EQ(getProjectImageSource(nullptr), nullptr);
    EXPECT_EQ(isProjectOnline(nullptr), 1u);
    EXPECT_EQ(getProjectName(nullptr), nullptr);
    EXPECT_EQ(getProjectFrame(nullptr), nullptr);
    EXPECT_FALSE(isProjectChanged(nullptr));
    EXPECT_EQ(updateProjectFrame(nullptr), 0);
    getProjectUUID(&read, nullptr);
    EXPECT_FALSE(sys::isValidUUID(read));
}

TEST_F(CaProjectTest, AllZeroIdentityIsRefused) {
    EXPECT_DEATH(createProject(nullptr, desc_, sys::uuid_t{}), "isValidUUID");
    CaProjectDesc missing = desc_;
    missing.io_manager = nullptr;
    EXPECT_DEATH(createProject(nullptr, missing, uuid_), "desc.io_manager");
}

TEST_F(CaProjectTest, ChosenFramesOverrideTheLivePicture) {
    project_ = createProject(nullptr, desc_, uuid_);
    EXPECT_EQ(attachStillImageSource(project_, (folder_ / "missing.png").c_str()), kCaAttachUnreadable);
    EXPECT_EQ(getProjectImageSource(project_), nullptr);
    ASSERT_EQ(attachStillImageSource(project_, writePng(64, 48).c_str()), kCaAttachOk);
    EXPECT_FALSE(isProjectChanged(project_)) << "a still source changes nothing by itself";

    EXPECT_NE(updateProjectFrame(project_), 0);
    const uint64_t liveId = getProjectFrame(project_)->frameId;
    EXPECT_EQ(getProjectFrame(project_)->width, 64u);
    EXPECT_EQ(updateProjectFrame(project_), 0) << "each picture once";
    EXPECT_EQ(updateProjectFrame(project_), 0);

    CaFrame chosen;
    chosen.width = 32;
    chosen.height = 16;
    setProjectFrame(project_, &chosen);
    EXPECT_TRUE(isProjectChanged(project_));
    clearProjectChanged(project_);
    CaImageSourceState state;
    getProjectSourceState(project_, &state);
    EXPECT_EQ(state.displayMode, CaImageSourceState::DisplayStill);
    EXPECT_EQ(updateProjectFrame(project_), 1);
    EXPECT_EQ(getProjectFrame(project_)->width, 32u);
    EXPECT_NE(getProjectFrame(project_)->frameId, liveId) << "one counter for chosen and live frames";
    EXPECT_EQ(updateProjectFrame(project_), 0);

    clearProjectFrame(project_);
    EXPECT_TRUE(isProjectChanged(project_));
    EXPECT_EQ(updateProjectFrame(project_), -1) << "back to the live picture";
    EXPECT_EQ(getProjectFrame(project_)->width, 64u);
    EXPECT_EQ(updateProjectFrame(project_), 0);
}

TEST_F(CaProjectTest, CameraSourcesReplaceTheStillImage) {
    project_ = createProject(nullptr, desc_, uuid_);
    ASSERT_EQ(attachStillImageSource(project_, writePng(8, 8).c_str()), kCaAttachOk);
    setProjectOnline(project_, 0);
    CaCameraConnectParams params;
    std::strcpy(params.address, "http://127.0.0.9:9");
    attachCameraSource(project_, params);
    EXPECT_EQ(getImageSourceType(getProjectImageSource(project_)), CaImageSource::TypeCamera);
    EXPECT_EQ(isProjectOnline(project_), 1u);
    EXPECT_TRUE(isProjectChanged(project_));
    CaImageSourceInfo info;
    getImageSourceInfo(getProjectImageSource(project_), &info);
    EXPECT_STREQ(info.host, "127.0.0.9");

    clearProjectChanged(project_);
    setProjectOnline(project_, 0);
    CaImageSource* portal = nullptr;
    attachUnconnectedCameraSource(project_, &portal);
    EXPECT_EQ(portal, getProjectImageSource(project_));
    EXPECT_EQ(isProjectOnline(project_), 0u) << "the portal's dialog decides";
    EXPECT_TRUE(isProjectChanged(project_));
}

TEST_F(CaProjectTest, AConnectingCameraMarksTheProjectChanged) {
    startCamera();
    project_ = createProject(nullptr, desc_, uuid_);
    CaCameraConnectParams params;
    std::snprintf(params.address, sizeof params.address, "http://service:service-pw@%s:%u",
                  camera_->address().c_str(), unsigned{camera_->httpPort()});
    const camsim::Mac mac = camera_->mac();
    std::copy(mac.begin(), mac.end(), params.mac);
    attachCameraSource(project_, params);
    EXPECT_TRUE(isProjectChanged(project_));
    clearProjectChanged(project_);
    EXPECT_FALSE(isProjectChanged(project_));
    CaImageSourceState before;
    getProjectSourceState(project_, &before);
    // The device gathers the camera's information and the status moves on; that change is the project's.
    CaImageSourceState state;
    ASSERT_TRUE(runUntil([&] {
        getProjectSourceState(project_, &state);
        return state.status.state != before.status.state || state.status.detail != before.status.detail;
    })) << state.status.state
        << "/" << state.status.detail;
    EXPECT_TRUE(isProjectChanged(project_)) << "the connection's changes count as the project's";
    EXPECT_NE(state.status.state, CaImageSourceConnectionStatus::Failed) << state.status.detail;
    clearProjectChanged(project_);
    EXPECT_FALSE(isProjectChanged(project_));
}

TEST(CaConstants, AxesAndColours) {
    math::mat4 placement;
    math::mat4RotationZ(placement, 0.3f);
    placement.m[12] = 4;
    placement.m[13] = -2;
    placement.m[14] = 7;
    math::mat4 moved;
    math::mat4Multiply(moved, placement, kAxesFromGLCamera);
    EXPECT_EQ(moved.m[12], 4.0f);
    EXPECT_EQ(moved.m[13], -2.0f);
    EXPECT_EQ(moved.m[14], 7.0f);
    const float in[3] = {1, 2, 3};
    float out[3];
    for (int row = 0; row < 3; ++row) {
        out[row] = 0;
        for (int column = 0; column < 3; ++column) {
            out[row] += kAxesFromGLCamera.at(row, column) * in[column];
        }
    }
    EXPECT_EQ(out[0], -3.0f);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[2], 2.0f);
    EXPECT_EQ(kCalibrationWhite.r, 1.0f);
    EXPECT_EQ(kCalibrationWhite.a, 1.0f);
    EXPECT_NEAR(kCalibrationAmber.r, 0xFC / 255.0f, 1e-6);
    EXPECT_NEAR(kCalibrationAmber.g, 0xAF / 255.0f, 1e-6);
    EXPECT_NEAR(kCalibrationAmber.b, 0x17 / 255.0f, 1e-6);
}

} // namespace
