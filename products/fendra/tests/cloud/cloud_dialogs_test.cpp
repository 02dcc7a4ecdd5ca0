// The cloud error dialog with its live list and the file conflict dialog, shown by a view manager on a
// headless window: which rows and fields a list shows, the list following the error list until it is empty,
// the comparison of two camera records and the confirmation of choices that touch a finished camera.
// Goldens of both dialogs in English and the layout-test language.

#include "cloud/cloud_error_cell.h"
#include "cloud/cloud_error_dialog.h"
#include "cloud/cloud_error_manager.h"
#include "cloud/cloud_error_view_controller.h"
#include "projectconfiguration/cloud_file_conflict_dialog.h"
#include "projectconfiguration/conflict_solution_options_controller.h"
#include "projectconfiguration/file_conflict_rows.h"
#include "projectconfiguration/file_conflict_view_controller.h"
#include "projectconfiguration/label_with_icon_view.h"
#include "support/managed_view_golden_fixture.h"
#include "support/view_search.h"
#include "ui/alert_dialog.h"
#include "ui/button.h"
#include "ui/event.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/table_view.h"
#include "ui/text_box.h"
#include "ui/view_manager_impl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing_support::fendra::findShownButton;

sys::uuid_t dialogsId(std::uint8_t seed) {
    return sys::uuid_t{{seed, static_cast<std::uint64_t>(seed) << 8}};
}

CloudErrorEntry dialogsEntry(std::int32_t code, const sys::uuid_t& project, const sys::uuid_t& item,
                             const char* detail = "", const char* path = "") {
    CloudErrorEntry entry;
    entry.code = code;
    entry.category = 2;
    entry.projUUID = project;
    entry.itemUUID = item;
    entry.path = path;
    std::strncpy(entry.detail, detail, sizeof(entry.detail) - 1);
    return entry;
}

void dialogsPress(ui::UIButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->onClicked);
    button->onClicked(button, ui::UIEvent{});
}

project::Device dialogsCamera() {
    project::Device device;
    project::initDeviceEntry(device);
    std::u16string name = u"Gate 1";
    std::copy(name.begin(), name.end(), device.name);
    const std::uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::memcpy(device.macAddress, mac, sizeof(mac));
    device.firmwareVersion = (7u << 24) | (81u << 16) | 50u;
    std::strcpy(device.servicePassword, "Serv#1234");
    const std::uint8_t ip[4] = {192, 168, 0, 20};
    std::memcpy(&device.ipAddress, ip, 4);
    const std::uint8_t mask[4] = {255, 255, 255, 0};
    std::memcpy(&device.subnetMask, mask, 4);
    device.gateway = 0xFFFFFFFFu;
    device.dnsServer = 0xFFFFFFFFu;
    device.timeServerMode = 1;
    device.sealState = 255;
    return device;
}

const FileConflictRow* dialogsRow(const std::vector<FileConflictRow>& rows, const char16_t* title) {
    for (const FileConflictRow& row : rows) {
        if (row.header.empty() && row.title == title) {
            return &row;
        }
    }
    return nullptr;
}

struct DialogsGoldenCase {
    const char* language;
    const char* suffix;
};

class CloudDialogsTest : public testing_support::ManagedViewGoldenTest,
                         public ::testing::WithParamInterface<DialogsGoldenCase> {
protected:
    UISize rootSize() const override { return {800, 640}; }
    void SetUp() override {
        ManagedViewGoldenTest::SetUp();
        errors = createCloudErrorManager(nullptr);
    }
    void TearDown() override {
        ManagedViewGoldenTest::TearDown();
        destroyCloudErrorManager(errors);
    }
    void settle() {
        settleAnimations();
        root->updateLayout(false);
    }
    CloudErrorFilter deviceFilter(const sys::uuid_t& device) const {
        CloudErrorFilter filter;
        filter.projectUUID = project;
        filter.itemUUID = device;
        filter.groups = kCloudErrorGroupGlobal | kCloudErrorGroupProject;
        filter.itemMode = true;
        filter.actionsEnabled = true;
        return filter;
    }

    CloudErrorManager* errors = nullptr;
    const sys::uuid_t project = dialogsId(1);
    const sys::uuid_t cameraA = dialogsId(3);
    const sys::uuid_t cameraB = dialogsId(4);
};

