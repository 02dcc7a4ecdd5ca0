// The configuration mismatch overlay over a project model, through its controller: blank without a selected
// camera; the project's and the camera's values side by side with passwords never shown as text, the address
// cells of a DHCP side empty, the buttons enabled by the camera's status and by differences beyond passwords,
// "Import from camera" taking the camera's values into the project; an overlay drawn from given values hands
// its two answers to its delegate; goldens in English and the layout-test language.

#include "devicemanagement/configuration/overlay_view_config_mismatch.h"

#include "common/device_parameters.h"
#include "devicemanagement/configuration/config_mismatch_delegate.h"
#include "devicemanagement/configuration/config_mismatch_values.h"
#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "model/device_status_evaluator.h"
#include "support/device_state_printing.h"
#include "support/managed_view_golden_fixture.h"
#include "support/model_fixture.h"
#include "support/project_model_fixture.h"
#include "ui/button.h"
#include "ui/form_view.h"
#include "ui/label.h"
#include "ui/sheet_view.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace {

using testing_support::fendra::ModelServices;
using testing_support::fendra::RecordingHost;

std::pair<int, int> mismatchCell(int row, int column) {
    return {row, column};
}

struct MismatchGoldenCase {
    const char* language;
    const char* golden;
};

class OverlayViewConfigMismatchTest : public testing_support::ManagedViewGoldenTest,
                                      public ::testing::WithParamInterface<MismatchGoldenCase> {
protected:
    UISize rootSize() const override { return {520, 720}; }

    void SetUp() override {
        ManagedViewGoldenTest::SetUp();
        std::unique_ptr<project::Project> saved = world.saveNewProject({});
        ASSERT_NE(saved, nullptr);
        model = std::make_unique<model::ProjectModel>(saved, world.services, &host, nullptr);
        controller =
            std::make_shared<ConfigureSingleDeviceController>(ConfigurationHostLink(&host), model.get());
        overlay = ui::makeSharedView<OverlayViewConfigMismatch>(
            "ovlmit-1#OverlayViewConfigMismatch", math::vec2{0, 0}, rootSize(),
            OverlayViewConfigMismatch::kDetailCode, controller.get());
        root->addChild(overlay);
    }
    void TearDown() override {
        overlay->removeFromParent(true);
        overlay.reset();
        controller.reset();
        model.reset();
        ManagedViewGoldenTest::TearDown();
    }
    // A camera whose project and camera sides differ in name; the camera side read as the model reads it.
    model::DeviceData* camera() {
        model::DeviceData* device = model->createDevice(model::ProjectModel::DK_Active, false);
        device->setCameraName(u"Gate North", model::DCV_StoredValue | model::DCV_WorkingValue);
        device->setCameraName(u"IPC-4471", model::DCV_RetrievedValue);
        for (const std::uint32_t layer : {model::DCV_StoredValue, model::DCV_RetrievedValue}) {
            device->setIpAddress(testing_support::ipv4("10.0.4.20"), layer);
            device->setSubnetMask(testing_support::ipv4("255.255.255.0"), layer);
            device->setGateway(testing_support::ipv4("10.0.4.1"), layer);
            device->setDnsServer(testing_support::ipv4("10.0.4.2"), layer);
        }
        device->setPassword(0, "Quay-Side-42", model::DCV_StoredValue);
        device->setPassword(1, "another-secret", model::DCV_StoredValue);
        device->setPassword(0, model::kUnknownPasswordText, model::DCV_RetrievedValue);
        device->setPassword(1, "", model::DCV_RetrievedValue);
        device->setPassword(2, "live-secret", model::DCV_RetrievedValue);
        model->selectDevice(device);
        return device;
    }
    // The sheet's texts by (row, column).
    std::map<std::pair<int, int>, std::u16string> cells() const {
        std::map<std::pair<int, int>, std::u16string> texts;
        for (const ui::SheetView::Cell& cell : overlay->sheet()->getCells()) {
            if (auto* label = dynamic_cast<ui::UILabel*>(cell.view.get())) {
                texts[{cell.row, cell.column}] = label->getText().c_str();
            }
        }
        return texts;
    }

    ModelServices world;
    RecordingHost host;
    std::unique_ptr<model::ProjectModel> model;
    std::shared_ptr<ConfigureSingleDeviceController> controller;
    std::shared_ptr<OverlayViewConfigMismatch> overlay;
};

