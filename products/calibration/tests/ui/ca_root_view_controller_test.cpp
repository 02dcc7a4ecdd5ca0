// The calibration root controller by direct calls: projects from still images and from a simulated camera,
// snapshots, stages unlocked by the kernel's result, saving and reopening, leaving, and its working folder.
#include "ui/ca_root_view_controller.h"

#include "data/ca_image_source_camera.h"
#include "gfx/render_system.h"
#include "io/io_manager_linux.h"
#include "io/stream.h"
#include "net/http.h"
#include "project/ca_project.h"
#include "project/ca_project_file.h"
#include "stages/ca_stage_finish.h"
#include "stages/ca_stage_perspective.h"
#include "stages/ca_stage_rectification.h"
#include "stages/ca_stage_scenario.h"
#include "support/ca_synthetic_scene.h"
#include "support/ca_test_pictures.h"
#include "support/temp_folder.h"
#include "support/voq_test_support.h"
#include "sys/app_state.h"
#include "sys/task_queue.h"
#include "sys/task_scheduler.h"
#include "sys/thread.h"
#include "video/camera_calibration.h"
#include "video/device_manager.h"
#include "video/session/video_manager.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kRootTestDeadline = std::chrono::seconds(120);

using RootTestPictures = testing_support::CaTestPictures;

struct RootTestCalls {
    int finished = 0;
    bool finishedWithRecord = false;
    CaProjectDataInfo info;
    std::vector<std::string> saved;
};

class CaRootViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        sys::initTaskScheduler(nullptr);
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 20, 128, nullptr);
        sys::setMainTaskQueue(queue_);
        net::initHTTP(nullptr, nullptr);
        fs::create_directories(folder_ / "config");
        fs::create_directories(folder_ / "cache");
        const std::string config = folder_ / "config";
        const std::string local = folder_ / "local";
        io::IOManagerOverrides overrides;
        overrides.applicationDataPath = config.c_str();
        overrides.localApplicationDataPath = local.c_str();
        io_ = std::make_unique<io::IOManagerLinux>(nullptr, "Kelvara", "Kelvara", &overrides);
        devices_ = video::createDeviceManager(nullptr, queue_, nullptr, nullptr);
        video::VideoManagerDesc managerDesc;
        managerDesc.deviceManager = devices_;
        videos_ = video::createVideoManager(managerDesc);
        cache_ = folder_ / "cache";
        context_.io_manager = io_.get();
        context_.task_queue = queue_;
        context_.camera = CaCameraServices{devices_, videos_};
        context_.pictures = pictures_.services(io_.get());
        context_.cache_folder = cache_.c_str();

        options_.embedded = 1;
        options_.menuItems = 3;
        options_.showLanding = 0;
        options_.onFinished = [this](const CaProjectDataInfo* info) {
            ++calls_.finished;
            calls_.finishedWithRecord = info != nullptr;
            if (info != nullptr) {
                calls_.info = *info;
            }
        };
        options_.onSaved = [this](const char* path) { calls_.saved.emplace_back(path); };
        options_.providePassword = [](uint8_t* buffer, uint32_t capacity) -> uint32_t {
            static constexpr char kPassword[] = "side-file-secret";
            const uint32_t length = std::min<uint32_t>(capacity, sizeof(kPassword) - 1);
            std::memcpy(buffer, kPassword, length);
            return length;
        };
    }

    void TearDown() override {
        controller_.reset();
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
        sys::shutdownTaskScheduler();
    }

    std::string writePicture(const char* name, int width, int height) {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<uint8_t>((i * 7) & 0xFF);
        }
        const std::string path = folder_ / name;
        stbi_write_png(path.c_str(), width, height, 3, pixels.data(), width * 3);
        return path;
    }

    std::shared_ptr<CaRootViewController> make() { return createCaRootViewController(context_, &options_); }

    // Updates, helping with the kernel's jobs, until `done` holds.
    bool updateUntil(CaRootViewController& controller, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + kRootTestDeadline;
        while (std::chrono::steady_clock::now() < end) {
            queue_->execute(-1);
            if (devices_->hasPendingCertificates()) {
                devices_->acceptAllPendingCertificates();
            }
            video::updateVideoManager(videos_);
            if (rs_ != nullptr) {
                gfx::rsExecute();
            }
            controller.update(16, 0);
            if (done()) {
                return true;
            }
            if (CaKernel::hasPendingJobs(controller.getKernel())) {
                sys::helpWithWork();
            } else {
                sys::sleep(2);
            }
        }
        return false;
    }

    // Until no job is left and every stage answers the newest result.
    bool settle(CaRootViewController& controller) {
        return updateUntil(controller, [&] {
            return !CaKernel::hasPendingJobs(controller.getKernel()) &&
                   controller.getKernel()->current.serial == controller.getKernel()->jobSerial;
        });
    }

    // A simulated camera with one small H.264 line; its pictures are decoded into a headless render system.
    std::unique_ptr<camsim::Camera> startLobbyCamera() {
        voqplus::VoqClient::setDefaultTimeout(60000);
        voqplus::VoqClient::setConnectTimeout(60000);
        camsim::CameraOptions cameraOptions = testing_support::voq::cameraOptions(43);
        cameraOptions.voqPort = 1756;
        camsim::VideoLine line;
        line.codec = camsim::VideoCodec::H264;
        line.width = 160;
        line.height = 120;
        line.framesPerSecond = 10;
        cameraOptions.lines = {line};
        std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(cameraOptions);
        fs::create_directories(folder_ / "shaders");
        const std::string shaders = folder_ / "shaders";
        gfx::RenderSystemDesc desc;
        desc.shaderFolder = shaders.c_str();
        rs_ = gfx::rsCreateRenderSystem(nullptr, desc);
        return camera;
    }

    // The installer's work on a synthetic scene, in the stages: its scenario, lines marked as straight and
    // the perspective elements.
    static void drawScene(CaRootViewController& root, const CaKernelInput& scene) {
        auto* scenario = static_cast<CaStageScenario*>(root.getStage(1));
        auto* rectification = static_cast<CaStageRectification*>(root.getStage(2));
        scenario->chooseScenario(scene.scenario);
        for (uint32_t i = 0; i < scene.polylines.lineCount; ++i) {
            ASSERT_TRUE(rectification->addPolyline(scene.polylines.lines[i], scene.polylines.referenceWidth,
                                                   scene.polylines.referenceHeight));
        }
        static_cast<CaStagePerspective*>(root.getStage(3))->setElements(scene.elements);
        rectification->finish();
    }

    static CaCameraEntry lobbyEntry(const camsim::Camera& camera) {
        CaCameraEntry entry;
        entry.name = u"Lobby";
        std::snprintf(entry.address, sizeof(entry.address), "http://service:service-pw@%s:%u",
                      camera.address().c_str(), unsigned{camera.httpPort()});
        const camsim::Mac mac = camera.mac();
        std::copy(mac.begin(), mac.end(), entry.mac);
        return entry;
    }

    testing_support::TempFolder folder_;
    std::string cache_;
    sys::TaskQueueManaged* queue_ = nullptr;
    std::unique_ptr<io::IOManagerLinux> io_;
    video::DeviceManager* devices_ = nullptr;
    video::VideoManager* videos_ = nullptr;
    RootTestPictures pictures_;
    CaAppContext context_;
    CaLaunchOptions options_;
    RootTestCalls calls_;
    std::shared_ptr<CaRootViewController> controller_;
    gfx::RenderSystem* rs_ = nullptr;
};

