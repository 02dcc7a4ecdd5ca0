// "Connect to camera": the camera URL built from the typed texts (scheme, percent-encoded credentials, the
// port only when typed), the address field pre-filled from a camera source, OK handing the URL over, a text
// without a host keeping the dialog open, the network scan's choice landing in the field; and the dialog
// drawn in English and the layout-test language.

#include "dialogs/ca_camera_connect_dialog.h"

#include "cfg/device_discovery_manager.h"
#include "data/ca_image_source.h"
#include "dialogs/ca_camera_scan_popover.h"
#include "siteselection/network_scan_item.h"
#include "siteselection/network_scan_view_controller.h"
#include "support/managed_view_golden_fixture.h"
#include "support/voq_test_support.h"
#include "support/wait.h"
#include "sys/task_queue.h"
#include "ui/button.h"
#include "ui/localized_strings.h"
#include "ui/table_view.h"
#include "ui/text_field.h"
#include "utils/string.h"
#include "voqplus/network_scanner.h"
#include "voqplus/wire.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class CamConnectCameraSource final : public CaImageSource {
public:
    CamConnectCameraSource(utils::IHeap* heap, const char* location)
        : CaImageSource(heap), location_(location) {}
    int32_t getFrame(CaFrame*) override { return 0; }
    int32_t getType() const override { return TypeCamera; }
    void getInfo(CaImageSourceInfo* info) const override {
        *info = {};
        info->kind = TypeCamera;
        utils::copyString(info->location, sizeof info->location, location_);
    }

private:
    const char* location_;
};