TEST_F(OverlayViewConfigMismatchTest, WithoutASelectedCameraTheOverlayIsBlank) {
    overlay->refreshContent();
    EXPECT_TRUE(overlay->getChildren().empty());
    EXPECT_EQ(overlay->writeButton(), nullptr);
    EXPECT_EQ(overlay->importButton(), nullptr);
}

TEST_F(OverlayViewConfigMismatchTest, BothSidesWithPasswordsNeverShownAndTheButtonsStates) {
    model::DeviceData* device = camera();
    overlay->refreshContent();
    ASSERT_NE(overlay->sheet(), nullptr);
    std::map<std::pair<int, int>, std::u16string> texts = cells();
    const std::u16string bullets = u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
    EXPECT_EQ(texts[mismatchCell(0, 1)], u"Project");
    EXPECT_EQ(texts[mismatchCell(0, 2)], u"Camera");
    EXPECT_EQ(texts[mismatchCell(1, 1)], u"Gate North");
    EXPECT_EQ(texts[mismatchCell(1, 2)], u"IPC-4471");
    // 'service': set on both, the project's not verified by the camera; 'user': set, camera empty; 'live':
    // unset in the project, a camera password.
    EXPECT_EQ(texts[mismatchCell(3, 1)], bullets);
    EXPECT_EQ(texts[mismatchCell(3, 2)], u"not verified");
    EXPECT_EQ(texts[mismatchCell(4, 1)], bullets);
    EXPECT_EQ(texts[mismatchCell(4, 2)], u"Not set");
    EXPECT_EQ(texts[mismatchCell(5, 1)], u"-");
    EXPECT_EQ(texts[mismatchCell(5, 2)], bullets);
    for (const auto& [place, text] : texts) {
        EXPECT_EQ(text.find(u"secret"), std::u16string::npos);
        EXPECT_EQ(text.find(u"Quay"), std::u16string::npos);
    }
    EXPECT_EQ(texts[mismatchCell(8, 1)], u"10.0.4.20");
    EXPECT_EQ(texts[mismatchCell(8, 2)], u"10.0.4.20");
    // A name differs: importing is offered; writing only with status 30.
    ASSERT_NE(overlay->importButton(), nullptr);
    EXPECT_TRUE(overlay->importButton()->isEnabled());
    ASSERT_NE(overlay->writeButton(), nullptr);
    EXPECT_EQ(overlay->writeButton()->isEnabled(), device->getStatus().first == 30);
    EXPECT_EQ(overlay->incompleteLabel(), nullptr);

    // DHCP on in the camera only: the camera's address cells are empty.
    // The project's configuration is incomplete (connection state 6); the camera is found in the local
    // network (configuration state 3), which alone says nothing of the project's side.
    device->setDhcpEnabled(true, model::DCV_RetrievedValue);
    device->setConfigurationState(model::EDeviceConfigurationState::FoundInLocalNetwork, true);
    overlay->refreshContent();
    EXPECT_EQ(overlay->incompleteLabel(), nullptr);
    device->setConnectionStateQuietly(model::EDeviceConnectionState::ConfigurationIncomplete);
    overlay->refreshContent();
    texts = cells();
    EXPECT_EQ(texts[mismatchCell(7, 1)], u"Off");
    EXPECT_EQ(texts[mismatchCell(7, 2)], u"On");
    for (int row = 8; row <= 11; ++row) {
        EXPECT_EQ(texts[mismatchCell(row, 2)], u"") << row;
        EXPECT_NE(texts[mismatchCell(row, 1)], u"") << row;
    }
    ASSERT_NE(overlay->incompleteLabel(), nullptr);

    // "Import from camera" takes the camera's values into the project, passwords markers aside.
    overlay->importButton()->onClicked(overlay->importButton(), ui::UIEvent());
    EXPECT_EQ(std::u16string(device->getCameraName(model::DCV_StoredValue)), u"IPC-4471");
    EXPECT_EQ(std::u16string(device->getCameraName(model::DCV_WorkingValue)), u"IPC-4471");
    EXPECT_TRUE(device->getDhcpEnabled(model::DCV_StoredValue));
    EXPECT_STREQ(device->getPassword(model::DCV_StoredValue, 0), "Quay-Side-42");
}

