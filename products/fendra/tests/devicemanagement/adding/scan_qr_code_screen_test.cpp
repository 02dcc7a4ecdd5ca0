// The QR scan step in the application's window on an X server of the test's own, fed by recorded webcam
// pictures behind the V4L2 seam: label codes in the scan square (QR Code and Data Matrix written by
// zxing-cpp, turned, blurred and small, in each pixel format) are read by the decoder and collected or
// handed over at once (and once only), the same code is counted once, the message area says what the scan
// sees, a camera that is unplugged gives a message and one that comes back starts the scan again, and
// closing the step while pictures stream and codes are decoded ends both threads.

#include "app/platform/application.h"
#include "app/platform/screen_driver.h"
#include "app/platform/ui_window_sdl.h"
#include "common/modalworkflowbasedialog.h"
#include "devicemanagement/adding/scan_qr_code_controller.h"
#include "devicemanagement/adding/webcam_capture_manager.h"
#include "devicemanagement/adding/webcam_preview_view.h"
#include "support/fake_v4l2_device.h"
#include "support/webcam_test_frames.h"
#include "support/xvfb_server.h"
#include "ui/animation.h"
#include "ui/icon_button.h"
#include "ui/localized_strings.h"
#include "ui/view_manager_impl.h"

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace devicemanagement {
namespace {

using testing_support::FakeV4l2Device;
using testing_support::FakeWebcam;
using testing_support::WebcamTestLabel;

constexpr int kScanScreenTimeoutMs = 60000;
const char* const kScanScreenLabelA = "MAC:00075FABCD01 SN:123456789012345678 WLAN:12345678901234567890";
const char* const kScanScreenLabelB = "MAC:00-07-5F-AB-CD-02 SN:223456789012345678";

testing_support::XvfbServer gScanScreenServer;

std::string scanScreenText(ui::TextId id) {
    const char16_t* text = ui::localized(id);
    std::string out;
    for (; *text != 0; ++text) {
        out.push_back(static_cast<char>(*text < 0x80 ? *text : '?'));
    }
    return out;
}

FakeWebcam scanScreenCamera(const char* name, std::uint32_t fourcc, const std::string& label) {
    FakeWebcam camera;
    camera.name = name;
    camera.modes.push_back({fourcc, 640, 480, {testing_support::webcamTestFrame(fourcc, 640, 480, {label})}});
    return camera;
}

class ScanQRCodeScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // The GL driver is unloaded with the window's display; what it still holds would then look leaked.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        ASSERT_TRUE(gScanScreenServer.start("1024x768x24"));
    }
    static void TearDownTestSuite() { gScanScreenServer.stop(); }

    void SetUp() override {
        char pattern[] = "/tmp/kv-scanqr-XXXXXX";
        home_ = mkdtemp(pattern);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            setenv(name, home_.c_str(), 1);
        }
        ui::chooseUiLanguage("en-US", false);
        app::ApplicationDescription description;
        description.fontFolder = KV_FONT_DIR;
        description.shaderFolder = KV_RENDER_SHADER_DIR;
        std::string error;
        application_ = app::LinuxApp::create(description, &error);
        ASSERT_NE(application_, nullptr) << error;
        ui::UIWindowSDL* window = application_->getWindow();
        content_ = window->getViewManager().getContentViewShared();
        driver_ = std::make_unique<app::ScreenDriver>(*window, [this] { onePass(); });
        webcams_ = std::make_shared<FakeV4l2Device>();
    }
    void TearDown() override {
        close();
        driver_.reset();
        content_.reset();
        application_.reset();
        std::filesystem::remove_all(home_);
    }

    void onePass() {
        const bool once = true;
        application_->run(&once);
    }

    // The step as the adding screens make it, with the test's webcams, in its frame.
    void open(std::uint64_t capacity) {
        ScanQRCodeController::Setup setup;
        setup.device = webcams_;
        setup.mainQueue = application_->getServices().mainQueue;
        step_ = std::make_shared<ScanQRCodeController>(std::move(setup));
        step_->setCapacity(capacity);
        step_->completion = [this](const std::vector<std::u16string>& texts) {
            handed_.push_back(texts);
            // The workspace closes the step from here; a flow that pops it leaves it open a while.
            if (closeOnHandOver_) {
                close();
            }
        };
        dialog_ = std::make_shared<ModalWorkflowBaseDialog>(step_, 3, 1);
        host_ = ui::makeSharedUIView("scanqrt-1#UIView", {0, 0}, {800, 700});
        content_->addChild(host_);
        dialog_->showInView(*host_, nullptr);
        dialog_->getView()->setSize({800, 700});
        dialog_->getView()->updateLayout(false);
    }
    void close() {
        if (dialog_) {
            dialog_->hideAndUnload();
            dialog_.reset();
        }
        step_.reset();
        if (host_) {
            host_->removeFromParent(true);
            host_.reset();
        }
    }
    std::string message() const {
        ui::UIDocumentView* document = dialog_ ? dialog_->getMessageDocument() : nullptr;
        return document != nullptr ? app::ScreenDriver::textOf(*document) : std::string();
    }
    bool waitForMessage(const std::string& fragment) {
        return driver_->waitUntil([&] { return message().find(fragment) != std::string::npos; },
                                  kScanScreenTimeoutMs);
    }

    std::string home_;
    std::unique_ptr<app::LinuxApp> application_;
    std::shared_ptr<ui::UIView> content_;
    std::unique_ptr<app::ScreenDriver> driver_;
    std::shared_ptr<FakeV4l2Device> webcams_;
    std::shared_ptr<ScanQRCodeController> step_;
    std::shared_ptr<ModalWorkflowBaseDialog> dialog_;
    std::shared_ptr<ui::UIView> host_;
    std::vector<std::vector<std::u16string>> handed_;
    bool closeOnHandOver_ = true;
};

