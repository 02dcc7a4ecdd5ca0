// The QR scan step as drawn, in English and in the longest language: a recorded webcam picture in the
// preview with the scan marker and the ready message, and the step without any camera.

#include "common/modalworkflowbasedialog.h"
#include "devicemanagement/adding/scan_qr_code_controller.h"
#include "devicemanagement/adding/webcam_capture_manager.h"
#include "devicemanagement/adding/webcam_preview_view.h"
#include "support/fake_v4l2_device.h"
#include "support/fake_view_manager.h"
#include "support/view_golden_fixture.h"
#include "sys/task_queue.h"
#include "ui/animation.h"
#include "ui/localized_strings.h"
#include "ui/text_context_provider.h"

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct ScanQrGoldenCase {
    const char* language;
    const char* suffix;
};

// Colour bars over a brightness ramp, as YUYV.
std::vector<std::uint8_t> scanQrGoldenFrame(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 2);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * width + x) * 2];
            p[0] = static_cast<std::uint8_t>(40 + x * 180 / width);
            p[1] =
                static_cast<std::uint8_t>((x % 2 == 0) ? 64 + (y * 128 / height) : 192 - (y * 128 / height));
        }
    }
    return frame;
}

class ScanQrCodeGoldens : public testing_support::ViewGoldenTest,
                          public ::testing::WithParamInterface<ScanQrGoldenCase> {
protected:
    bool loadsBitmaps() const override { return true; }
    void SetUp() override {
        ViewGoldenTest::SetUp();
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 20, 512, nullptr);
        sys::setMainTaskQueue(queue_);
        ui::chooseUiLanguage(GetParam().language, false);
        ui::setUITextContext(&textContext());
        ui::UIAnimation::manager().stopAllAnimations();
        webcams_ = std::make_shared<testing_support::FakeV4l2Device>();
    }
    void TearDown() override {
        if (dialog_) {
            dialog_->hideAndUnload();
        }
        dialog_.reset();
        step_.reset();
        ui::UIAnimation::manager().stopAllAnimations();
        ui::setUITextContext(nullptr);
        ui::chooseUiLanguage("en-US", false);
        sys::setMainTaskQueue(nullptr);
        sys::destroyTaskQueueManaged(queue_);
        ViewGoldenTest::TearDown();
    }
    std::string golden(const char* name) const { return std::string(name) + "_" + GetParam().suffix; }

    std::shared_ptr<ui::UIView> open() {
        devicemanagement::ScanQRCodeController::Setup setup;
        setup.device = webcams_;
        setup.mainQueue = queue_;
        step_ = std::make_shared<devicemanagement::ScanQRCodeController>(std::move(setup));
        step_->setCapacity(5);
        dialog_ = std::make_shared<ModalWorkflowBaseDialog>(step_, 3, 1);
        std::shared_ptr<ui::UIView> host = ui::makeSharedUIView("scqgld-1#UIView", {0, 0}, {800, 700});
        dialog_->showInView(*host, nullptr);
        dialog_->getView()->setSize({800, 700});
        dialog_->getView()->updateLayout(false);
        return host;
    }
    void settle(ui::UIView& host) {
        host.updateLayout(false);
        ui::UIAnimation::manager().stopAllAnimations();
    }

    testing_support::FakeViewManager manager_;
    sys::TaskQueueManaged* queue_ = nullptr;
    std::shared_ptr<testing_support::FakeV4l2Device> webcams_;
    std::shared_ptr<devicemanagement::ScanQRCodeController> step_;
    std::shared_ptr<ModalWorkflowBaseDialog> dialog_;
};

TEST_P(ScanQrCodeGoldens, ThePreviewWithTheScanMarker) {
    testing_support::FakeWebcam camera;
    camera.name = "Desk camera";
    camera.modes.push_back({V4L2_PIX_FMT_YUYV, 640, 480, {scanQrGoldenFrame(640, 480)}});
    webcams_->addCamera(camera);
    std::shared_ptr<ui::UIView> host = open();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!step_->preview()->hasPicture() && std::chrono::steady_clock::now() < deadline) {
        queue_->execute(-1);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(step_->preview()->hasPicture());
    // The same picture stays from here on.
    step_->capture()->stopCapture();
    settle(*host);
    expectViewGolden(*host, {800, 700}, 1, golden("scan_qr_preview").c_str());
}

TEST_P(ScanQrCodeGoldens, TheStepWithoutACamera) {
    std::shared_ptr<ui::UIView> host = open();
    settle(*host);
    expectViewGolden(*host, {800, 700}, 1, golden("scan_qr_no_camera").c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, ScanQrCodeGoldens,
                         ::testing::Values(ScanQrGoldenCase{"en-US", "en"}, ScanQrGoldenCase{"xx-XX", "xx"}));

} // namespace
