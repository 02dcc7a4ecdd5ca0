// The device list over a project model on a headless window: rows and header rows follow the model's list
// notifications, the search filter (Unicode case folding, addresses, MAC, comment and serial number) with
// the table's rows in step, removal with its question and its "Do not show again" decision, the sort
// drop-down, selection both ways, and goldens in English and the layout-test language.

#include "cloud/file_sync_status_view.h"
#include "common/device_parameters.h"
#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "devicemanagement/configuration/device_data_view.h"
#include "devicemanagement/configuration/root_configuration_controller.h"
#include "devicemanagement/device_list_cells.h"
#include "devicemanagement/device_list_controller.h"
#include "devicemanagement/device_list_search.h"
#include "projectconfiguration/project_workspace_controller.h"
#include "projects/project_text.h"
#include "support/event_fixtures.h"
#include "support/managed_view_golden_fixture.h"
#include "support/model_fixture.h"
#include "support/project_model_fixture.h"
#include "support/view_search.h"
#include "support/workspace_support.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/drop_down_list.h"
#include "ui/label.h"
#include "ui/table_view.h"
#include "ui/text_box.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::fendra::findButton;
using testing_support::fendra::MemorySettings;
using testing_support::fendra::ModelServices;
using testing_support::fendra::RecordingHost;

ui::UICheckbox* deviceListFindCheckbox(ui::UIView& view) {
    return testing_support::fendra::findView<ui::UICheckbox>(
        view, testing_support::fendra::HiddenViews::Searched,
        [](ui::UICheckbox& box) { return !box.isHidden(); });
}

struct DeviceListCamera {
    const char16_t* name;
    std::uint8_t mac[6];
    const char* ip;
    bool finished;
};

class DeviceListTest : public testing_support::ManagedViewGoldenTest {
protected:
    UISize rootSize() const override { return {320, 640}; }

    void SetUp() override {
        ManagedViewGoldenTest::SetUp();
        std::unique_ptr<project::Project> saved = world.saveNewProject({});
        ASSERT_NE(saved, nullptr);
        model::ProjectModelEnvironment environment;
        environment.settings = &settings;
        model = std::make_unique<model::ProjectModel>(saved, world.services, &host, nullptr, environment);
    }
    void TearDown() override {
        if (list) {
            std::shared_ptr<ui::UIView> view = list->isViewLoaded() ? list->getView() : nullptr;
            list->hideAndUnload();
            model->setDevicesDelegate(nullptr);
            list.reset();
            if (view) {
                view->removeFromParent(true);
                root->compactChildren(true);
            }
        }
        model.reset();
        ManagedViewGoldenTest::TearDown();
    }

    void show() {
        list = std::make_shared<DeviceListController>(*model, &settings);
        model->setDevicesDelegate(list.get());
        list->showInView(*root, nullptr);
        list->getView()->setSize(rootSize());
        settle();
    }
    void settle() {
        world.pump();
        settleAnimations();
        root->updateLayout(false);
    }
    model::DeviceData* add(const DeviceListCamera& camera) {
        model::DeviceData* device = model->createDevice(
            camera.finished ? model::ProjectModel::DK_Completed : model::ProjectModel::DK_Active, false);
        if (device == nullptr) {
            return nullptr;
        }
        device->setCameraName(camera.name, model::DCV_StoredValue);
        device->setMacAddress(camera.mac, model::DCV_StoredValue);
        if (camera.ip != nullptr) {
            device->setIpAddress(testing_support::ipv4(camera.ip), model::DCV_StoredValue);
        }
        // As the model does after a change it takes over from a screen or a camera.
        model->scheduleDelegateUpdateForDevice(device);
        return device;
    }
    // What the table shows, row by row: "# title" for a header, the name label's text for a camera. The
    // table's row count must agree with the list's rows.
    std::vector<std::u16string> shown() {
        settle();
        ui::UITableView& table = *list->getTableView();
        EXPECT_EQ(table.numberOfRows(), list->numberOfRowsInSection(0));
        std::vector<std::u16string> rows;
        for (int row = 0; row < table.numberOfRows(); ++row) {
            table.scrollToRow(row, false, ui::UITableView::kScrollPositionTop);
            settle();
            ui::UITableViewCell* cell = table.visibleCellForRow(row);
            if (auto* section = dynamic_cast<SectionDataCell*>(cell)) {
                rows.push_back(u"# " + std::u16string(section->getTitleLabel()->getText().c_str()));
            } else if (auto* camera = dynamic_cast<DeviceDataCell*>(cell)) {
                rows.push_back(camera->getNameLabel()->getText().c_str());
            } else {
                rows.push_back(u"?");
            }
        }
        table.scrollToRow(0, false, ui::UITableView::kScrollPositionTop);
        settle();
        return rows;
    }
    void search(const char16_t* text) {
        list->getSearchBar()->textField().setText(text, true);
        settle();
    }
    bool send(ui::UIEvent event) {
        ui::UIEventDispatch dispatch(&event);
        return manager->handleEvent(dispatch);
    }
    // A press and a release at the centre of the view.
    void tap(const ui::UIView& view) {
        const math::vec2 origin = view.convertToWindow({0, 0});
        const auto x = static_cast<std::int16_t>(origin.x + view.getSize().width / 2);
        const auto y = static_cast<std::int16_t>(origin.y + view.getSize().height / 2);
        send(testing_support::mouseEvent(ui::UIPointerPhase::Down, x, y, x, y, tapClock_ += 500));
        send(testing_support::mouseEvent(ui::UIPointerPhase::Up, x, y, x, y, tapClock_ += 50));
        settle();
    }