// A status refresh that changes nothing shown leaves the overlay as it is: the same buttons where the
// pointer found them and the table scrolled where the installer left it; a change rebuilds it at that scroll.
TEST_F(OverlayViewConfigMismatchTest, ARefreshKeepsTheButtonsAndTheScrollPosition) {
    model::DeviceData* device = camera();
    overlay->setSize({520, 240});
    overlay->refreshContent();
    root->updateLayout(false);
    const auto form = [&]() -> ui::UIFormView* {
        return overlay->getChildren().empty()
                   ? nullptr
                   : dynamic_cast<ui::UIFormView*>(overlay->getChildren()[0].view.get());
    };
    ASSERT_NE(form(), nullptr);
    form()->updateLayout(true);
    (void)form()->setContentOffset({0, -120}, false, true);
    root->updateLayout(false);
    const float scrolled = form()->getContentOffset().y;
    ASSERT_LT(scrolled, 0) << "scrolled down";
    ui::UIButton* write = overlay->writeButton();
    ui::UIButton* import = overlay->importButton();
    const math::vec2 importAt = import->convertToWindow({0, 0});
    for (int refresh = 0; refresh < 3; ++refresh) {
        overlay->refreshContent();
        root->updateLayout(false);
    }
    ASSERT_EQ(overlay->writeButton(), write);
    ASSERT_EQ(overlay->importButton(), import);
    EXPECT_FLOAT_EQ(form()->getContentOffset().y, scrolled);
    EXPECT_FLOAT_EQ(import->convertToWindow({0, 0}).y, importAt.y);

    device->setCameraName(u"IPC-4472", model::DCV_RetrievedValue);
    overlay->refreshContent();
    root->updateLayout(false);
    EXPECT_EQ(cells()[mismatchCell(1, 2)], u"IPC-4472");
    EXPECT_FLOAT_EQ(form()->getContentOffset().y, scrolled) << "rebuilt where it was scrolled";
}

TEST_F(OverlayViewConfigMismatchTest, OnlyPasswordsDifferingLeavesNothingToImport) {
    model::DeviceData* device = camera();
    device->setCameraName(u"Gate North", model::DCV_RetrievedValue);
    overlay->refreshContent();
    ASSERT_NE(overlay->importButton(), nullptr);
    EXPECT_FALSE(overlay->importButton()->isEnabled());
}

// A camera read back after "Import from camera": every value the camera tells is the project's, and only a
// password can still differ (a camera never tells its passwords). Where the camera's status says the
// configuration does not match, the table marks the password row that does not and the overlay says what to
// do; where it matches, nothing is marked.
TEST_F(OverlayViewConfigMismatchTest, APasswordThatKeepsTheCameraFromMatchingIsMarkedAfterTheImport) {
    struct Case {
        const char* what;
        int account;
        const char* project; // null: unset in the project
        const char* camera;
        bool matches;
        const char16_t* cameraCell;
    } cases[] = {
        {"'user' refused by the camera", 1, "user-secret", model::kUnknownPasswordText, false,
         u"not verified"},
        {"'live' known and another", 2, "live-secret", "other-secret", false, u"differs"},
        {"'user' set in the project, none on the camera", 1, "user-secret", "", false, u"Not set"},
        {"'user' the camera's own", 1, "user-secret", "user-secret", true, nullptr},
        {"'live' left to the camera", 2, nullptr, model::kUnknownPasswordText, true,
         u"valid password is set\uE0E9"},
    };
    const std::uint32_t accountRows[] = {DP_PWD_Serv, DP_PWD_User, DP_PWD_Live};
    model::DeviceStatusEvaluator evaluator;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::DeviceData* device = model->createDevice(model::ProjectModel::DK_Active, false);
        const uint8_t mac[6] = {0, 7, 0x5F, 0, 0, 9};
        const std::uint32_t all =
            model::DCV_StoredValue | model::DCV_WorkingValue | model::DCV_RetrievedValue;
        device->setMacAddress(mac, all, 1, false);
        device->setCameraName(u"Gate North", all, 1, false);
        device->setDhcpEnabled(false, all, 1, false);
        device->setIpAddress(testing_support::ipv4("10.0.4.20"), all, 1, false);
        device->setSubnetMask(testing_support::ipv4("255.255.255.0"), all, 1, false);
        device->setGateway(testing_support::ipv4("10.0.4.1"), all, 1, false);
        device->setNtpMode(0, all, 1, false);
        device->setNtpServer(u"", all, 1, false);
        device->setDnsServer(testing_support::ipv4("10.0.4.2"), all, 1, false);
        device->setPassword(0, "Service-Pass1", all, 1, false);
        if (c.project != nullptr) {
            device->setPassword(c.account, c.project, model::DCV_StoredValue | model::DCV_WorkingValue, 1,
                                false);
        }
        device->setPassword(c.account, c.camera, model::DCV_RetrievedValue, 1, false);
        device->setConnectionStateQuietly(model::EDeviceConnectionState::CameraNotRead);
        ASSERT_EQ(evaluator.evaluateConnectionState(*device),
                  c.matches ? model::EDeviceConnectionState::CameraAgrees
                            : model::EDeviceConnectionState::CameraDiffers);

        const ConfigMismatchValues values = readConfigMismatch(*device);
        EXPECT_FALSE(values.importable) << "nothing but a password to take";
        for (const ConfigMismatchValues::Row& row : values.rows) {
            if (row.parameter == accountRows[c.account]) {
                EXPECT_EQ(row.marked, !c.matches);
                if (c.cameraCell != nullptr) {
                    EXPECT_EQ(row.theirs, c.cameraCell);
                }
            } else {
                EXPECT_FALSE(row.marked) << "row of " << row.parameter;
            }
        }
        model->selectDevice(device);
        overlay->refreshContent();
        EXPECT_EQ(overlay->passwordsLabel() != nullptr, !c.matches);
    }
}