TEST_F(CloudDialogsTest, EachRowShowsTheFieldsAndTheButtonOfItsCode) {
    struct Case {
        CloudErrorEntry entry;
        bool actions;
        const char16_t* title;
        bool path, messageLabel, detail;
        const char16_t* button; // null: none
    };
    const Case cases[] = {
        {dialogsEntry(1, project, cameraA, "00-1A-2B-3C-4D-5E"), true, u"Duplicate MAC address", false, false,
         true, nullptr},
        {dialogsEntry(11, {}, {}, "timeout", "/P1"), true, u"Dropbox not reachable", false, true, true,
         u"Retry"},
        {dialogsEntry(15, project, cameraA), true, u"Camera conflict", false, false, false, u"Repair"},
        {dialogsEntry(15, project, project), true, u"Project conflict", false, false, false, u"Repair"},
        {dialogsEntry(17, project, cameraA, "", "/P1/cam.dat"), true, u"Upload failed", true, false, false,
         u"Remove"},
        {dialogsEntry(8, {}, {}, "Depot"), true, u"Upload failed", false, false, false, u"Remove"},
        {dialogsEntry(40, {}, {}, "slow down"), true, u"Upload failed", false, true, true, nullptr},
        // Without actions no row has a button.
        {dialogsEntry(11, {}, {}), false, u"Dropbox not reachable", false, false, false, nullptr},
        {dialogsEntry(6, project, project), false, u"Synchronization error", false, false, false, nullptr},
    };
    CloudErrorCell cell(560, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.code);
        CloudErrorFilter filter = deviceFilter(cameraA);
        filter.actionsEnabled = c.actions;
        const float height = cell.fill(c.entry, 4, filter, 560);
        EXPECT_GE(height, 57);
        EXPECT_EQ(std::u16string(cell.getTitleLabel()->getText().c_str()), c.title);
        EXPECT_FALSE(cell.getDescriptionLabel()->getText().empty());
        EXPECT_EQ(!cell.getPathLabel()->isHidden(), c.path);
        EXPECT_EQ(!cell.getMessageLabel()->isHidden(), c.messageLabel);
        EXPECT_EQ(!cell.getDetailLabel()->isHidden(), c.detail);
        EXPECT_EQ(!cell.getActionButton()->isHidden(), c.button != nullptr);
        if (c.button != nullptr) {
            EXPECT_EQ(std::u16string(cell.getActionButton()->getText().c_str()), c.button);
        }
    }
    // Code 8 names the project inside its description.
    cell.fill(dialogsEntry(8, {}, {}, "Depot"), 0, deviceFilter(cameraA), 560);
    EXPECT_NE(std::u16string(cell.getDescriptionLabel()->getText().c_str()).find(u"'Depot'"),
              std::u16string::npos);
    // A detail that wraps makes the row taller; a narrow row puts the button below the texts.
    const float oneLine = cell.fill(dialogsEntry(12, {}, {}, "short"), 0, deviceFilter(cameraA), 560);
    std::string words;
    for (int i = 0; i < 40; ++i) {
        words += "server busy ";
    }
    const float wrapped = cell.fill(dialogsEntry(12, {}, {}, words.c_str()), 0, deviceFilter(cameraA), 560);
    EXPECT_GT(wrapped, oneLine);
    const float narrow = cell.fill(dialogsEntry(12, {}, {}, "short"), 0, deviceFilter(cameraA), 240);
    EXPECT_GE(cell.getActionButton()->getPosition().y,
              cell.getDetailLabel()->getPosition().y + cell.getDetailLabel()->getSize().height);
    EXPECT_GT(narrow, oneLine);
}