    ModelServices world;
    RecordingHost host;
    MemorySettings settings;
    std::unique_ptr<model::ProjectModel> model;
    std::shared_ptr<DeviceListController> list;

private:
    std::uint64_t tapClock_ = 0;
};

const DeviceListCamera kGate{u"Gate", {0x00, 0x07, 0x5F, 0x12, 0xAB, 0xCD}, "192.168.7.21", false};
const DeviceListCamera kStrasse{
    u"Hauptstra\u00DFe Nord", {0x00, 0x07, 0x5F, 0x12, 0xAB, 0x01}, "10.1.2.3", false};
const DeviceListCamera kSofia{u"\u039F\u0394\u039F\u03A3 \u03A3\u039F\u03A6\u0399\u0391\u03A3",
                              {0x02, 0x00, 0x00, 0x00, 0x00, 0x70},
                              nullptr,
                              false};
const DeviceListCamera kYard{u"Yard", {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}, "172.16.0.9", true};

TEST_F(DeviceListTest, HeaderRowsComeAndGoWithTheirGroups) {
    show();
    // An empty project shows no rows at all.
    EXPECT_TRUE(shown().empty());
    // The first camera of a group brings its header row back, before its own row.
    model::DeviceData* yard = add(kYard);
    ASSERT_NE(yard, nullptr);
    EXPECT_EQ(shown(), (std::vector<std::u16string>{u"# Finished:", u"Yard"}));
    model::DeviceData* gate = add(kGate);
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(shown(), (std::vector<std::u16string>{u"# In progress:", u"Gate", u"# Finished:", u"Yard"}));
    ASSERT_NE(add(kStrasse), nullptr);
    EXPECT_EQ(shown(), (std::vector<std::u16string>{u"# In progress:", u"Gate", u"Hauptstra\u00DFe Nord",
                                                    u"# Finished:", u"Yard"}));
    // A row's own update reads the camera again.
    gate->setCameraName(u"Gate West", model::DCV_StoredValue);
    list->rowDidUpdate(model->indexPathOfDevice(gate));
    EXPECT_EQ(shown()[1], u"Gate West");
    // Removing the last camera of a group removes its header row too.
    model->removeDevice(yard);
    EXPECT_EQ(shown(),
              (std::vector<std::u16string>{u"# In progress:", u"Gate West", u"Hauptstra\u00DFe Nord"}));
    EXPECT_EQ(list->describeRow(0), "<--- Header: In Progress --->");
    EXPECT_EQ(list->describeRow(1), "description NOT IMPL!");
    // Notifications for rows that are not there change nothing.
    list->rowRemoved({1, 7});
    list->rowRemoved({5, 0});
    list->rowInserted({3, 0}, false);
    list->rowDidUpdate({2, 4});
    list->selectRow({1, 9});
    EXPECT_EQ(shown().size(), 3u);
}

