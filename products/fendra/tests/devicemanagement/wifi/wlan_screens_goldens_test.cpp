// The WLAN adding screens as drawn, in English and in the longest language, on the Wi-Fi connection module
// over a mock NetworkManager: the start step joined to a camera's access point (with the choice of its
// settings), the list of the camera access points nearby, and the connect step asking for the password with
// "Scan QR code".

#include "common/modalworkflowbasedialog.h"
#include "devicemanagement/wifi/wifi_base_controller.h"
#include "devicemanagement/wifi/wifi_connect_controller.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "devicemanagement/wifi/wifi_networks_list_controller.h"
#include "support/fake_view_manager.h"
#include "support/project_model_fixture.h"
#include "support/view_golden_fixture.h"
#include "support/wifi_module_fixture.h"
#include "ui/animation.h"
#include "ui/localized_strings.h"
#include "ui/text_context_provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace devicemanagement;

namespace {

struct WlanGoldenCase {
    const char* language;
    const char* suffix;
};

class WlanScreenGoldens : public testing_support::ViewGoldenTest,
                          public ::testing::WithParamInterface<WlanGoldenCase> {
protected:
    void SetUp() override {
        ViewGoldenTest::SetUp();
        ui::chooseUiLanguage(GetParam().language, false);
        ui::setUITextContext(&textContext());
        ui::UIAnimation::manager().stopAllAnimations();
        ASSERT_TRUE(wlan_.start());
        wlan_.mock.addAccessPoint(wlan_.device, "cama", "Varneth 01-02-03", "00:40:8C:44:55:66", 80);
        wlan_.mock.addAccessPoint(wlan_.device, "camb", "Varneth 0A-0B-0C", "00:40:8C:77:88:99", 30);
        wlan_.mock.setPassphrase("Varneth 01-02-03", "the camera's passphrase");
        ASSERT_TRUE(wlan_.open());
        module_ = wlan_.module.get();
        auto record = std::make_unique<project::Project>(project::Project::kOrdinary);
        model_ = std::make_unique<model::ProjectModel>(record, env_.services, &host_, nullptr,
                                                       model::ProjectModelEnvironment{});
        ASSERT_TRUE(wlan_.until([&] { return module_->getCameraDiscoveryCount() == 2; }));
    }
    void TearDown() override {
        if (dialog_) {
            dialog_->hideAndUnload();
        }
        dialog_.reset();
        // The steps' views go before the text context they were measured with.
        start_.reset();
        ui::UIAnimation::manager().stopAllAnimations();
        model_.reset();
        wlan_.close();
        ui::setUITextContext(nullptr);
        ui::chooseUiLanguage("en-US", false);
        ViewGoldenTest::TearDown();
    }

    std::string golden(const char* name) const { return std::string(name) + "_" + GetParam().suffix; }

    // The flow's start step in its frame, as the workspace presents it (with a message area), with a scan
    // that never answers.
    std::shared_ptr<ui::UIView> open(std::uint32_t options) {
        start_ = std::make_shared<WifiBaseController>(
            *model_, *module_, [](WifiQrScanResults) {}, WifiCameraSelection{},
            [](const WifiCameraSelection&, std::int32_t) {}, options);
        dialog_ = std::make_shared<ModalWorkflowBaseDialog>(start_, 3, 1);
        std::shared_ptr<ui::UIView> host = ui::makeSharedUIView("wlangl-1#UIView", {0, 0}, {800, 800});
        dialog_->showInView(*host, nullptr);
        dialog_->getView()->setSize({800, 800});
        settle(*host);
        return host;
    }
    void settle(ui::UIView& host) {
        host.updateLayout(false);
        ui::UIAnimation::manager().stopAllAnimations();
        host.updateLayout(false);
    }
    template<class Step>
    Step* top() const {
        return dynamic_cast<Step*>(dialog_->getNavigationStack().getTopViewController().get());
    }

    testing_support::FakeViewManager manager_;
    testing_support::fendra::ModelServices env_;
    testing_support::fendra::RecordingHost host_;
    testing_support::fendra::WifiModuleOnMock wlan_;
    ConnectionModule_Wifi* module_ = nullptr;
    std::unique_ptr<model::ProjectModel> model_;
    std::shared_ptr<WifiBaseController> start_;
    std::shared_ptr<ModalWorkflowBaseDialog> dialog_;
};

} // namespace

TEST_P(WlanScreenGoldens, TheStartStepJoinedToANewCamera) {
    const std::uint8_t camera[6] = {0x00, 0x40, 0x8C, 0x01, 0x02, 0x03};
    ASSERT_EQ(module_->connectToCamera(camera, "the camera's passphrase"),
              ConnectionModule_Wifi::kConnecting);
    ASSERT_TRUE(wlan_.until([&] { return module_->isConnectedToCamera(); }));
    std::shared_ptr<ui::UIView> host = open(kWifiFlowOfferImport);
    ASSERT_EQ(start_->mode(), WifiBaseController::NewCamera);
    expectViewGolden(*host, {800, 800}, 1, golden("wlan_start_camera").c_str());
}

TEST_P(WlanScreenGoldens, TheCameraAccessPointsNearby) {
    std::shared_ptr<ui::UIView> host = open(0);
    start_->showNetworkList();
    settle(*host);
    auto* list = top<WifiNetworksListController>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->mode(), WifiNetworksListController::ListShown);
    expectViewGolden(*host, {800, 800}, 1, golden("wlan_scan_results").c_str());
}

TEST_P(WlanScreenGoldens, TheConnectStepAsksForThePassword) {
    std::shared_ptr<ui::UIView> host = open(0);
    start_->showNetworkList();
    settle(*host);
    auto* list = top<WifiNetworksListController>();
    ASSERT_NE(list, nullptr);
    list->didSelectRow(0);
    settle(*host);
    ASSERT_NE(top<WifiConnectController>(), nullptr);
    expectViewGolden(*host, {800, 800}, 1, golden("wlan_connect").c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, WlanScreenGoldens,
                         ::testing::Values(WlanGoldenCase{"en-US", "en"}, WlanGoldenCase{"xx-XX", "xx"}));