TEST_F(CloudDialogsTest, TheListFollowsTheErrorsAndTheDialogClosesWhenNothingIsLeft) {
    EXPECT_THROW(CloudErrorDialog(nullptr, deviceFilter(cameraA)), std::invalid_argument);
    errors->addError(dialogsEntry(15, project, cameraA));          // 0
    errors->addError(dialogsEntry(15, project, cameraB));          // 1 another camera: not listed
    errors->addError(dialogsEntry(11, {}, {}));                    // 2
    errors->addError(dialogsEntry(6, dialogsId(9), dialogsId(9))); // 3 another project: not listed
    auto dialog = std::make_shared<CloudErrorDialog>(errors, deviceFilter(cameraA));
    std::vector<std::int32_t> pressed;
    dialog->onAction = [&](std::int32_t index) { pressed.push_back(index); };
    dialog->show(false);
    settle();
    ASSERT_TRUE(dialog->isShowing());
    EXPECT_EQ(dialog->getMessage(), u"There were errors synchronizing this project.");
    CloudErrorViewController& list = *dialog->getList();
    EXPECT_EQ(list.getData().getRows(), (std::vector<std::int32_t>{0, 2}));
    dialogsPress(findShownButton(*manager->getModalLayer(), u"Retry"));
    dialogsPress(findShownButton(*manager->getModalLayer(), u"Repair"));
    EXPECT_EQ(pressed, (std::vector<std::int32_t>{2, 0}));

    // An entry added while the dialog is open is listed at once.
    errors->addError(dialogsEntry(17, project, cameraA, "", "/Depot/cam.dat"));
    settle();
    EXPECT_EQ(list.getData().getRows(), (std::vector<std::int32_t>{0, 2, 4}));
    EXPECT_EQ(list.getTableView()->numberOfRows(), 3);
    // Removing what is shown, entry by entry, closes the dialog with the last one.
    errors->removeItemError(project, cameraA, 15);
    errors->removeAllErrors();
    settle();
    EXPECT_FALSE(dialog->isShowing());
}