TEST_F(DeviceListTest, TheSearchFoldsCaseAndMatchesEveryText) {
    model::DeviceData* gate = add(kGate);
    model::DeviceData* strasse = add(kStrasse);
    model::DeviceData* sofia = add(kSofia);
    ASSERT_NE(add(kYard), nullptr);
    ASSERT_TRUE(gate && strasse && sofia);
    gate->setInfoText(u"Loading bay \u00C9ST", 3);
    sofia->setIpAddress(testing_support::ipv4("10.44.0.5"), model::DCV_RetrievedValue);
    sofia->setSerialNumber(u"SN-XK-4471");
    show();
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> rows;
    };
    const std::u16string strasseName = kStrasse.name;
    const std::u16string sofiaName = kSofia.name;
    const Case cases[] = {
        {u"", {u"# In progress:", u"Gate", strasseName, sofiaName, u"# Finished:", u"Yard"}},
        {u"gATe", {u"# In progress:", u"Gate", u"# Finished:"}},
        // Full case folding: sharp s and "SS", final and medial sigma, accented capitals.
        {u"STRASSE", {u"# In progress:", strasseName, u"# Finished:"}},
        {u"\u03C3\u03BF\u03C6\u03B9\u03B1\u03C2", {u"# In progress:", sofiaName, u"# Finished:"}},
        {u"\u00E9st", {u"# In progress:", u"Gate", u"# Finished:"}},
        // The MAC address with dashes, never with colons.
        {u"00-07", {u"# In progress:", u"Gate", strasseName, u"# Finished:"}},
        {u"00:07", {u"# In progress:", u"# Finished:"}},
        {u"ab-cd", {u"# In progress:", u"Gate", u"# Finished:"}},
        // Stored and retrieved addresses, serial number.
        {u"168.7", {u"# In progress:", u"Gate", u"# Finished:"}},
        {u"10.44.", {u"# In progress:", sofiaName, u"# Finished:"}},
        {u"16.0.9", {u"# In progress:", u"# Finished:", u"Yard"}},
        {u"xk-44", {u"# In progress:", sofiaName, u"# Finished:"}},
        {u"nothing at all", {u"# In progress:", u"# Finished:"}},
        {u"", {u"# In progress:", u"Gate", strasseName, sofiaName, u"# Finished:", u"Yard"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        search(c.text);
        EXPECT_EQ(shown(), c.rows);
    }
}

TEST_F(DeviceListTest, ChangesWhileASearchTextIsActive) {
    model::DeviceData* gate = add(kGate);
    ASSERT_NE(add(kStrasse), nullptr);
    model::DeviceData* yard = add(kYard);
    ASSERT_TRUE(gate && yard);
    show();
    search(u"stra");
    EXPECT_EQ(shown(), (std::vector<std::u16string>{u"# In progress:", kStrasse.name, u"# Finished:"}));
    // A camera hidden by the text deletes no row when it goes; its group's header goes with the last one.
    model->removeDevice(yard);
    EXPECT_EQ(shown(), (std::vector<std::u16string>{u"# In progress:", kStrasse.name}));
    model->removeDevice(gate);
    EXPECT_EQ(shown(), (std::vector<std::u16string>{u"# In progress:", kStrasse.name}));
    // A new camera shows even though it does not match, until the text changes again.
    ASSERT_NE(add(kSofia), nullptr);
    EXPECT_EQ(shown(), (std::vector<std::u16string>{u"# In progress:", kStrasse.name, kSofia.name}));
    search(u"stras");
    EXPECT_EQ(shown(), (std::vector<std::u16string>{u"# In progress:", kStrasse.name}));
    // A reload (a new sort order) keeps filtering by the text.
    list->chooseSortOrder(1);
    EXPECT_EQ(shown(), (std::vector<std::u16string>{u"# In progress:", kStrasse.name}));
}

TEST_F(DeviceListTest, TheSortDropDownShowsTheShortTextAndReordersBothGroups) {
    ASSERT_NE(add(kGate), nullptr);
    ASSERT_NE(add(kYard), nullptr);
    ASSERT_NE(add(kStrasse), nullptr);
    ASSERT_NE(add({u"Annex", {0x00, 0x01, 0x00, 0x00, 0x00, 0x01}, "10.0.0.1", true}), nullptr);
    show();
    auto* closed = dynamic_cast<ui::UILabel*>(list->getSortList()->getSelectedItem().get());
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(std::u16string(closed->getText().c_str()), u"A-Z");
    struct Case {
        int order;
        const char16_t* label;
        std::vector<std::u16string> rows;
    };
    const Case cases[] = {
        {1, u"Z-A", {u"# In progress:", kStrasse.name, u"Gate", u"# Finished:", u"Yard", u"Annex"}},
        {0, u"A-Z", {u"# In progress:", u"Gate", kStrasse.name, u"# Finished:", u"Annex", u"Yard"}},
        {3, u"MAC", {u"# In progress:", kStrasse.name, u"Gate", u"# Finished:", u"Annex", u"Yard"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        list->chooseSortOrder(c.order);
        EXPECT_EQ(model->sortOrder(), static_cast<std::uint32_t>(c.order));
        auto* label = dynamic_cast<ui::UILabel*>(list->getSortList()->getSelectedItem().get());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(std::u16string(label->getText().c_str()), c.label);
        EXPECT_EQ(shown(), c.rows);
        // The closed box shows its short text whole ("MAC" was cut to "M..").
        settle();
        (void)label->getTextBounds();
        EXPECT_FALSE(label->isTruncated()) << label->getSize().width << " wide";
    }
}

TEST_F(DeviceListTest, TappingARowSelectsTheCameraAndTheModelsSelectionShows) {
    model::DeviceData* gate = add(kGate);
    model::DeviceData* strasse = add(kStrasse);
    ASSERT_TRUE(gate && strasse);
    show();
    ui::UITableView& table = *list->getTableView();
    ASSERT_EQ(shown().size(), 3u);
    // Header rows take no taps.
    tap(*table.visibleCellForRow(0));
    EXPECT_EQ(model->getSelectedDevice(), nullptr);
    tap(*table.visibleCellForRow(2));
    EXPECT_EQ(model->getSelectedDevice(), strasse);
    EXPECT_EQ(table.indexOfSelectedRow(), 2);
    // The model's selection moves the table's.
    model->selectDevice(gate);
    settle();
    EXPECT_EQ(table.indexOfSelectedRow(), 1);
    model->closeSelectedDevice(false);
    settle();
    EXPECT_EQ(model->getSelectedDevice(), nullptr);
    EXPECT_EQ(table.indexOfSelectedRow(), ui::kInvalidTableIndex);
}

TEST_F(DeviceListTest, RemovingAsksUntilTheQuestionIsSwitchedOff) {
    ASSERT_NE(add(kGate), nullptr);
    ASSERT_NE(add(kStrasse), nullptr);
    ASSERT_NE(add(kSofia), nullptr);
    show();
    list->setEditing(true, false);
    EXPECT_TRUE(list->isEditing());
    EXPECT_EQ(list->editingStyleForRow(0), ui::kTableEditingStyleNone);
    EXPECT_EQ(list->editingStyleForRow(1), ui::kTableEditingStyleDelete);
    // A header row removes nothing and asks nothing.
    list->commitEditingStyle(ui::kTableEditingStyleDelete, 0);
    settle();
    EXPECT_EQ(findButton(*manager->getModalLayer(), u"Remove"), nullptr);

    // Cancel keeps the camera.
    list->commitEditingStyle(ui::kTableEditingStyleDelete, 1);
    settle();
    ui::UIButton* cancel = findButton(*manager->getModalLayer(), u"Cancel");
    ASSERT_NE(cancel, nullptr);
    tap(*cancel);
    EXPECT_EQ(model->activeDevices().size(), 3u);
    EXPECT_EQ(findButton(*manager->getModalLayer(), u"Remove"), nullptr);

    // "Remove" with "Do not show again" ticked removes the camera and keeps the decision.
    list->commitEditingStyle(ui::kTableEditingStyleDelete, 1);
    settle();
    ui::UICheckbox* box = deviceListFindCheckbox(*manager->getModalLayer());
    ASSERT_NE(box, nullptr);
    box->setChecked(true, true);
    ui::UIButton* remove = findButton(*manager->getModalLayer(), u"Remove");
    ASSERT_NE(remove, nullptr);
    tap(*remove);
    EXPECT_EQ(model->activeDevices().size(), 2u);
    EXPECT_EQ(model->findDeviceByMac(kGate.mac, model::DCV_StoredValue), nullptr);
    sys::uuid_t key{};
    sys::parseUUID(&key, DeviceListController::kRemoveQuestionKey);
    EXPECT_TRUE(settings.hasKey(key));
    EXPECT_EQ(shown(), (std::vector<std::u16string>{u"# In progress:", kStrasse.name, kSofia.name}));

    // Later removals happen at once.
    list->commitEditingStyle(ui::kTableEditingStyleDelete, 2);
    settle();
    EXPECT_EQ(findButton(*manager->getModalLayer(), u"Remove"), nullptr);
    EXPECT_EQ(shown(), (std::vector<std::u16string>{u"# In progress:", kStrasse.name}));
}

TEST_F(DeviceListTest, CameraRowsShowStateAndTheSyncIndicatorReachesTheModel) {
    model::DeviceData* gate = add(kGate);
    model::DeviceData* bare = model->createDevice(model::ProjectModel::DK_Active, false);
    model::DeviceData* yard = add(kYard);
    ASSERT_TRUE(gate && bare && yard);
    gate->setSyncState(4);
    gate->setStateFlags(model::SF_SyncAttention, true);
    gate->setReachability(0x4, true);
    yard->setSyncState(2);
    show();
    ui::UITableView& table = *list->getTableView();
    ASSERT_EQ(shown().size(), 5u);
    auto* gateCell = dynamic_cast<DeviceDataCell*>(table.visibleCellForRow(1));
    auto* bareCell = dynamic_cast<DeviceDataCell*>(table.visibleCellForRow(2));
    auto* yardCell = dynamic_cast<DeviceDataCell*>(table.visibleCellForRow(4));
    ASSERT_TRUE(gateCell && bareCell && yardCell);
    EXPECT_EQ(std::u16string(gateCell->getMacLabel()->getText().c_str()), u"00-07-5F-12-AB-CD");
    EXPECT_EQ(std::u16string(bareCell->getNameLabel()->getText().c_str()), u"[no name]");
    EXPECT_EQ(std::u16string(bareCell->getMacLabel()->getText().c_str()), u"Not available");
    // In progress: a stripe; finished: none. Sync state 4 an error glyph, 2 a spinner.
    EXPECT_FALSE(gateCell->getStatusStripe()->isHidden());
    EXPECT_TRUE(yardCell->getStatusStripe()->isHidden());
    EXPECT_EQ(gateCell->getSyncIndicator()->getState(), FileSyncStatusView::kError);
    EXPECT_EQ(yardCell->getSyncIndicator()->getState(), FileSyncStatusView::kBusy);
    EXPECT_TRUE(bareCell->getSyncIndicator()->isHidden());
    // The WLAN glyph sits left of a visible indicator, and the name makes room for both.
    EXPECT_FALSE(gateCell->getWlanGlyph()->isHidden());
    EXPECT_FLOAT_EQ(gateCell->getWlanGlyph()->getPosition().x,
                    gateCell->getSyncIndicator()->getPosition().x - 30);
    EXPECT_FLOAT_EQ(gateCell->getNameLabel()->getSize().width, gateCell->getSize().width - 30 - 64);
    EXPECT_TRUE(bareCell->getWlanGlyph()->isHidden());
    EXPECT_FLOAT_EQ(bareCell->getNameLabel()->getSize().width, bareCell->getSize().width - 30);

    // Tapping the error glyph asks the workspace to show the camera's sync problem.
    tap(*gateCell->getSyncIndicator());
    EXPECT_EQ(host.count(RecordingHost::messageCall(model::HostMessageMode::Dialog,
                                                    model::HostMessageKind::CloudSync)),
              1u);
    // A spinner takes no tap.
    tap(*yardCell->getSyncIndicator());
    EXPECT_EQ(host.count(RecordingHost::messageCall(model::HostMessageMode::Dialog,
                                                    model::HostMessageKind::CloudSync)),
              1u);
}

// The cloud state of a camera that the project loaded changes as the storage reports it for the camera's
// file: the row's indicator follows each change, and the window learns that it has to draw again (it draws
// only then). A loaded camera takes its entry's id after its row was announced under another one: the
// updates posted before must not keep later ones from the list.
TEST_F(DeviceListTest, TheSyncIndicatorOfALoadedCameraFollowsTheCloudState) {
    std::unique_ptr<project::Project> saved = world.saveNewProject({});
    ASSERT_NE(saved, nullptr);
    const project::Device entry = testing_support::fendra::makeCameraEntry(*saved, 4, false, 44);
    ASSERT_TRUE(saved->saveDevice(entry, 1));
    saved->devices.push_back(entry);
    model::ProjectModelEnvironment environment;
    environment.settings = &settings;
    model = std::make_unique<model::ProjectModel>(saved, world.services, &host, nullptr, environment);
    show();
    ui::UITableView& table = *list->getTableView();
    ASSERT_EQ(shown().size(), 2u);
    const project::Project& project = model->getProject();
    ASSERT_TRUE(project.itemSyncStateDelegate && *project.itemSyncStateDelegate);
    const struct {
        std::int32_t state;
        bool shown;
        int indicator;
    } cases[] = {
        {2, true, FileSyncStatusView::kBusy},          {4, true, FileSyncStatusView::kError},
        {3, false, FileSyncStatusView::kSynchronised}, {4, true, FileSyncStatusView::kError},
        {2, true, FileSyncStatusView::kBusy},          {0, false, FileSyncStatusView::kSynchronised}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        (void)renderViewTree(*root, rootSize(), 1);
        ASSERT_FALSE(root->needsDisplay(true));
        (*project.itemSyncStateDelegate)(project.info_.id, entry.id, c.state);
        world.pump();
        EXPECT_TRUE(root->needsDisplay(true) || ui::UIAnimation::manager().needsUpdate());
        settle();
        auto* cell = dynamic_cast<DeviceDataCell*>(table.visibleCellForRow(1));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(!cell->getSyncIndicator()->isHidden(), c.shown);
        EXPECT_EQ(cell->getSyncIndicator()->getState(), c.indicator);
        EXPECT_EQ(cell->getSyncIndicator()->isTappable(), c.indicator == FileSyncStatusView::kError);
        // The name makes room for a shown indicator.
        EXPECT_FLOAT_EQ(cell->getNameLabel()->getSize().width,
                        cell->getSize().width - 30 - (c.shown ? 32 : 0));
    }
}

// A camera row is dimmed until the camera is found, whatever its evaluated connection state; the whole row
// while the camera reboots.
TEST_F(DeviceListTest, ACameraRowIsDimmedUntilTheCameraIsFound) {
    model::DeviceData* gate = add(kGate);
    ASSERT_NE(gate, nullptr);
    // In the project and not read from the camera yet: the evaluated state is above 1 all the same.
    gate->setConnectionState(model::EDeviceConnectionState::CameraNotRead);
    show();
    ui::UITableView& table = *list->getTableView();
    const struct {
        std::uint32_t reachability;
        float content;
    } cases[] = {{0, 0.5f}, {model::RB_Wlan, 1}, {model::RB_NetworkScan, 1}, {model::RB_Voq, 1}, {0, 0.5f}};
    for (const auto& c : cases) {
        gate->setReachability(model::RB_NetworkScan | model::RB_Voq | model::RB_Wlan, false);
        gate->setReachability(c.reachability, true);
        settle();
        auto* cell = dynamic_cast<DeviceDataCell*>(table.visibleCellForRow(1));
        ASSERT_NE(cell, nullptr);
        EXPECT_FLOAT_EQ(cell->getContentView()->getAlpha(), c.content) << "reachability " << c.reachability;
        EXPECT_FLOAT_EQ(cell->getAlpha(), 1.0f);
    }
    gate->markRebooting();
    settle();
    auto* cell = dynamic_cast<DeviceDataCell*>(table.visibleCellForRow(1));
    ASSERT_NE(cell, nullptr);
    EXPECT_FLOAT_EQ(cell->getAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(cell->getContentView()->getAlpha(), 0.5f);
}

// The list in the project workspace: a tapped row opens its camera in the configuration pane.
class DeviceListWorkspaceTest : public testing_support::ManagedViewGoldenTest {
protected:
    UISize rootSize() const override { return {1100, 700}; }
    void TearDown() override {
        testing_support::fendra::unloadWorkspace(workspace, *root);
        ManagedViewGoldenTest::TearDown();
    }
    void settle() {
        world.pump();
        settleAnimations();
        root->updateLayout(false);
    }

    ModelServices world;
    std::shared_ptr<ProjectWorkspaceController> workspace;
};

TEST_F(DeviceListWorkspaceTest, ATappedRowOpensItsCameraInTheConfigurationPane) {
    std::unique_ptr<project::Project> saved = world.saveNewProject({});
    ASSERT_NE(saved, nullptr);
    for (int seed : {4, 9}) {
        project::Device entry = testing_support::fendra::makeCameraEntry(*saved, seed, false, 40 + seed);
        ASSERT_TRUE(saved->saveDevice(entry, 1));
        saved->devices.push_back(entry);
    }
    workspace = std::make_shared<ProjectWorkspaceController>(saved, false, world.services);
    workspace->showInView(*root, nullptr);
    workspace->getView()->setSize(rootSize());
    settle();
    DeviceListController* list = workspace->getDeviceList();
    ASSERT_NE(list, nullptr);
    RootConfigurationController* configuration = workspace->getConfigurationRoot();
    EXPECT_EQ(configuration->getTopViewController(), configuration->noDeviceController().get());
    ui::UITableView& table = *list->getTableView();
    ASSERT_EQ(table.numberOfRows(), 3);
    for (int row : {2, 1}) {
        SCOPED_TRACE(row);
        model::DeviceData* device = list->deviceAtRow(row);
        ASSERT_NE(device, nullptr);
        ui::UITableViewCell* cell = table.visibleCellForRow(row);
        ASSERT_NE(cell, nullptr);
        const math::vec2 origin = cell->convertToWindow({0, 0});
        const auto x = static_cast<std::int16_t>(origin.x + 60);
        const auto y = static_cast<std::int16_t>(origin.y + cell->getSize().height / 2);
        for (const auto phase : {ui::UIPointerPhase::Down, ui::UIPointerPhase::Up}) {
            ui::UIEvent event =
                testing_support::mouseEvent(phase, x, y, x, y, 1000u * static_cast<unsigned>(row));
            ui::UIEventDispatch dispatch(&event);
            manager->handleEvent(dispatch);
        }
        settle();
        EXPECT_EQ(workspace->getModel().getSelectedDevice(), device);
        const std::shared_ptr<ConfigureSingleDeviceController>& screen =
            configuration->singleDeviceController();
        EXPECT_EQ(configuration->getTopViewController(), screen.get());
        ASSERT_NE(screen->dataView(), nullptr);
        ASSERT_NE(screen->dataView()->field(DP_Name), nullptr);
        EXPECT_EQ(std::u16string(screen->dataView()->field(DP_Name)->getText()),
                  std::u16string(device->getCameraName(model::DCV_StoredValue)));
        EXPECT_EQ(table.indexOfSelectedRow(), row);
    }
}

TEST(DeviceListSearch, FoldingIsNeverCut) {
    // Folding that lengthens the text (U+0149 to two characters, U+0130 to i with a combining dot) keeps
    // every byte.
    EXPECT_EQ(deviceListFold(u"\u0149"), "\u02BCn");
    EXPECT_EQ(deviceListFold(u"\u0130X"), "i\u0307x");
    EXPECT_EQ(deviceListFold(u"STRA\u00DFE"), "strasse");
    EXPECT_EQ(deviceListFold(nullptr), "");
    // An unpaired surrogate folds as U+FFFD instead of ending the text.
    EXPECT_EQ(deviceListFold(u"A\xD800"
                             u"B"),
              "a\uFFFDb");
    const std::uint8_t mac[6] = {0, 7, 0x5F, 0x12, 0xAB, 0xCD};
    EXPECT_EQ(deviceListMacText(mac), "00-07-5F-12-AB-CD");
    EXPECT_EQ(deviceListIpv4Text(testing_support::ipv4("192.168.0.255")), "192.168.0.255");
}

struct DeviceListGoldenCase {
    const char* language;
    const char* golden;
};

class DeviceListGoldenTest : public DeviceListTest,
                             public ::testing::WithParamInterface<DeviceListGoldenCase> {};

TEST_P(DeviceListGoldenTest, BothGroupsWithStatesAndASelection) {
    ui::chooseUiLanguage(GetParam().language, false);
    model::DeviceData* gate = add(kGate);
    model::DeviceData* strasse = add(kStrasse);
    ASSERT_NE(add(kSofia), nullptr);
    ASSERT_NE(add(kYard), nullptr);
    ASSERT_NE(model->createDevice(model::ProjectModel::DK_Active, false), nullptr);
    ASSERT_TRUE(gate && strasse);
    gate->setSyncState(4);
    gate->setReachability(0x4, true);
    strasse->setReachability(0x4, true);
    show();
    model->selectDevice(strasse);
    settle();
    expectViewGolden(*root, rootSize(), 1, GetParam().golden);
}

INSTANTIATE_TEST_SUITE_P(Languages, DeviceListGoldenTest,
                         ::testing::Values(DeviceListGoldenCase{"en-US", "device_list_en"},
                                           DeviceListGoldenCase{"xx-XX", "device_list_xx"}));

} // namespace