bool rootTestIsSnapshotName(const std::string& path, const std::string& folder, unsigned number,
                            const char* ending) {
    const std::string prefix = folder + "/snaphot__";
    char tail[32];
    std::snprintf(tail, sizeof(tail), "_%04u%s", number, ending);
    // "snaphot_" + "_" + 36-character UUID + "_NNNN" + ending
    return path.size() == prefix.size() + 36 + std::strlen(tail) && path.rfind(prefix, 0) == 0 &&
           path.compare(path.size() - std::strlen(tail), std::string::npos, tail) == 0;
}

TEST_F(CaRootViewControllerTest, StillImageProjectCalibratesSavesAndReopensEqual) {
    using namespace ca_synthetic;
    controller_ = make();
    CaRootViewController& root = *controller_;
    for (int32_t i = 1; i <= CaRootViewController::kStageCount; ++i) {
        EXPECT_FALSE(root.isTabEnabled(i)) << "every tab is locked before a project";
    }
    const std::string picture = writePicture("gate.png", kPerspectiveWidth, kPerspectiveHeight);
    const char* paths[] = {picture.c_str()};
    ASSERT_TRUE(root.startStillImageProject(paths, 1));
    EXPECT_EQ(root.getActiveStage(), 1);
    ASSERT_EQ(root.getSourceControl()->getSnapshots().size(), 1u) << "the chosen image becomes a snapshot";

    // The first picture alone starts a kernel job.
    root.update(16, 0);
    EXPECT_GT(root.getKernel()->jobSerial, 0u);
    ASSERT_TRUE(settle(root));
    EXPECT_EQ(root.getTabStatus(1), CaStageStatus::RequiredStepsOpen) << "the viewing angle is to be chosen";
    for (int32_t i = 2; i <= 4; ++i) {
        EXPECT_FALSE(root.isTabEnabled(i)) << i;
    }

    // A snapshot from the current frame: JPEG and thumbnail in the project's folder.
    root.getSourceControl()->takeSnapshot();
    const std::vector<CaSnapshot>& snapshots = root.getSourceControl()->getSnapshots();
    ASSERT_EQ(snapshots.size(), 2u);
    const std::string folder = getProjectDirectory(root.getProject());
    EXPECT_TRUE(rootTestIsSnapshotName(snapshots[1].path, folder, 1, ".jpg")) << snapshots[1].path;
    EXPECT_TRUE(rootTestIsSnapshotName(snapshots[1].thumbnail_path, folder, 1, ".thumb.jpg"));
    EXPECT_TRUE(fs::exists(snapshots[1].path));
    EXPECT_EQ(snapshots[1].thumbnail_width, 80u);
    EXPECT_EQ(snapshots[1].thumbnail_height, 60u);

    // The installer's work in the stages unlocks the later tabs once the kernel answered.
    const PerspectiveCamera camera{4.0, perspectiveDegrees(40.0), perspectiveDegrees(6.0), 1.1, 0.06, 0.0};
    const CaKernelInput scene = perspectiveSceneInput(camera, PerspectiveLensGiven::FromLines);
    auto* scenario = static_cast<CaStageScenario*>(root.getStage(1));
    auto* rectification = static_cast<CaStageRectification*>(root.getStage(2));
    auto* perspective = static_cast<CaStagePerspective*>(root.getStage(3));
    scenario->chooseScenario(scene.scenario);
    for (uint32_t i = 0; i < scene.polylines.lineCount; ++i) {
        ASSERT_TRUE(rectification->addPolyline(scene.polylines.lines[i], scene.polylines.referenceWidth,
                                               scene.polylines.referenceHeight));
    }
    perspective->setElements(scene.elements);
    rectification->finish();
    EXPECT_EQ(root.getActiveStage(), 3) << "the distortion stage goes on to the perspective";
    ASSERT_TRUE(settle(root));
    ASSERT_TRUE(settle(root));
    for (int32_t i = 1; i <= 4; ++i) {
        EXPECT_TRUE(root.isTabEnabled(i)) << i;
    }
    EXPECT_NEAR(root.getKernel()->current.height, camera.height, 0.2);
    auto* finish = static_cast<CaStageFinish*>(root.getStage(4));
    ASSERT_TRUE(finish->addVerificationPosition({1.0f, 2.0f, 0.0f}));
    ASSERT_TRUE(finish->addVerificationPosition({-1.5f, 4.0f, 0.0f}));
    const CaStageScenario::State scenarioWork = scenario->state();
    const CaStageRectification::State rectificationWork = rectification->state();
    const CaStagePerspective::State perspectiveWork = perspective->state();
    const CaKernelParameterSnapshot finishWork = finish->verification();

    setProjectName(root.getProject(), u"Gate north");
    const std::string file = folder_ / "gate.calproj";
    CaProjectDataInfo summary;
    ASSERT_TRUE(root.saveProject(file.c_str(), &summary));
    EXPECT_EQ(summary.name, u"Gate north");
    const CaProjectData saved = root.getProjectData();
    ASSERT_EQ(saved.views.size(), 1u);
    ASSERT_EQ(saved.views[0].snapshots.size(), 2u);
    controller_.reset();

    // Reopened through the camera entry, by a new controller: the document comes back field by field.
    controller_ = make();
    CaCameraEntry entry;
    entry.name = u"Gate";
    std::snprintf(entry.projectFile, sizeof(entry.projectFile), "%s", file.c_str());
    std::shared_ptr<ui::UIViewController> base = controller_;
    ASSERT_TRUE(CaRootViewController::openCameraEntry(base, entry));
    const CaProjectData& reopened = controller_->getProjectData();
    EXPECT_EQ(reopened.info.views, saved.info.views);
    EXPECT_EQ(reopened.info.name, u"Gate") << "the workspace's camera name wins over the file's";
    EXPECT_TRUE(reopened.uuid == saved.uuid);
    EXPECT_EQ(reopened.source_type, CaProjectData::SourceStillImage);
    EXPECT_EQ(reopened.view_active_idx, saved.view_active_idx);
    ASSERT_EQ(reopened.views.size(), saved.views.size());
    const CaProjectView& view = reopened.views[0];
    EXPECT_EQ(view.pose, saved.views[0].pose);
    ASSERT_EQ(view.snapshots.size(), 2u);
    for (size_t i = 0; i < view.snapshots.size(); ++i) {
        EXPECT_TRUE(caSameBits(view.snapshots[i].sensor, saved.views[0].snapshots[i].sensor));
        EXPECT_TRUE(fs::exists(view.snapshots[i].image_path)) << view.snapshots[i].image_path;
    }
    EXPECT_EQ(controller_->getSourceControl()->getSnapshots().size(), 2u);
    EXPECT_EQ(std::u16string(getProjectName(controller_->getProject())), u"Gate");

    // The work drawn and entered in every stage is back, and counts as unchanged.
    CaRootViewController& again = *controller_;
    for (int32_t i = 1; i <= CaRootViewController::kStageCount; ++i) {
        EXPECT_FALSE(again.getStage(i)->hasChanges()) << i;
    }
    auto* scenarioAgain = static_cast<CaStageScenario*>(again.getStage(1));
    EXPECT_TRUE(caSameBits(scenarioAgain->state().scenario, scenarioWork.scenario));
    EXPECT_TRUE(caSameBits(scenarioAgain->state().focalLength, scenarioWork.focalLength));
    const CaPolylineSet& lines = static_cast<CaStageRectification*>(again.getStage(2))->state().polylines;
    ASSERT_EQ(lines.lineCount, rectificationWork.polylines.lineCount);
    for (uint32_t i = 0; i < lines.lineCount; ++i) {
        CaPolyline drawn = rectificationWork.polylines.lines[i];
        drawn.elementId = 0;
        EXPECT_TRUE(caSameBits(lines.lines[i], drawn)) << i;
    }
    const CaElementSet& elements = static_cast<CaStagePerspective*>(again.getStage(3))->state().elements;
    ASSERT_EQ(elements.groundLineCount, perspectiveWork.elements.groundLineCount);
    ASSERT_EQ(elements.verticalLineCount, perspectiveWork.elements.verticalLineCount);
    ASSERT_EQ(elements.angleCount, perspectiveWork.elements.angleCount);
    for (uint32_t i = 0; i < elements.groundLineCount; ++i) {
        EXPECT_FLOAT_EQ(elements.groundLines[i].x0, perspectiveWork.elements.groundLines[i].x0);
        EXPECT_FLOAT_EQ(elements.groundLines[i].length, perspectiveWork.elements.groundLines[i].length);
    }
    for (uint32_t i = 0; i < elements.verticalLineCount; ++i) {
        EXPECT_FLOAT_EQ(elements.verticalLines[i].y1, perspectiveWork.elements.verticalLines[i].y1);
    }
    auto* finishAgain = static_cast<CaStageFinish*>(again.getStage(4));
    EXPECT_TRUE(caSameBits(finishAgain->verification(), finishWork));

    ASSERT_TRUE(settle(again));
    ASSERT_TRUE(settle(again));
    EXPECT_TRUE(again.isTabEnabled(1)) << "the reopened picture is there";
    for (int32_t i = 2; i <= 4; ++i) {
        EXPECT_TRUE(again.isTabEnabled(i)) << "the reopened work solves again: " << i;
    }
    EXPECT_NEAR(again.getKernel()->current.height, camera.height, 0.2);
    EXPECT_EQ(finishAgain->verification().positionCount, 2u) << "verified against the same calibration";
}