TEST(FileConflictRows, TheComparisonMarksWhatDiffersAsShown) {
    const project::Device base = dialogsCamera();
    EXPECT_EQ(fileConflictFirmwareText((7u << 24) | (81u << 16) | 50u), u"7.81.050");
    EXPECT_EQ(fileConflictFirmwareText((7u << 24) | (81u << 16) | 5u), u"7.81.05");
    struct MaskCase {
        std::uint8_t bytes[4];
        bool valid;
    };
    const MaskCase masks[] = {{{255, 255, 255, 0}, true},   {{255, 0, 255, 0}, false},
                              {{255, 255, 0, 255}, false},  {{0, 0, 0, 0}, true},
                              {{255, 255, 255, 255}, true}, {{255, 255, 254, 0}, true}};
    for (const MaskCase& m : masks) {
        std::uint32_t mask = 0;
        std::memcpy(&mask, m.bytes, 4);
        EXPECT_EQ(isValidSubnetMask(mask), m.valid) << int(m.bytes[0]) << "." << int(m.bytes[2]);
    }

    struct Case {
        const char* name;
        void (*change)(project::Device& local, project::Device& cloud);
        const char16_t* row;
        bool present;
        bool differs;
        const char16_t* localText; // null: not checked
        const char16_t* cloudText;
    };
    const Case cases[] = {
        {"same records", [](project::Device&, project::Device&) {}, u"Name", true, false, u"Gate 1",
         u"Gate 1"},
        {"finish time only",
         [](project::Device& l, project::Device& c) {
             l.commissioningState = c.commissioningState = 1;
             l.finishTime = 100;
             c.finishTime = 200;
         },
         u"State", true, false, nullptr, nullptr},
        {"seal time only",
         [](project::Device& l, project::Device& c) {
             l.commissioningState = 1;
             l.sealState = c.sealState = 1;
             l.sealTime = 100;
             c.sealTime = 200;
         },
         u"Sealing", true, true, nullptr, nullptr},
        {"no seal when both unknown",
         [](project::Device& l, project::Device& c) {
             l.commissioningState = 1;
             l.sealState = c.sealState = 254;
         },
         u"Sealing", false, false, nullptr, nullptr},
        {"both DHCP: no address rows", [](project::Device& l, project::Device& c) { l.dhcp = c.dhcp = 1; },
         u"IP address", false, false, nullptr, nullptr},
        {"0 against all-ones",
         [](project::Device& l, project::Device& c) {
             l.ipAddress = 0;
             c.ipAddress = 0xFFFFFFFFu;
         },
         u"IP address", true, false, u"", u""},
        {"invalid mask shows empty",
         [](project::Device& l, project::Device&) {
             const std::uint8_t mask[4] = {255, 255, 0, 255};
             std::memcpy(&l.subnetMask, mask, 4);
         },
         u"Subnet", true, true, u"", u"255.255.255.0"},
        {"passwords masked",
         [](project::Device&, project::Device& c) { std::strcpy(c.servicePassword, "Other#123"); },
         u"'service'", true, true, u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022",
         u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"},
        {"unknown MAC empty", [](project::Device& l, project::Device&) { std::memset(l.macAddress, 0, 6); },
         u"MAC address", true, true, u"", u"00-1A-2B-3C-4D-5E"},
        {"time server type",
         [](project::Device& l, project::Device& c) {
             l.timeServerMode = 2;
             c.timeServerMode = 3;
         },
         u"Time server type", true, true, u"Off", u"TLS protocol"},
        {"states", [](project::Device&, project::Device& c) { c.commissioningState = 1; }, u"State", true,
         true, u"In progress", u"Finished"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project::Device local = base;
        project::Device cloud = base;
        c.change(local, cloud);
        const std::vector<FileConflictRow> rows = buildFileConflictRows(local, cloud);
        const FileConflictRow* row = dialogsRow(rows, c.row);
        ASSERT_EQ(row != nullptr, c.present);
        if (row == nullptr) {
            continue;
        }
        EXPECT_EQ(row->differs, c.differs);
        if (c.localText != nullptr) {
            EXPECT_EQ(row->local, c.localText);
            EXPECT_EQ(row->cloud, c.cloudText);
        }
    }
}

TEST_F(CloudDialogsTest, AChoiceResolvesAtOnceOrAfterTheWarningOfAFinishedCamera) {
    struct Case {
        const char* name;
        std::int32_t localState, cloudState;
        int choice;
        const char16_t* warning; // null: resolved without one
        int code;
    };
    const Case cases[] = {
        {"both in progress", 0, 0, CloudFileConflictDialog::kChoiceLocal, nullptr, 2},
        {"local finished, keep cloud", 1, 0, CloudFileConflictDialog::kChoiceCloud,
         u"You preferred the configuration where the camera is in progress.", 1},
        {"local finished, keep local", 1, 0, CloudFileConflictDialog::kChoiceLocal,
         u"You preferred the configuration where the camera is in finished state.", 2},
        {"both finished", 1, 1, CloudFileConflictDialog::kChoiceCloud,
         u"The conflict shows two finished cameras.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project::Device local = dialogsCamera();
        project::Device cloud = dialogsCamera();
        local.commissioningState = c.localState;
        cloud.commissioningState = c.cloudState;
        auto dialog = std::make_shared<CloudFileConflictDialog>(
            UISize{600, 480}, CloudFileConflictDialog::DeviceFileConflict(local, cloud));
        std::vector<int> codes;
        dialog->onResolved = [&](int code) { codes.push_back(code); };
        dialog->show(false);
        settle();
        dialogsPress(findShownButton(*dialog->getView(), u"Resolve conflict"));
        settle();
        ASSERT_NE(dialog->getOptions(), nullptr);
        dialogsPress(c.choice == CloudFileConflictDialog::kChoiceLocal
                         ? dialog->getOptions()->getLocalButton().get()
                         : dialog->getOptions()->getCloudButton().get());
        settle();
        if (c.warning == nullptr) {
            EXPECT_EQ(codes, std::vector<int>{c.code});
            EXPECT_FALSE(dialog->isShowing());
            continue;
        }
        EXPECT_TRUE(codes.empty());
        auto* warning = dynamic_cast<ui::UIAlertDialog*>(dialog->getWarning().get());
        ASSERT_NE(warning, nullptr);
        const std::u16string message = warning->getMessageBox()->getLabel()->getText().c_str();
        EXPECT_EQ(message.rfind(c.warning, 0), 0u) << std::string(message.begin(), message.end());
        // Cancel in the warning keeps the conflict open for another choice; OK resolves.
        dialogsPress(findShownButton(*warning->getView(), u"Cancel"));
        settle();
        EXPECT_TRUE(dialog->isShowing());
        EXPECT_TRUE(codes.empty());
        dialogsPress(findShownButton(*dialog->getView(), u"Resolve conflict"));
        settle();
        dialogsPress(c.choice == CloudFileConflictDialog::kChoiceLocal
                         ? dialog->getOptions()->getLocalButton().get()
                         : dialog->getOptions()->getCloudButton().get());
        settle();
        auto* again = dynamic_cast<ui::UIAlertDialog*>(dialog->getWarning().get());
        ASSERT_NE(again, nullptr);
        dialogsPress(findShownButton(*again->getView(), u"Resolve conflict"));
        settle();
        EXPECT_EQ(codes, std::vector<int>{c.code});
        EXPECT_FALSE(dialog->isShowing());
    }
}

// The dialog handles device file conflicts only; another kind is a fault of its opener.
TEST(CloudFileConflictDialogDeathTest, AConflictOfAnotherKindIsRefused) {
    const CloudFileConflictDialog::FileConflict other(2);
    EXPECT_DEATH(CloudFileConflictDialog(UISize{600, 480}, other), "kDeviceFile");
}

TEST_F(CloudDialogsTest, ALongNameMakesBothCellsOfItsRowEquallyTall) {
    project::Device local = dialogsCamera();
    project::Device cloud = dialogsCamera();
    const std::u16string name = u"Loading bay north entrance camera looking towards the outer gate";
    std::copy(name.begin(), name.end(), cloud.name);
    auto dialog = std::make_shared<CloudFileConflictDialog>(
        UISize{600, 480}, CloudFileConflictDialog::DeviceFileConflict(local, cloud));
    dialog->show(false);
    settle();
    LabelWithIconView* left = dialog->getComparison()->findCell(u"Name", false);
    LabelWithIconView* right = dialog->getComparison()->findCell(u"Name", true);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(left->differs());
    EXPECT_GT(right->getSize().height, 48);
    EXPECT_FLOAT_EQ(left->getSize().height, right->getSize().height);
    LabelWithIconView* mac = dialog->getComparison()->findCell(u"MAC address", false);
    ASSERT_NE(mac, nullptr);
    EXPECT_FALSE(mac->differs());
    EXPECT_FLOAT_EQ(mac->getSize().height, 48);
    dialog->dismiss();
    settle();
}

TEST_P(CloudDialogsTest, ErrorDialogGolden) {
    ui::chooseUiLanguage(GetParam().language, false);
    errors->addError(dialogsEntry(15, project, cameraA));
    errors->addError(dialogsEntry(11, {}, {}, "Could not resolve host"));
    errors->addError(dialogsEntry(17, project, cameraA, "path/not_found", "/Depot North/cameras/gate.dat"));
    auto dialog = std::make_shared<CloudErrorDialog>(errors, deviceFilter(cameraA));
    dialog->show(false);
    settle();
    expectViewGolden(*root, rootSize(), 1, (std::string("cloud_error_dialog_") + GetParam().suffix).c_str());
    dialog->dismiss();
    settle();
}

TEST_P(CloudDialogsTest, FileConflictDialogGolden) {
    ui::chooseUiLanguage(GetParam().language, false);
    project::Device local = dialogsCamera();
    project::Device cloud = dialogsCamera();
    const std::u16string name = u"Gate 1 east";
    std::copy(name.begin(), name.end(), cloud.name);
    cloud.firmwareVersion = (7u << 24) | (82u << 16) | 3u;
    std::strcpy(cloud.servicePassword, "Other#12345");
    auto dialog = std::make_shared<CloudFileConflictDialog>(
        UISize{600, 480}, CloudFileConflictDialog::DeviceFileConflict(local, cloud));
    dialog->show(false);
    settle();
    expectViewGolden(*root, rootSize(), 1,
                     (std::string("file_conflict_dialog_") + GetParam().suffix).c_str());
    dialog->showOptions();
    settle();
    expectViewGolden(*root, rootSize(), 1,
                     (std::string("file_conflict_options_") + GetParam().suffix).c_str());
    dialog->dismiss();
    settle();
}

INSTANTIATE_TEST_SUITE_P(Languages, CloudDialogsTest,
                         ::testing::Values(DialogsGoldenCase{"en-US", "en"},
                                           DialogsGoldenCase{"xx-XX", "xx"}));

} // namespace