TEST(CameraConnectURL, SchemeCredentialsHostAndPort) {
    struct Case {
        const char* url;
        const char* user;
        const char* password;
        const char* expected; // empty: refused
    };
    const Case cases[] = {
        {"192.168.1.20", "service", "Secret1", "https://service:Secret1@192.168.1.20"},
        {"http://192.168.1.20", "service", "Secret1", "http://service:Secret1@192.168.1.20"},
        {"HTTPS://cam.local:8443/", "service", "", "https://service:@cam.local:8443"},
        {"https://old:creds@cam.local", "live", "pw", "https://live:pw@cam.local"},
        {"  cam.local  ", "", "ignored", "https://cam.local"},
        // Characters of the password that would end the credentials or the host are encoded.
        {"cam.local", "service", "a@b:c/d", "https://service:a%40b%3Ac%2Fd@cam.local"},
        {"cam.local", "us er", "p\xC3\xA4ss", "https://us%20er:p%C3%A4ss@cam.local"},
        {"", "service", "x", ""},
        {"ftp://cam.local", "service", "x", ""},
        {"https://", "service", "x", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(buildCameraConnectURL(c.url, c.user, c.password), c.expected) << c.url;
    }
}

class CameraConnectDialogTest : public testing_support::ManagedViewGoldenTest {
protected:
    UISize rootSize() const override { return {700, 700}; }
};

TEST_F(CameraConnectDialogTest, PrefilledHostAndOkHandsOverTheUrl) {
    CamConnectCameraSource source(utils::defaultHeap(), "https://10.0.0.5:8443");
    std::string url;
    auto dialog =
        showCameraConnectParamsDialog(CaDialogContext{}, &source, [&](const std::string& u) { url = u; });
    settleAnimations();
    ASSERT_TRUE(dialog->getUrlField());
    EXPECT_EQ(std::u16string(dialog->getUrlField()->getText()), u"10.0.0.5");
    EXPECT_EQ(std::u16string(dialog->getUserField()->getText()), u"service");
    EXPECT_FALSE(dialog->getSearchButton()); // no network scan offered

    // No host: the dialog stays open.
    dialog->getUrlField()->setText(u"ftp://x", false);
    EXPECT_FALSE(dialog->connect());
    EXPECT_TRUE(dialog->isShowing());
    EXPECT_TRUE(url.empty());

    dialog->getUrlField()->setText(u"10.0.0.5:8443", false);
    dialog->getPasswordField()->setText(u"Pa@ss", false);
    EXPECT_TRUE(dialog->connect());
    settleAnimations();
    EXPECT_EQ(url, "https://service:Pa%40ss@10.0.0.5:8443");
    EXPECT_FALSE(dialog->isShowing());
}

TEST_F(CameraConnectDialogTest, NoPrefillFromAStillImageAndTheScanChoiceFillsTheField) {
    CaDialogContext context;
    int scans = 0;
    context.showNetworkScan = [&](ui::UIButton&, std::function<void(const char16_t*)> chosen) {
        ++scans;
        chosen(u"192.168.0.77");
    };
    auto dialog = showCameraConnectParamsDialog(context, nullptr, nullptr);
    settleAnimations();
    EXPECT_TRUE(dialog->getUrlField()->isEmpty());
    ASSERT_TRUE(dialog->getSearchButton());
    dialog->getSearchButton()->onClicked(dialog->getSearchButton(), ui::UIEvent());
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(std::u16string(dialog->getUrlField()->getText()), u"192.168.0.77");
    dialog->dismiss();
    settleAnimations();
}

TEST_F(CameraConnectDialogTest, TheSearchButtonPicksASimulatedCameraFromTheNetworkScan) {
    sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(nullptr, 1 << 20, 128, nullptr);
    sys::setMainTaskQueue(queue);
    ASSERT_TRUE(voqplus::NetworkScanner::configure(voqplus::wire::kDefaultDiscoveryGroup,
                                                   testing_support::voq::scanPort(), "127.0.0.1"));
    voqplus::NetworkScanner::setScanWindow(1500);
    cfg::DeviceDiscoveryManager* discovery = cfg::createDeviceDiscoveryManager(nullptr, queue);
    camsim::CameraOptions options = testing_support::voq::cameraOptions(1);
    options.unitName = "Gate";
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    {
        auto popover = std::make_shared<CaCameraScanPopover>(discovery);
        CaDialogContext context;
        context.showNetworkScan = makeCameraScanHook(popover);
        auto dialog = showCameraConnectParamsDialog(context, nullptr, nullptr);
        settleAnimations();
        ASSERT_TRUE(dialog->getSearchButton());
        dialog->getSearchButton()->onClicked(dialog->getSearchButton(), ui::UIEvent());
        settleAnimations();
        ASSERT_TRUE(popover->getList());
        ASSERT_TRUE(testing_support::waitUntil(
            [&] {
                queue->execute(-1);
                root->updateLayout(false);
                return popover->getList()->tableView() != nullptr &&
                       popover->getList()->tableView()->numberOfRows() == 1;
            },
            std::chrono::seconds(60)));
        const std::string expected = camera->address() + ":" + std::to_string(camera->httpsPort());
        popover->getList()->tableView()->selectRow(0, false, true);
        settleAnimations();
        EXPECT_EQ(std::u16string(dialog->getUrlField()->getText()),
                  std::u16string(expected.begin(), expected.end()));
        dialog->dismiss();
        settleAnimations();
    }
    camera.reset();
    cfg::destroyDeviceDiscoveryManager(discovery);
    sys::setMainTaskQueue(nullptr);
    sys::destroyTaskQueueManaged(queue);
}

struct CamConnectGoldenCase {
    const char* language;
    const char* golden;
};

class CameraConnectDialogGoldenTest : public CameraConnectDialogTest,
                                      public ::testing::WithParamInterface<CamConnectGoldenCase> {};

TEST_P(CameraConnectDialogGoldenTest, AddressUserAndPassword) {
    ui::chooseUiLanguage(GetParam().language, false);
    CaDialogContext context;
    context.showNetworkScan = [](ui::UIButton&, std::function<void(const char16_t*)>) {};
    CamConnectCameraSource source(utils::defaultHeap(), "https://service:secret@10.0.0.5");
    auto dialog = showCameraConnectParamsDialog(context, &source, nullptr);
    settleAnimations();
    expectViewGolden(*root, rootSize(), 1, GetParam().golden);
    dialog->dismiss();
    settleAnimations();
}

INSTANTIATE_TEST_SUITE_P(Languages, CameraConnectDialogGoldenTest,
                         ::testing::Values(CamConnectGoldenCase{"en-US", "ca_camera_connect_en"},
                                           CamConnectGoldenCase{"xx-XX", "ca_camera_connect_xx"}));

} // namespace