TEST_F(CaRootViewControllerTest, FinishSavesTellsAndReportsAFailedSave) {
    const std::string picture = writePicture("still.png", 64, 48);
    const char* paths[] = {picture.c_str()};
    struct Case {
        const char* name;
        std::string path; // empty: a project never saved
        bool saves;
    };
    const Case cases[] = {
        {"never saved", "", true},
        {"saved", folder_ / "done.calproj", true},
        {"folder missing", folder_ / "missing/done.calproj", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls_ = RootTestCalls{};
        controller_ = make();
        if (c.path.empty()) {
            ASSERT_TRUE(controller_->startStillImageProject(paths, 1));
        } else {
            // A camera calibrated for the first time: its project file does not exist yet. Nothing listens
            // at the address; the project is there all the same.
            CaCameraEntry entry;
            entry.name = u"Door";
            std::snprintf(entry.address, sizeof(entry.address), "http://service:pw@127.0.0.1:9");
            std::snprintf(entry.projectFile, sizeof(entry.projectFile), "%s", c.path.c_str());
            std::shared_ptr<ui::UIViewController> base = controller_;
            ASSERT_TRUE(CaRootViewController::openCameraEntry(base, entry));
            EXPECT_EQ(controller_->getProjectFilePath(), c.path);
        }
        setProjectName(controller_->getProject(), u"Door");
        EXPECT_EQ(controller_->finish(), c.saves);
        EXPECT_EQ(calls_.finished, 1);
        EXPECT_TRUE(calls_.finishedWithRecord);
        if (c.path.empty()) {
            EXPECT_TRUE(calls_.saved.empty());
            EXPECT_TRUE(calls_.info.name.empty());
        } else if (c.saves) {
            EXPECT_EQ(calls_.saved, std::vector<std::string>{c.path});
            EXPECT_EQ(calls_.info.name, u"Door");
            EXPECT_TRUE(fs::exists(c.path));
        }
        controller_.reset();
    }
}

TEST_F(CaRootViewControllerTest, WorkingFolderOnlyWhatItMadeGoesAndAMissingBaseRefuses) {
    testing_support::writeTextFile(cache_ + "/keep.txt", "mine");
    fs::create_directories(cache_ + "/kelvara-calibration-other");
    std::string made;
    {
        controller_ = make();
        made = controller_->getTempFolder();
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(fs::path(made).parent_path(), fs::path(cache_));
        EXPECT_TRUE(fs::is_directory(controller_->getProjectFolder()));
        const std::string picture = writePicture("still.png", 64, 48);
        const char* paths[] = {picture.c_str()};
        ASSERT_TRUE(controller_->startStillImageProject(paths, 1));
        controller_.reset();
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(testing_support::readTextFile(cache_ + "/keep.txt"), "mine");
    EXPECT_TRUE(fs::is_directory(cache_ + "/kelvara-calibration-other"));

    // $XDG_CACHE_HOME is the default base.
    context_.cache_folder = nullptr;
    const std::string xdg = folder_ / "xdg-cache";
    fs::create_directories(xdg);
    setenv("XDG_CACHE_HOME", xdg.c_str(), 1);
    controller_ = make();
    EXPECT_EQ(fs::path(controller_->getTempFolder()).parent_path(), fs::path(xdg));
    controller_.reset();

    // A base that does not exist: nothing is made or deleted, and no project opens.
    const std::string missing = folder_ / "no-cache";
    setenv("XDG_CACHE_HOME", missing.c_str(), 1);
    controller_ = make();
    EXPECT_TRUE(controller_->getTempFolder().empty());
    const std::string picture = writePicture("still2.png", 64, 48);
    const char* paths[] = {picture.c_str()};
    EXPECT_FALSE(controller_->startStillImageProject(paths, 1));
    controller_.reset();
    EXPECT_FALSE(fs::exists(missing));
    unsetenv("XDG_CACHE_HOME");
}

TEST_F(CaRootViewControllerTest, CameraEntryNeedsTheControllerAndAnAddressOrFile) {
    controller_ = make();
    CaCameraEntry entry;
    std::shared_ptr<ui::UIViewController> other = std::make_shared<ui::UIViewController>();
    std::snprintf(entry.address, sizeof(entry.address), "http://127.0.0.1:1");
    EXPECT_FALSE(CaRootViewController::openCameraEntry(other, entry));
    std::shared_ptr<ui::UIViewController> base = controller_;
    EXPECT_FALSE(CaRootViewController::openCameraEntry(base, CaCameraEntry{}));
    EXPECT_EQ(controller_->getProject(), nullptr);
}

// A project for a simulated camera, opened the way the workspace does it.
TEST_F(CaRootViewControllerTest, CameraEntryConnectsToTheSimulatedCamera) {
    std::unique_ptr<camsim::Camera> camera = startLobbyCamera();
    ASSERT_TRUE(camera);
    controller_ = make();
    const CaCameraEntry entry = lobbyEntry(*camera);
    const camsim::Mac mac = camera->mac();
    std::shared_ptr<ui::UIViewController> base = controller_;
    ASSERT_TRUE(CaRootViewController::openCameraEntry(base, entry));
    CaImageSource* source = getProjectImageSource(controller_->getProject());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(getImageSourceType(source), CaImageSource::TypeCamera);
    EXPECT_EQ(controller_->getProjectData().source_type, CaProjectData::SourceCamera);
    EXPECT_EQ(std::u16string(getProjectName(controller_->getProject())), u"Lobby");
    CaImageSourceInfo info;
    getImageSourceInfo(source, &info);
    EXPECT_TRUE(std::equal(mac.begin(), mac.end(), info.mac));
    EXPECT_NE(std::string(info.location).find(camera->address()), std::string::npos) << info.location;
    // The source asks the camera and connects once its certificate is trusted. A slow machine may deliver
    // the state changes in one batch whose last is the certificate waiting, so the wait is for the end.
    EXPECT_TRUE(updateUntil(*controller_,
                            [&] {
                                return getImageSourceConnectionStatus(source).state ==
                                       CaImageSourceConnectionStatus::Connected;
                            }))
        << "state " << getImageSourceConnectionStatus(source).state << " detail "
        << getImageSourceConnectionStatus(source).detail;

    // Leaving a project never saved tells the workspace without a file.
    EXPECT_TRUE(controller_->finish());
    EXPECT_EQ(calls_.finished, 1);
    EXPECT_TRUE(calls_.saved.empty());
    controller_.reset();
}

// The controller follows the application's life cycle: minimised (4), the camera is let go; restored (5),
// it connects again. Other values and events change nothing, and a gone controller hears nothing.
TEST_F(CaRootViewControllerTest, MinimisingDisconnectsTheCameraAndRestoringReconnects) {
    std::unique_ptr<camsim::Camera> camera = startLobbyCamera();
    ASSERT_TRUE(camera);
    sys::AppState appState;
    context_.app_state = &appState;
    controller_ = make();
    EXPECT_EQ(appState.subscriberCount(), 1u);
    std::shared_ptr<ui::UIViewController> base = controller_;
    ASSERT_TRUE(CaRootViewController::openCameraEntry(base, lobbyEntry(*camera)));
    CaImageSource* source = getProjectImageSource(controller_->getProject());
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(updateUntil(*controller_, [&] {
        return getImageSourceConnectionStatus(source).state == CaImageSourceConnectionStatus::Connected;
    }));
    appState.notifyState(3, false);
    sys::AppCloseRequest request;
    appState.notifyEvent(&request, false);
    EXPECT_EQ(getImageSourceConnectionStatus(source).state, CaImageSourceConnectionStatus::Connected);

    appState.notifyState(4, false);
    EXPECT_EQ(getImageSourceConnectionStatus(source).state, CaImageSourceConnectionStatus::Disconnected);
    appState.notifyState(5, false);
    EXPECT_TRUE(updateUntil(*controller_, [&] {
        return getImageSourceConnectionStatus(source).state == CaImageSourceConnectionStatus::Connected;
    }));

    base.reset();
    controller_.reset();
    EXPECT_EQ(appState.subscriberCount(), 0u);
    context_.app_state = nullptr;
}

// The finished calibration of a camera's picture goes into the camera: its lens and pose, and the compact
// project naming the uploaded result, which the project then records as uploaded.
TEST_F(CaRootViewControllerTest, AFinishedCalibrationGoesIntoTheCameraWithItsProject) {
    using namespace ca_synthetic;
    std::unique_ptr<camsim::Camera> camera = startLobbyCamera();
    ASSERT_TRUE(camera);
    controller_ = make();
    std::shared_ptr<ui::UIViewController> base = controller_;
    ASSERT_TRUE(CaRootViewController::openCameraEntry(base, lobbyEntry(*camera)));
    CaRootViewController& root = *controller_;
    EXPECT_FALSE(root.uploadCalibration()) << "nothing is solved yet";
    EXPECT_EQ(root.getUploadState(), CaRootViewController::UploadState::None);
    CaImageSource* source = getProjectImageSource(root.getProject());
    ASSERT_TRUE(updateUntil(root,
                            [&] {
                                const CaFrame* frame = getProjectFrame(root.getProject());
                                return frame != nullptr && frame->width != 0;
                            }))
        << getImageSourceConnectionStatus(source).state << "/"
        << getImageSourceConnectionStatus(source).detail;
    EXPECT_EQ(getImageSourceConnectionStatus(source).state, CaImageSourceConnectionStatus::Connected);

    const PerspectiveCamera lens{4.0, perspectiveDegrees(40.0), perspectiveDegrees(6.0), 1.1, 0.06, 0.0};
    const CaKernelInput scene = perspectiveSceneInput(lens, PerspectiveLensGiven::FromLines);
    static_cast<CaStageScenario*>(root.getStage(1))->chooseScenario(scene.scenario);
    auto* rectification = static_cast<CaStageRectification*>(root.getStage(2));
    for (uint32_t i = 0; i < scene.polylines.lineCount; ++i) {
        ASSERT_TRUE(rectification->addPolyline(scene.polylines.lines[i], scene.polylines.referenceWidth,
                                               scene.polylines.referenceHeight));
    }
    static_cast<CaStagePerspective*>(root.getStage(3))->setElements(scene.elements);
    ASSERT_TRUE(updateUntil(root, [&] {
        return !CaKernel::hasPendingJobs(root.getKernel()) &&
               root.getKernel()->current.serial == root.getKernel()->jobSerial &&
               CaKernelResult::isCalibrationComplete(root.getKernel()->current);
    }));
    // The verification is tied to the solved parameters in a computation of its own.
    ASSERT_TRUE(settle(root));
    const CaKernelResult result = root.getKernel()->current;
    const uint64_t hash = CaKernelResult::computeParameterHash(result);

    // The finish stage hands the installer's upload to the controller.
    ASSERT_TRUE(static_cast<CaStageFinish*>(root.getStage(4))->upload());
    EXPECT_FALSE(root.uploadCalibration()) << "one upload at a time";
    ASSERT_TRUE(updateUntil(
        root, [&] { return root.getUploadState() != CaRootViewController::UploadState::Running; }));
    ASSERT_EQ(root.getUploadState(), CaRootViewController::UploadState::Done);
    EXPECT_EQ(root.getProjectData().info.views[0].uploaded_hash, hash);

    const std::optional<camsim::Bytes> stored = camera->calibrationBlob(0);
    ASSERT_TRUE(stored.has_value());
    video::CameraCalibrationIntrinsics intrinsics;
    video::CameraCalibrationPose pose;
    video::CameraCalibrationPrivateData privateData;
    ASSERT_TRUE(video::parseCameraCalibration(stored->data(), static_cast<uint32_t>(stored->size()),
                                              intrinsics, pose, &privateData));
    EXPECT_NEAR(pose.height, result.height, 1e-3);
    io::BufferRWStream compact(privateData.data, privateData.size);
    CaProjectData kept;
    resetProjectData(&kept);
    kept.views.clear();
    kept.info.views.clear();
    ASSERT_TRUE(readCalProject(&kept, nullptr, &compact, CaProjectSaveOptions{}));
    ASSERT_EQ(kept.views.size(), 1u);
    EXPECT_EQ(kept.info.views[0].uploaded_hash, hash);
    EXPECT_EQ(kept.views[0].ground_lines.size(), scene.elements.groundLineCount);
    EXPECT_TRUE(kept.source_location.empty()) << "no address or login is kept in the camera";

    // Work lost here comes back from what the camera keeps, once the camera source has read it again.
    auto* perspective = static_cast<CaStagePerspective*>(root.getStage(3));
    perspective->setElements(CaElementSet{});
    auto stored2 = std::make_unique<CaProfileCalibrations>();
    ASSERT_TRUE(updateUntil(root, [&] {
        CaImageSourceCommand read(CaImageSourceCommand::GetProfileCalibrations);
        read.pointers.pointerA = stored2.get();
        return sendImageSourceCommand(source, read).status == CaImageSourceTicket::Done &&
               stored2->privateData.size != 0;
    }));
    EXPECT_TRUE(cameraHoldsCalibration(source));
    ASSERT_TRUE(root.importFromCamera());
    EXPECT_EQ(perspective->state().elements.groundLineCount, scene.elements.groundLineCount);
    EXPECT_EQ(root.getProjectData().views.size(), 1u);

    // A new project for the same camera takes the camera's calibration in by itself once it is connected.
    controller_.reset();
    controller_ = make();
    base = controller_;
    ASSERT_TRUE(CaRootViewController::openCameraEntry(base, lobbyEntry(*camera)));
    auto* fresh = static_cast<CaStagePerspective*>(controller_->getStage(3));
    EXPECT_EQ(fresh->state().elements.groundLineCount, 0u);
    EXPECT_TRUE(updateUntil(*controller_, [&] {
        return fresh->state().elements.groundLineCount == scene.elements.groundLineCount;
    }));
}

// The camera gets only a result solved for the marks as they are: nothing while the changed marks are being
// solved, and the new result once they are. A finished upload stops being reported once the marks move on.
TEST_F(CaRootViewControllerTest, TheCameraGetsOnlyASolvedAndCurrentCalibration) {
    using namespace ca_synthetic;
    std::unique_ptr<camsim::Camera> camera = startLobbyCamera();
    ASSERT_TRUE(camera);
    controller_ = make();
    std::shared_ptr<ui::UIViewController> base = controller_;
    ASSERT_TRUE(CaRootViewController::openCameraEntry(base, lobbyEntry(*camera)));
    CaRootViewController& root = *controller_;
    ASSERT_TRUE(updateUntil(root, [&] {
        const CaFrame* frame = getProjectFrame(root.getProject());
        return frame != nullptr && frame->width != 0;
    }));
    const auto storedHeight = [&]() -> std::optional<float> {
        const std::optional<camsim::Bytes> stored = camera->calibrationBlob(0);
        video::CameraCalibrationIntrinsics intrinsics;
        video::CameraCalibrationPose pose;
        if (!stored.has_value() ||
            !video::parseCameraCalibration(stored->data(), static_cast<uint32_t>(stored->size()), intrinsics,
                                           pose, nullptr)) {
            return std::nullopt;
        }
        return pose.height;
    };
    const auto uploaded = [&] {
        return updateUntil(
                   root,
                   [&] { return root.getUploadState() != CaRootViewController::UploadState::Running; }) &&
               root.getUploadState() == CaRootViewController::UploadState::Done;
    };
    const PerspectiveCamera lens{4.0, perspectiveDegrees(40.0), perspectiveDegrees(6.0), 1.1, 0.06, 0.0};
    const CaKernelInput scene = perspectiveSceneInput(lens, PerspectiveLensGiven::FromLines);
    auto* perspective = static_cast<CaStagePerspective*>(root.getStage(3));

    // Marks drawn but not yet solved: the upload must wait for their result.
    ASSERT_NO_FATAL_FAILURE(drawScene(root, scene));
    EXPECT_FALSE(root.uploadCalibration()) << "nothing is solved for these marks yet";
    ASSERT_TRUE(settle(root));
    ASSERT_TRUE(settle(root));
    ASSERT_TRUE(CaKernelResult::isCalibrationComplete(root.getKernel()->current));
    const float solved = root.getKernel()->current.height;
    ASSERT_TRUE(root.uploadCalibration());
    ASSERT_TRUE(uploaded());
    ASSERT_TRUE(storedHeight().has_value());
    EXPECT_NEAR(*storedHeight(), solved, 1e-3);

    // Sizes typed in anew after the solve (the same scene, half as large again): the camera keeps what it
    // has, and nothing says the marks as they are went into it.
    CaElementSet changed = scene.elements;
    for (uint32_t i = 0; i < changed.groundLineCount; ++i) {
        changed.groundLines[i].length *= 1.5f;
    }
    for (uint32_t i = 0; i < changed.verticalLineCount; ++i) {
        changed.verticalLines[i].length *= 1.5f;
    }
    perspective->setElements(changed);
    EXPECT_FALSE(root.uploadCalibration()) << "the result of the marks before is not theirs";
    EXPECT_NE(root.getUploadState(), CaRootViewController::UploadState::Done);
    EXPECT_NEAR(storedHeight().value_or(0), solved, 1e-3) << "nothing was sent";

    // Solved again, the new result goes in.
    ASSERT_TRUE(settle(root));
    ASSERT_TRUE(settle(root));
    ASSERT_TRUE(CaKernelResult::isCalibrationComplete(root.getKernel()->current));
    const float resolved = root.getKernel()->current.height;
    ASSERT_GT(std::fabs(resolved - solved), 0.1f) << "the larger scene moves the camera";
    ASSERT_TRUE(root.uploadCalibration());
    ASSERT_TRUE(uploaded());
    EXPECT_NEAR(storedHeight().value_or(0), resolved, 1e-3);
}

std::vector<uint8_t> rootTestLegacyBlob() {
    std::vector<uint8_t> blob = {0x80, 0x01, 0x00, 0x00};
    const auto u16 = [&blob](uint16_t v) {
        blob.push_back(static_cast<uint8_t>(v >> 8));
        blob.push_back(static_cast<uint8_t>(v));
    };
    const auto u32 = [&](uint32_t v) {
        u16(static_cast<uint16_t>(v >> 16));
        u16(static_cast<uint16_t>(v));
    };
    const auto q15 = [&](float v) { u32(static_cast<uint32_t>(static_cast<int32_t>(v * 32768))); };
    // Orientation: pan, tilt (an eighth of a turn, given), roll.
    u16(0x1000);
    u16(15);
    blob.push_back(1);
    u32(0);
    blob.push_back(1);
    u32(0x20000000);
    blob.push_back(4);
    u32(0);
    // One ground line of 2.5 m.
    u16(0x1040);
    u16(1 + 2 + 20);
    blob.push_back(1);
    blob.push_back(1);
    blob.push_back(20);
    q15(0.25f);
    q15(0.5f);
    q15(0.75f);
    q15(0.625f);
    u32(0x28000);
    u32(0);
    return blob;
}

// Files in and out of an open project: saving with and without the password, exporting the result,
// taking a file's views or a legacy calibration in, refusing what cannot be read, and the import check
// against the camera the calibration is for.
// A project file at the camera entry's path that cannot be opened (cut short, garbage behind its header) is
// kept beside: the new project's leaving save does not write over it.
TEST_F(CaRootViewControllerTest, AnUnreadableProjectFileOutlivesTheNewProjectsSave) {
    CaProjectData earlier;
    resetProjectData(&earlier);
    sys::generateUUID(&earlier.uuid);
    earlier.info.name = u"Door";
    earlier.source_type = CaProjectData::SourceCamera;
    earlier.source_location = "http://127.0.0.1:9";
    earlier.views[0].height = CaKnownParam{2, 6.5f};
    const std::string path = folder_ / "door.calproj";
    ASSERT_TRUE(saveCalProjectFile(io_.get(), path.c_str(), earlier, PSM_Full, nullptr));
    const std::string whole = testing_support::readTextFile(path);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"cut short", whole.substr(0, 60)},
        {"garbage behind the header", whole.substr(0, 36) + std::string(200, '\x5a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path + ".damaged");
        testing_support::writeTextFile(path, c.bytes);
        controller_ = make();
        CaCameraEntry entry;
        entry.name = u"Door";
        std::snprintf(entry.address, sizeof(entry.address), "http://service:pw@127.0.0.1:9");
        std::snprintf(entry.projectFile, sizeof(entry.projectFile), "%s", path.c_str());
        std::shared_ptr<ui::UIViewController> base = controller_;
        ASSERT_TRUE(CaRootViewController::openCameraEntry(base, entry));
        EXPECT_TRUE(controller_->finish());
        EXPECT_EQ(testing_support::readTextFile(path + ".damaged"), c.bytes);
        CaProjectData saved;
        EXPECT_TRUE(
            openCalProjectFile(path.c_str(), controller_->getProjectFolder().c_str(), &saved, nullptr));
        controller_.reset();
    }
}

// Only a solved calibration, solved for the marks as they are, goes into the XML and JSON files; otherwise
// the export says why and writes nothing.
TEST_F(CaRootViewControllerTest, ExportsOnlyASolvedAndCurrentCalibration) {
    using namespace ca_synthetic;
    controller_ = make();
    CaRootViewController& root = *controller_;
    const std::string picture = writePicture("yard.png", kPerspectiveWidth, kPerspectiveHeight);
    const char* paths[] = {picture.c_str()};
    ASSERT_TRUE(root.startStillImageProject(paths, 1));
    ASSERT_TRUE(settle(root));
    const auto written = [&](const char* base) {
        return fs::exists(folder_ / (std::string(base) + ".xml")) ||
               fs::exists(folder_ / (std::string(base) + ".json")) ||
               fs::exists(folder_ / (std::string(base) + "_trqx.json"));
    };
    EXPECT_FALSE(root.exportCalibration((folder_ / "nothing.json").c_str()));
    EXPECT_FALSE(written("nothing")) << "nothing drawn, nothing solved";

    const PerspectiveCamera lens{4.0, perspectiveDegrees(40.0), perspectiveDegrees(6.0), 1.1, 0.06, 0.0};
    const CaKernelInput scene = perspectiveSceneInput(lens, PerspectiveLensGiven::FromLines);
    auto* perspective = static_cast<CaStagePerspective*>(root.getStage(3));
    ASSERT_NO_FATAL_FAILURE(drawScene(root, scene));
    ASSERT_TRUE(settle(root));
    ASSERT_TRUE(settle(root));
    ASSERT_TRUE(CaKernelResult::isCalibrationComplete(root.getKernel()->current));
    EXPECT_TRUE(root.exportCalibration((folder_ / "solved.json").c_str()));
    EXPECT_TRUE(written("solved"));

    // A length typed in after the solve: the old result is not theirs.
    CaElementSet changed = scene.elements;
    changed.groundLines[0].length *= 2.0f;
    perspective->setElements(changed);
    const uint64_t solvedSerial = root.getKernel()->current.serial;
    EXPECT_FALSE(root.exportCalibration((folder_ / "stale.json").c_str()));
    EXPECT_GT(root.getKernel()->jobSerial, solvedSerial) << "the changed marks are being solved";
    EXPECT_FALSE(written("stale"));
    ASSERT_TRUE(settle(root));
    if (CaKernelResult::isCalibrationComplete(root.getKernel()->current)) {
        EXPECT_TRUE(root.exportCalibration((folder_ / "stale.json").c_str()));
        EXPECT_TRUE(written("stale"));
    }
}

TEST_F(CaRootViewControllerTest, FilesComeInAndGoOut) {
    using namespace ca_synthetic;
    controller_ = make();
    CaRootViewController& root = *controller_;
    const std::string picture = writePicture("yard.png", kPerspectiveWidth, kPerspectiveHeight);
    const char* paths[] = {picture.c_str()};
    ASSERT_TRUE(root.startStillImageProject(paths, 1));
    setProjectName(root.getProject(), u"Yard");
    const PerspectiveCamera lens{4.0, perspectiveDegrees(40.0), perspectiveDegrees(6.0), 1.1, 0.06, 0.0};
    const CaKernelInput scene = perspectiveSceneInput(lens, PerspectiveLensGiven::FromLines);
    auto* perspective = static_cast<CaStagePerspective*>(root.getStage(3));
    ASSERT_NO_FATAL_FAILURE(drawScene(root, scene));
    ASSERT_TRUE(settle(root));
    ASSERT_TRUE(settle(root));

    const auto encrypted = [](const std::string& path) {
        std::vector<char> head(36);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        const bool read = file != nullptr && std::fread(head.data(), 1, head.size(), file) == head.size();
        if (file != nullptr) {
            std::fclose(file);
        }
        return read && head[32] == 1;
    };
    const std::string site = folder_ / "site";
    ASSERT_TRUE(root.saveProjectTo(CaRootViewController::kFileProject, site.c_str()));
    EXPECT_TRUE(encrypted(site + ".calproj")) << "the project keeps its pictures under the password";
    EXPECT_EQ(root.getProjectFilePath(), site + ".calproj");
    const std::string exported = folder_ / "handover.calproj";
    ASSERT_TRUE(root.saveProjectTo(CaRootViewController::kFileCalibration, exported.c_str()));
    EXPECT_TRUE(fs::exists(exported)) << "the ending is kept";
    EXPECT_FALSE(encrypted(exported)) << "a calibration file for others has no password";
    EXPECT_EQ(root.getProjectFilePath(), site + ".calproj") << "exporting does not move the project";
    const std::string upper = folder_ / "x.CALPROJ";
    ASSERT_TRUE(root.saveProjectTo(CaRootViewController::kFileProject, upper.c_str()));
    EXPECT_TRUE(fs::exists(upper + ".calproj"));

    const std::string report = folder_ / "report.json";
    EXPECT_TRUE(root.exportCalibration(report.c_str()));
    for (const char* name : {"report.xml", "report.json", "report_trqx.json"}) {
        EXPECT_TRUE(fs::exists(folder_ / name)) << name;
    }

    // Another project takes the exported file's views; its own name and identity stay.
    const std::string other = writePicture("other.png", 64, 48);
    const char* otherPaths[] = {other.c_str()};
    ASSERT_TRUE(root.startStillImageProject(otherPaths, 1));
    setProjectName(root.getProject(), u"Other");
    const sys::uuid_t identity = root.getProjectData().uuid;
    EXPECT_EQ(perspective->state().elements.groundLineCount, 0u);
    ASSERT_TRUE(root.openFile(CaRootViewController::kFileCalibration, exported.c_str(), nullptr));
    EXPECT_EQ(perspective->state().elements.groundLineCount, scene.elements.groundLineCount);
    EXPECT_EQ(std::u16string(getProjectName(root.getProject())), u"Other");
    EXPECT_TRUE(root.getProjectData().uuid == identity);

    // A legacy calibration file: its elements and known tilt come into view 0.
    const std::vector<uint8_t> blob = rootTestLegacyBlob();
    const std::string legacy = folder_ / "old.clb";
    std::FILE* out = std::fopen(legacy.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(blob.data(), 1, blob.size(), out), blob.size());
    std::fclose(out);
    ASSERT_TRUE(root.openFile(CaRootViewController::kFileCalibration, legacy.c_str(), nullptr));
    const CaProjectView& view = root.getProjectData().views[0];
    ASSERT_EQ(view.ground_lines.size(), 1u);
    EXPECT_FLOAT_EQ(view.ground_lines[0].length, 2.5f);
    EXPECT_EQ(view.scenario, 0u);
    EXPECT_EQ(view.scenario_range, 1u) << "an eighth of a turn is above pi/6";
    EXPECT_EQ(view.tilt.mode, 2u);
    EXPECT_NEAR(view.tilt.value, 0.7853982, 1e-5);
    EXPECT_EQ(perspective->state().elements.groundLineCount, 1u);

    // What cannot be read changes nothing.
    const std::string damaged = folder_ / "damaged.calproj";
    fs::copy_file(site + ".calproj", damaged);
    fs::resize_file(damaged, 50);
    for (const std::string& bad : {damaged, std::string(folder_ / "missing.calproj"), std::string("")}) {
        EXPECT_FALSE(root.openFile(CaRootViewController::kFileProject, bad.c_str(), nullptr)) << bad;
        EXPECT_FALSE(root.openFile(CaRootViewController::kFileCalibration, bad.c_str(), nullptr)) << bad;
    }
    EXPECT_EQ(std::u16string(getProjectName(root.getProject())), u"Other");
    EXPECT_EQ(root.getProjectData().views[0].ground_lines.size(), 1u);

    // The import check against the camera the calibration was opened for.
    CaProjectData camera;
    resetProjectData(&camera);
    sys::generateUUID(&camera.uuid);
    camera.source_type = CaProjectData::SourceCamera;
    camera.source_location = "https://127.0.0.5";
    const uint8_t theirs[6] = {0, 7, 0x5F, 9, 9, 9};
    std::memcpy(camera.source_mac, theirs, 6);
    const std::string theirFile = folder_ / "theirs.calproj";
    ASSERT_TRUE(saveCalProjectFile(io_.get(), theirFile.c_str(), camera, PSM_Full, nullptr));
    std::memset(camera.source_mac, 0, 6);
    const std::string anyFile = folder_ / "any.calproj";
    ASSERT_TRUE(saveCalProjectFile(io_.get(), anyFile.c_str(), camera, PSM_Full, nullptr));
    EXPECT_TRUE(root.checkImportTarget(theirFile.c_str())) << "standalone: no camera to compare with";
    CaCameraEntry entry;
    const uint8_t ours[6] = {0, 7, 0x5F, 1, 2, 3};
    std::memcpy(entry.mac, ours, 6);
    std::snprintf(entry.projectFile, sizeof(entry.projectFile), "%s.calproj", site.c_str());
    std::shared_ptr<ui::UIViewController> base = controller_;
    ASSERT_TRUE(CaRootViewController::openCameraEntry(base, entry));
    EXPECT_FALSE(root.checkImportTarget(theirFile.c_str())) << "another camera's project asks first";
    EXPECT_TRUE(root.checkImportTarget(anyFile.c_str())) << "a camera without MAC";
    EXPECT_TRUE(root.checkImportTarget(exported.c_str())) << "a still-image project";
    EXPECT_TRUE(root.checkImportTarget(legacy.c_str()));
    EXPECT_TRUE(root.checkImportTarget(damaged.c_str()));

    // Starting over deletes the project's file; without a camera address nothing new starts.
    root.discardCalibration();
    EXPECT_FALSE(fs::exists(site + ".calproj"));
    EXPECT_EQ(root.getProject(), nullptr);
}

// Views of PTZ pre-positions go one by one; the global view stays and becomes active.
TEST_F(CaRootViewControllerTest, APrePositionViewIsDeleted) {
    const std::string picture = writePicture("ptz.png", 64, 48);
    CaProjectData document;
    resetProjectData(&document);
    sys::generateUUID(&document.uuid);
    document.info.name = u"Dome";
    document.source_type = CaProjectData::SourceStillImage;
    document.source_location = picture;
    for (int32_t preset : {2, 5}) {
        const int32_t index = addProjectView(&document);
        document.views[static_cast<size_t>(index)].pose.kind = CaProjectViewPose::KindReference;
        document.views[static_cast<size_t>(index)].pose.preset = preset;
        document.views[static_cast<size_t>(index)].ground_lines.resize(static_cast<size_t>(preset));
    }
    const std::string file = folder_ / "dome.calproj";
    ASSERT_TRUE(saveCalProjectFile(io_.get(), file.c_str(), document, PSM_Full, nullptr));
    controller_ = make();
    CaRootViewController& root = *controller_;
    ASSERT_TRUE(root.openFile(CaRootViewController::kFileProject, file.c_str(), nullptr));
    ASSERT_EQ(root.getProjectData().views.size(), 3u);
    ASSERT_TRUE(root.selectViewByPreset(5, nullptr));
    EXPECT_EQ(root.getProjectData().view_active_idx, 2);

    EXPECT_FALSE(root.deletePresetView(-1));
    EXPECT_FALSE(root.deletePresetView(9)) << "no such pre-position";
    ASSERT_TRUE(root.deletePresetView(5));
    ASSERT_EQ(root.getProjectData().views.size(), 2u);
    EXPECT_EQ(root.getProjectData().view_active_idx, 0);
    EXPECT_EQ(root.getProjectData().views[1].pose.preset, 2);
    EXPECT_EQ(root.getProjectData().views[1].ground_lines.size(), 2u);
    ASSERT_TRUE(root.deletePresetView(2));
    EXPECT_EQ(root.getProjectData().views.size(), 1u);
    EXPECT_FALSE(root.deletePresetView(-1)) << "the global view stays";
}

} // namespace