std::u16string scanScreenWide(const char* text) {
    return std::u16string(text, text + std::strlen(text));
}

TEST_F(ScanQRCodeScreenTest, WithRoomForOneCameraTheFirstCodeWithAMacEndsTheStep) {
    const int camera = webcams_->addCamera(scanScreenCamera("Desk camera", V4L2_PIX_FMT_YUYV, ""));
    ASSERT_NO_FATAL_FAILURE(open(1));
    ASSERT_TRUE(waitForMessage("Put a QR code or data matrix in front of the camera"));
    EXPECT_TRUE(dialog_->getBarButton(2)->isHidden()) << "no OK with room for one camera";
    EXPECT_FALSE(step_->switchButton()->isEnabled()) << "a single camera";
    ASSERT_TRUE(driver_->waitUntil([&] { return step_->preview()->hasPicture(); }, kScanScreenTimeoutMs));

    // A label without a MAC address is not taken; the one with it ends the step.
    webcams_->setFrames(
        camera, 0,
        {testing_support::webcamTestFrame(V4L2_PIX_FMT_YUYV, 640, 480, {"SN:123456789012345678"})});
    ASSERT_TRUE(waitForMessage(scanScreenText(ui::TextId::LastResultNoMacAddressFound)));
    EXPECT_TRUE(handed_.empty());
    webcams_->setFrames(camera, 0,
                        {testing_support::webcamTestFrame(V4L2_PIX_FMT_YUYV, 640, 480, {kScanScreenLabelA})});
    ASSERT_TRUE(driver_->waitUntil([&] { return !handed_.empty(); }, kScanScreenTimeoutMs));
    ASSERT_EQ(handed_.size(), 1u);
    EXPECT_EQ(handed_[0], std::vector<std::u16string>{scanScreenWide(kScanScreenLabelA)});
    EXPECT_EQ(webcams_->openCount(), 0) << "the capture ended with the step";
    EXPECT_EQ(webcams_->mappedCount(), 0);
}