// Gives fixed values and counts the answers.
class MismatchTestDelegate final : public IConfigMismatchDelegate {
public:
    std::optional<ConfigMismatchValues> configMismatchValues() const override { return values; }
    void configMismatchWriteChosen() override { ++writes; }
    void configMismatchImportChosen() override { ++imports; }
    std::optional<ConfigMismatchValues> values;
    int writes = 0;
    int imports = 0;
};

TEST_F(OverlayViewConfigMismatchTest, GivenValuesAreDrawnAndTheAnswersGoToTheDelegate) {
    MismatchTestDelegate delegate;
    auto alone = ui::makeSharedView<OverlayViewConfigMismatch>(
        "ovlmit-2#OverlayViewConfigMismatch", math::vec2{0, 0}, rootSize(),
        OverlayViewConfigMismatch::kDetailCode, &delegate);
    root->addChild(alone);
    alone->refreshContent();
    EXPECT_TRUE(alone->getChildren().empty()) << "no values: blank";

    ConfigMismatchValues values;
    values.rows.push_back({DP_Name, u"Gate North", u"IPC-4471", true, false});
    values.rows.push_back({0, u"", u"", false, true});
    values.rows.push_back({DP_TimeserverURL, u"pool.example", u"pool.example", false, false});
    values.writable = true;
    values.importable = true;
    values.passwordsDiffer = true;
    delegate.values = values;
    alone->refreshContent();
    ASSERT_NE(alone->sheet(), nullptr);
    bool cameraSide = false;
    for (const ui::SheetView::Cell& cell : alone->sheet()->getCells()) {
        if (auto* label = dynamic_cast<ui::UILabel*>(cell.view.get());
            label != nullptr && cell.row == 1 && cell.column == 2) {
            EXPECT_EQ(std::u16string(label->getText().c_str()), u"IPC-4471");
            cameraSide = true;
        }
    }
    EXPECT_TRUE(cameraSide) << "the camera's side of the first row";
    EXPECT_NE(alone->passwordsLabel(), nullptr);
    EXPECT_EQ(alone->incompleteLabel(), nullptr);
    ASSERT_TRUE(alone->writeButton()->isEnabled());
    ASSERT_TRUE(alone->importButton()->isEnabled());
    alone->writeButton()->onClicked(alone->writeButton(), ui::UIEvent());
    alone->importButton()->onClicked(alone->importButton(), ui::UIEvent());
    alone->importButton()->onClicked(alone->importButton(), ui::UIEvent());
    EXPECT_EQ(delegate.writes, 1);
    EXPECT_EQ(delegate.imports, 2);
    alone->removeFromParent(true);
}

TEST_P(OverlayViewConfigMismatchTest, Golden) {
    ui::chooseUiLanguage(GetParam().language, false);
    camera();
    overlay->refreshContent();
    settleAnimations();
    root->updateLayout(false);
    expectViewGolden(*root, rootSize(), 1, GetParam().golden);
}

INSTANTIATE_TEST_SUITE_P(Languages, OverlayViewConfigMismatchTest,
                         ::testing::Values(MismatchGoldenCase{"en-US", "overlay_config_mismatch_en"},
                                           MismatchGoldenCase{"xx-XX", "overlay_config_mismatch_xx"}));

} // namespace