TEST_F(ScanQRCodeScreenTest, LabelsAreReadFromEachFormatTurnedBlurredAndSmall) {
    struct Case {
        const char* what;
        std::uint32_t fourcc;
        WebcamTestLabel label;
    };
    const Case cases[] = {
        {"QR Code turned 30 degrees, YUYV", V4L2_PIX_FMT_YUYV, {kScanScreenLabelA, false, 3, 30, 0}},
        {"QR Code blurred, NV12", V4L2_PIX_FMT_NV12, {kScanScreenLabelA, false, 4, 0, 1}},
        {"QR Code at 2 pixels a module, MJPEG", V4L2_PIX_FMT_MJPEG, {kScanScreenLabelA, false, 2, 0, 0}},
        {"Data Matrix, NV12", V4L2_PIX_FMT_NV12, {kScanScreenLabelA, true, 4, 0, 0}},
        {"Data Matrix turned a quarter, MJPEG", V4L2_PIX_FMT_MJPEG, {kScanScreenLabelB, true, 4, 90, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        webcams_ = std::make_shared<FakeV4l2Device>();
        FakeWebcam camera;
        camera.name = "Desk camera";
        camera.modes.push_back(
            {c.fourcc, 640, 480, {testing_support::webcamTestFrame(c.fourcc, 640, 480, c.label)}});
        webcams_->addCamera(camera);
        handed_.clear();
        ASSERT_NO_FATAL_FAILURE(open(1));
        ASSERT_TRUE(driver_->waitUntil([&] { return !handed_.empty(); }, kScanScreenTimeoutMs));
        EXPECT_EQ(handed_[0], std::vector<std::u16string>{scanScreenWide(c.label.text.c_str())});
    }
}

TEST_F(ScanQRCodeScreenTest, WithRoomForMoreEachCodeIsCountedOnceAndOkHandsThemOver) {
    // NV12 and MJPEG cameras: "Switch" goes from one to the other.
    const int nv12 =
        webcams_->addCamera(scanScreenCamera("USB camera", V4L2_PIX_FMT_NV12, kScanScreenLabelA));
    webcams_->addCamera(scanScreenCamera("Second camera", V4L2_PIX_FMT_MJPEG, kScanScreenLabelB));
    ASSERT_NO_FATAL_FAILURE(open(5));
    EXPECT_FALSE(dialog_->getBarButton(2)->isHidden());
    ASSERT_TRUE(waitForMessage("Detected MAC addresses: 1"));
    EXPECT_NE(message().find("Last result: 00-07-5F-AB-CD-01"), std::string::npos) << message();
    EXPECT_EQ(step_->currentDevice(), 0);

    // The same code held in front of the camera stays one.
    const std::uint32_t seen = webcams_->framesDelivered(nv12);
    ASSERT_TRUE(driver_->waitUntil([&] { return webcams_->framesDelivered(nv12) > seen + 40; },
                                   kScanScreenTimeoutMs));
    EXPECT_EQ(step_->collectedCount(), 1u);

    // The second camera shows the second code.
    ASSERT_TRUE(step_->switchButton()->isEnabled());
    ASSERT_TRUE(
        driver_->waitUntil([] { return !ui::UIAnimation::manager().needsUpdate(); }, kScanScreenTimeoutMs));
    ASSERT_TRUE(driver_->tap("scanqr0-4#UIIconButton"));
    ASSERT_TRUE(waitForMessage("Detected MAC addresses: 2"));
    EXPECT_EQ(step_->currentDevice(), 1);
    EXPECT_NE(message().find("Last result: 00-07-5F-AB-CD-02"), std::string::npos) << message();

    ASSERT_TRUE(
        driver_->waitUntil([] { return !ui::UIAnimation::manager().needsUpdate(); }, kScanScreenTimeoutMs));
    ASSERT_TRUE(driver_->tap("OK"));
    ASSERT_TRUE(driver_->waitUntil([&] { return !handed_.empty(); }, kScanScreenTimeoutMs));
    EXPECT_EQ(handed_[0], (std::vector<std::u16string>{scanScreenWide(kScanScreenLabelA),
                                                       scanScreenWide(kScanScreenLabelB)}));
}

TEST_F(ScanQRCodeScreenTest, AnUnpluggedCameraGivesAMessageAndNoCameraHidesThePreview) {
    FakeWebcam camera = scanScreenCamera("Desk camera", V4L2_PIX_FMT_YUYV, "");
    camera.focus = false;
    const int index = webcams_->addCamera(camera);
    ASSERT_NO_FATAL_FAILURE(open(5));
    ASSERT_TRUE(waitForMessage("This camera has no autofocus."));
    ASSERT_TRUE(driver_->waitUntil([&] { return step_->preview()->hasPicture(); }, kScanScreenTimeoutMs));
    webcams_->unplug(index);
    ASSERT_TRUE(waitForMessage("The camera was disconnected."));
    EXPECT_EQ(step_->status(), ScanQRCodeController::Status::Disconnected);
    EXPECT_EQ(webcams_->openCount(), 0);
    close();

    // Opened again without any camera: the no-camera message, the preview gone, the placeholder's text.
    ASSERT_NO_FATAL_FAILURE(open(5));
    ASSERT_TRUE(waitForMessage("No camera for scanning found"));
    EXPECT_TRUE(step_->preview()->isHidden());
    EXPECT_NE(driver_->find(scanScreenText(ui::TextId::NoCameraAppropriateScanningQr)), nullptr);
}

TEST_F(ScanQRCodeScreenTest, ACameraThatComesBackOrIsPluggedInLaterStartsTheScanAgain) {
    const std::string label = "MAC:00075FABCD01 SN:123456789012345678";
    // Opened without any camera: one plugged in afterwards starts the scan.
    ASSERT_NO_FATAL_FAILURE(open(1));
    ASSERT_TRUE(waitForMessage("No camera for scanning found"));
    const int first = webcams_->addCamera(scanScreenCamera("Desk camera", V4L2_PIX_FMT_YUYV, ""));
    ASSERT_TRUE(waitForMessage("Put a QR code or data matrix in front of the camera"));
    EXPECT_FALSE(step_->preview()->isHidden());
    ASSERT_TRUE(driver_->waitUntil([&] { return step_->preview()->hasPicture(); }, kScanScreenTimeoutMs));

    // Unplugged and plugged in again (as a new device node), without closing the step: it scans again and
    // reads the label the camera now sees.
    webcams_->unplug(first);
    ASSERT_TRUE(waitForMessage("The camera was disconnected."));
    EXPECT_EQ(webcams_->openCount(), 0);
    webcams_->addCamera(scanScreenCamera("Desk camera", V4L2_PIX_FMT_YUYV, label));
    ASSERT_TRUE(driver_->waitUntil([&] { return !handed_.empty(); }, kScanScreenTimeoutMs));
    ASSERT_EQ(handed_.size(), 1u);
    EXPECT_EQ(handed_[0], std::vector<std::u16string>{scanScreenWide(label.c_str())});
    EXPECT_EQ(webcams_->openCount(), 0) << "the capture ended with the step";
}

TEST_F(ScanQRCodeScreenTest, AStepLeftOpenAfterItsAnswerHandsNothingMoreOver) {
    const std::string label = "MAC:00075FABCD01 SN:123456789012345678";
    const int camera = webcams_->addCamera(scanScreenCamera("Desk camera", V4L2_PIX_FMT_YUYV, label));
    closeOnHandOver_ = false;
    ASSERT_NO_FATAL_FAILURE(open(1));
    ASSERT_TRUE(driver_->waitUntil([&] { return !handed_.empty(); }, kScanScreenTimeoutMs));
    // The label stays in front of the camera while the step is on its way out.
    const std::uint32_t seen = webcams_->framesDelivered(camera);
    ASSERT_TRUE(driver_->waitUntil([&] { return webcams_->framesDelivered(camera) > seen + 30; },
                                   kScanScreenTimeoutMs));
    onePass();
    EXPECT_EQ(handed_.size(), 1u);
    close();
}

TEST_F(ScanQRCodeScreenTest, ClosingWhilePicturesStreamAndCodesAreDecodedEndsBothThreads) {
    webcams_->addCamera(scanScreenCamera("Desk camera", V4L2_PIX_FMT_YUYV, "SN:123456789012345678"));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(open(5));
        ASSERT_TRUE(driver_->waitUntil([&] { return step_->preview()->hasPicture(); }, kScanScreenTimeoutMs));
        close();
        EXPECT_EQ(webcams_->openCount(), 0);
        EXPECT_EQ(webcams_->mappedCount(), 0);
    }
    // Nothing of the closed steps runs afterwards.
    onePass();
    EXPECT_TRUE(handed_.empty());
}

TEST(ScanQRCodeSquare, TheScanSquareStaysInsideTheFrame) {
    struct Case {
        const char* what;
        UIRect region;
        std::uint32_t width;
        std::uint32_t height;
        std::array<std::uint32_t, 4> square;
    };
    const Case cases[] = {
        {"centred in 640 x 480", {0.225f, 0.35f, 0.525f, 0.65f}, 640, 480, {224, 144, 192, 192}},
        {"past the bottom of a wide frame", {0.4f, 0.35f, 0.9f, 0.65f}, 640, 360, {224, 256, 192, 104}},
        {"past the right and the top", {-0.1f, 0.8f, 0.2f, 1.3f}, 100, 100, {80, 0, 20, 20}},
        {"wholly outside", {2, 2, 3, 3}, 100, 100, {0, 0, 0, 0}},
        {"empty", {0, 0, 0, 0}, 100, 100, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ScanQRCodeController::scanSquareInFrame(c.region, c.width, c.height), c.square);
    }
}

} // namespace
} // namespace devicemanagement
