// The routes by which cameras come into an open project, over a real project model: the menu of the ways
// to add cameras with its room checks and messages, the rules that create the cameras (batches, selection,
// duplicates, the second list of an import), the address search against a simulated camera and an address
// where none answers, and the network-scan step picking simulated cameras found by a real scan.

#include "devicemanagement/adding/add_devices_start_controller.h"
#include "devicemanagement/adding/adding_screens.h"
#include "devicemanagement/adding/device_adding.h"
#include "devicemanagement/adding/scan_network_controller.h"
#include "devicemanagement/adding/search_ip_address_controller.h"

#include "camsim/camera.h"
#include "model/device_data.h"
#include "model/device_status.h"
#include "notificationsmanager/notifications_manager.h"
#include "siteselection/network_scan_data_provider.h"
#include "siteselection/network_scan_view_controller.h"
#include "support/model_fixture.h"
#include "support/project_model_fixture.h"
#include "support/view_manager_fixture.h"
#include "support/voq_test_support.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"
#include "voqplus/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace testing_support::fendra;
using devicemanagement::AddDevicesStartController;
using Entry = AddDevicesStartController::Entry;

model::NetworkScanItem addingTestItem(int seed) {
    model::NetworkScanItem item;
    const std::uint8_t mac[6] = {
        0x00, 0x07, 0x5F, 0x10, static_cast<std::uint8_t>(seed >> 8), static_cast<std::uint8_t>(seed)};
    std::memcpy(item.mac, mac, sizeof mac);
    const std::uint8_t address[4] = {10, 0, static_cast<std::uint8_t>(seed >> 8),
                                     static_cast<std::uint8_t>(seed)};
    std::memcpy(&item.ipAddress, address, sizeof address);
    return item;
}

// The workspace as the menu meets it: which screen was asked for, with the completion it was handed.
class MenuHost : public RecordingHost {
public:
    void scanQrCode(std::int32_t mode, model::ScanCompletion completion, bool) override {
        calls.push_back({"qr", {}, mode});
        scan = std::move(completion);
    }
    void scanNetwork(std::int32_t mode, std::int32_t option, model::ScanCompletion completion) override {
        calls.push_back({"scan", {}, mode * 10 + option});
        scan = std::move(completion);
    }
    void importDeviceList(std::function<void(std::int32_t, std::int32_t, std::int32_t)> completion) override {
        calls.push_back({"import", {}, 0});
        imported = std::move(completion);
    }
    void searchByIpAddress(std::int32_t mode, model::DeviceCompletion completion,
                           const char16_t* preset) override {
        calls.push_back({"ip", preset != nullptr ? preset : u"", mode});
        found = std::move(completion);
    }

    model::ScanCompletion scan;
    model::DeviceCompletion found;
    std::function<void(std::int32_t, std::int32_t, std::int32_t)> imported;
};

class AddingRoutesTest : public testing_support::ViewManagerFixture {
protected:
    void TearDown() override {
        menu.reset();
        if (model) {
            model->setDevicesDelegate(nullptr);
        }
        model.reset();
        ViewManagerFixture::TearDown();
    }
    void open(std::int32_t type, int cameras = 0) {
        auto record = std::make_unique<project::Project>(type);
        model = std::make_unique<model::ProjectModel>(record, env.services, &host, nullptr,
                                                      model::ProjectModelEnvironment{});
        model->setDevicesDelegate(&list);
        for (int i = 0; i < cameras; ++i) {
            ASSERT_NE(model->createDevice(model::ProjectModel::DK_Active, false), nullptr);
        }
        list.events.clear();
        AddDevicesStartController::Context context;
        context.notifications = &notifications;
        context.notify = [this](const char16_t* text) { messages.push_back(text); };
        context.entryChosen = [this] { ++chosen; };
        menu = std::make_shared<AddDevicesStartController>(host, *model, context);
        menu->getView();
    }

    ModelServices env;
    MenuHost host;
    RecordingDevicesDelegate list;
    NotificationsManager notifications;
    std::unique_ptr<model::ProjectModel> model;
    std::shared_ptr<AddDevicesStartController> menu;
    std::vector<std::u16string> messages;
    int chosen = 0;
};

TEST_F(AddingRoutesTest, TheMenuOffersTheEntriesOfTheProjectKindAndChecksTheRoomFirst) {
    struct Case {
        std::int32_t type;
        int cameras;
        ui::TextId title;
        bool fileAndManual;
        // The network scan's mode (1: several cameras) and option (1: regular project), or -1 when the
        // project is full and only the message shows.
        std::int32_t scanCall;
    };
    const Case cases[] = {
        {project::Project::kOrdinary, 0, ui::TextId::ChooseHowAddCamerasProject, true, 11},
        {project::Project::kOrdinary, 499, ui::TextId::ChooseHowAddCamerasProject, true, 1},
        {project::Project::kOrdinary, 500, ui::TextId::ChooseHowAddCamerasProject, true, -1},
        {project::Project::kAuxiliary, 0, ui::TextId::ChooseHowToConnectToYourCamera, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", cameras " << c.cameras);
        host.calls.clear();
        messages.clear();
        open(c.type, c.cameras);
        EXPECT_EQ(std::u16string(menu->titleLabel()->getText().c_str()),
                  std::u16string(ui::localized(c.title)));
        EXPECT_EQ(menu->entryButton(Entry::ImportFile) != nullptr, c.fileAndManual);
        EXPECT_EQ(menu->entryButton(Entry::AddManually) != nullptr, c.fileAndManual);
        ASSERT_NE(menu->entryButton(Entry::ScanNetwork), nullptr);
        menu->choose(Entry::ScanNetwork);
        menu->choose(Entry::EnterIpAddress);
        if (c.scanCall < 0) {
            EXPECT_TRUE(host.calls.empty());
            EXPECT_EQ(messages,
                      (std::vector<std::u16string>(
                          2, std::u16string(ui::localized(ui::TextId::MaximumNumberCamerasReachedAdd)))));
            continue;
        }
        ASSERT_EQ(host.calls.size(), 2u);
        EXPECT_EQ(host.calls[0].what, "scan");
        EXPECT_EQ(host.calls[0].value, c.scanCall);
        EXPECT_EQ(host.calls[1].what, "ip");
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(AddingRoutesTest, ScannedCamerasGoInBatchesAndTheFirstOfALargeBatchIsSelected) {
    for (const std::size_t count : {std::size_t{10}, std::size_t{11}}) {
        SCOPED_TRACE(count);
        open(project::Project::kOrdinary);
        std::vector<model::NetworkScanItem> items;
        for (std::size_t i = 0; i < count; ++i) {
            items.push_back(addingTestItem(static_cast<int>(i) + 1));
        }
        const devicemanagement::AddingOutcome outcome =
            devicemanagement::addScannedCameras(*model, items, false);
        EXPECT_EQ(outcome.added, count);
        EXPECT_EQ(model->activeDevices().size(), count);
        const bool batched = count > devicemanagement::kAddingBatchThreshold;
        EXPECT_EQ(list.count("reload"), batched ? 1u : 0u);
        EXPECT_EQ(list.count("insert"), batched ? 0u : count);
        model::DeviceData* selected = model->getSelectedDevice();
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected,
                  batched ? model->activeDevices().front().get() : model->activeDevices().back().get());
        // The MAC address the scan reported is the camera's in every layer.
        EXPECT_EQ(std::memcmp(selected->getMacAddress(model::DCV_StoredValue),
                              selected->getMacAddress(model::DCV_RetrievedValue), 6),
                  0);
        EXPECT_EQ(devicemanagement::addingResultMessage(outcome), std::nullopt);
    }
}

TEST_F(AddingRoutesTest, CamerasNotAddedAreReportedByTheMessageThatFits) {
    open(project::Project::kOrdinary);
    ASSERT_EQ(devicemanagement::addScannedCameras(*model, {addingTestItem(1)}, false).added, 1u);
    struct Case {
        std::vector<model::NetworkScanItem> items;
        std::optional<ui::TextId> message;
    };
    const Case cases[] = {
        {{addingTestItem(1)}, ui::TextId::CameraAlreadyProjectNotAdded},
        {{addingTestItem(1), addingTestItem(2)}, ui::TextId::NotCamerasWereAddedProject},
        {{addingTestItem(3)}, std::nullopt},
    };
    for (const Case& c : cases) {
        const devicemanagement::AddingOutcome outcome =
            devicemanagement::addScannedCameras(*model, c.items, false);
        EXPECT_EQ(devicemanagement::addingResultMessage(outcome), c.message);
    }
    EXPECT_EQ(model->activeDevices().size(), 3u);

    // Through the menu: a scanned camera that no scan knows any more is one that was not added.
    menu->choose(Entry::ScanNetwork);
    ASSERT_TRUE(host.scan);
    EXPECT_EQ(host.scan({u"00-07-5F-99-99-99"}), 0);
    EXPECT_EQ(messages, std::vector<std::u16string>{
                            std::u16string(ui::localized(ui::TextId::TheCameraWasNotAddedToTheProject))});
    // A QR text without a MAC address counts as not added in a regular project only.
    messages.clear();
    menu->choose(Entry::ScanQrCode);
    ASSERT_TRUE(host.scan);
    EXPECT_EQ(host.scan({u"no label here"}), 0);
    EXPECT_EQ(messages, std::vector<std::u16string>{
                            std::u16string(ui::localized(ui::TextId::TheCameraWasNotAddedToTheProject))});
    // An import that skipped a camera already in the project.
    messages.clear();
    menu->choose(Entry::ImportFile);
    ASSERT_TRUE(host.imported);
    host.imported(2, 1, 0);
    EXPECT_EQ(messages, std::vector<std::u16string>{
                            std::u16string(ui::localized(ui::TextId::NotCamerasWereAddedProject))});

    open(project::Project::kAuxiliary);
    messages.clear();
    menu->choose(Entry::ScanQrCode);
    ASSERT_TRUE(host.scan);
    EXPECT_EQ(host.scan({u"no label here"}), 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(AddingRoutesTest, ImportedRowsKeepTheirListTheirIdentityAndSkipDuplicates) {
    open(project::Project::kOrdinary);
    std::vector<devicemanagement::CsvDeviceEntry> rows(3);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const model::NetworkScanItem item = addingTestItem(static_cast<int>(i) + 40);
        std::memcpy(rows[i].configuration.macAddress, item.mac, 6);
        rows[i].configuration.setFlags = model::ID;
        std::memcpy(rows[i].serialNumber, u"404", sizeof(u"404"));
    }
    rows[1].secondList = 1;
    rows[1].firmwareVersion = 0x06280050;
    rows[2].configuration = rows[0].configuration;
    const devicemanagement::AddingOutcome outcome = devicemanagement::addImportedCameras(*model, rows);
    EXPECT_EQ(outcome.added, 2u);
    EXPECT_EQ(outcome.duplicates, 1u);
    ASSERT_EQ(model->activeDevices().size(), 1u);
    ASSERT_EQ(model->completedDevices().size(), 1u);
    EXPECT_EQ(model->completedDevices().front()->getFirmwareVersion(), 0x06280050u);
    EXPECT_EQ(model->activeDevices().front()->getSerialNumber(), u"404");
    EXPECT_EQ(devicemanagement::addingResultMessage(outcome), ui::TextId::NotCamerasWereAddedProject);
}

TEST_F(AddingRoutesTest, AnAddressNotificationOpensTheAddressSearchWithThatAddress) {
    open(project::Project::kOrdinary);
    std::uint8_t address[4] = {192, 168, 7, 21};
    notifications.postNotification(NID_AddCameraByAddress, address);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].what, "ip");
    EXPECT_EQ(host.calls[0].text, u"192.168.7.21");
    // A menu that is gone hears nothing.
    menu.reset();
    notifications.postNotification(NID_AddCameraByAddress, address);
    EXPECT_EQ(host.calls.size(), 1u);
}

// ---- the address search

class AddressSearchTest : public AddingRoutesTest {
protected:
    void present(std::uint32_t options, const char16_t* preset = nullptr) {
        search = std::make_shared<devicemanagement::SearchIPAddressController>(*model, options, preset);
        search->completion = [this](model::DeviceData* device, bool import) {
            foundDevice = device;
            imported = import;
            ++completions;
        };
        dialog = std::make_shared<ModalWorkflowBaseDialog>(search, 3, 1);
        dialog->getView()->setSize({800, 800});
        content->addChild(dialog->getView());
        dialog->setAppearanceState(ui::AS_DidAppear, nullptr, nullptr);
    }
    ui::UIButton& connect() { return *dialog->getBarButton(2); }

    static std::u16string addressText(const camsim::Camera& camera) {
        const std::string address = camera.address();
        return std::u16string(address.begin(), address.end());
    }
    bool waitForTheSearch() {
        using State = devicemanagement::SearchIPAddressController::State;
        return env.pumpUntil([&] { return completions > 0 || search->state() == State::NotFound; },
                             kAddressSearchDeadline);
    }
    // The camera answers over its control protocol and has shown its MAC.
    bool waitUntilReached(const model::DeviceData& device, const camsim::Camera& camera) {
        return env.pumpUntil(
            [&] {
                return (device.getReachability() & model::RB_Voq) != 0 &&
                       std::memcmp(device.getMacAddress(model::DCV_RetrievedValue), camera.mac().data(), 6) ==
                           0;
            },
            kAddressSearchDeadline);
    }

    static constexpr std::chrono::milliseconds kAddressSearchDeadline{120000};
    std::shared_ptr<devicemanagement::SearchIPAddressController> search;
    std::shared_ptr<ModalWorkflowBaseDialog> dialog;
    model::DeviceData* foundDevice = nullptr;
    bool imported = false;
    int completions = 0;
};

TEST_F(AddressSearchTest, OnlyAValidHostAddressEnablesConnectAndEnterStartsIt) {
    open(project::Project::kOrdinary);
    present(devicemanagement::SearchIPAddressController::kOfferSettingsImport);
    using State = devicemanagement::SearchIPAddressController::State;
    EXPECT_EQ(search->state(), State::Invalid);
    EXPECT_NE(search->importCheckbox(), nullptr);
    const struct {
        const char16_t* text;
        State state;
    } cases[] = {
        {u"192.168.0.10", State::Valid}, {u"192.168.0.256", State::Invalid},
        {u"0.0.0.0", State::Invalid},    {u"255.255.255.255", State::Invalid},
        {u"10.1.2", State::Invalid},     {u"", State::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        search->addressField()->setText(c.text, true);
        EXPECT_EQ(search->state(), c.state);
        EXPECT_EQ(connect().isEnabled(), c.state == State::Valid);
        EXPECT_FLOAT_EQ(connect().getAlpha(), c.state == State::Valid ? 1.0f : 0.6f);
        EXPECT_EQ(std::u16string(connect().getText().c_str()),
                  std::u16string(ui::localized(ui::TextId::ConnectSearchIp)));
    }
    // Enter with an invalid address is not taken.
    ui::UIEvent enter{};
    EXPECT_FALSE(search->addressField()->shouldReturn(*search->addressField(), enter, false));
    EXPECT_EQ(search->state(), State::Invalid);

    // A preset opens in the valid state; without the option there is no checkbox.
    present(0, u"127.0.0.9");
    EXPECT_EQ(search->state(), State::Valid);
    EXPECT_EQ(search->importCheckbox(), nullptr);
    EXPECT_TRUE(search->addressField()->shouldReturn(*search->addressField(), enter, false));
    EXPECT_EQ(search->state(), State::Searching);
    EXPECT_FALSE(connect().isEnabled());
    EXPECT_NE(model->standaloneDevice(), nullptr);
}

TEST_F(AddressSearchTest, AnAnsweringCameraEndsTheSearchAndIsTakenIntoTheProjectOnce) {
    open(project::Project::kOrdinary);
    present(devicemanagement::SearchIPAddressController::kOfferSettingsImport, u"127.0.0.9");
    search->importCheckbox()->setChecked(true, true);
    search->startSearch();
    model::DeviceData* provisional = model->standaloneDevice();
    ASSERT_NE(provisional, nullptr);
    EXPECT_TRUE(model->activeDevices().empty());
    // What the model's check leaves on a camera that answered: its identity read, the protocol reachable.
    const model::NetworkScanItem camera = addingTestItem(61);
    provisional->setMacAddress(camera.mac, model::DCV_RetrievedValue, 1, false);
    provisional->setReachability(model::RB_Voq, true);
    search->onDeviceStatus(*provisional);
    ASSERT_EQ(completions, 1);
    ASSERT_EQ(foundDevice, provisional);
    EXPECT_TRUE(imported);
    EXPECT_EQ(devicemanagement::adoptFoundCamera(*model, *foundDevice, imported), 0);
    ASSERT_EQ(model->activeDevices().size(), 1u);
    model::DeviceData& added = *model->activeDevices().front();
    EXPECT_EQ(std::memcmp(added.getMacAddress(model::DCV_StoredValue), camera.mac, 6), 0);
    EXPECT_TRUE(added.hasStateFlags(model::SF_TakeSettingsFromCamera));
    EXPECT_EQ(model->getSelectedDevice(), &added);
    // The same camera found again is already in the project.
    EXPECT_EQ(devicemanagement::adoptFoundCamera(*model, *foundDevice, false), 1);
    EXPECT_EQ(model->activeDevices().size(), 1u);
}

TEST_F(AddressSearchTest, ASimulatedCameraIsFoundAndReachedOnceItsCertificateIsAccepted) {
    // A camera out of its box (no service password yet), as cameras are when first added.
    camsim::CameraOptions options = testing_support::cameraOptions(67);
    options.servicePassword.clear();
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    open(project::Project::kOrdinary);
    present(0, addressText(*camera).c_str());
    search->startSearch();
    ASSERT_TRUE(waitForTheSearch());
    ASSERT_EQ(completions, 1);
    ASSERT_EQ(foundDevice, model->standaloneDevice());
    // The search ends as soon as the camera's own certificate waits for the user, while the model's check
    // still waits with it (not when the check gives up on it).
    EXPECT_TRUE(foundDevice->hasStateFlags(model::SF_CertificatePending));
    EXPECT_NE(foundDevice->getRunningWorkflows() & model::RW_CheckReachability, 0u);

    // Taken into the project, the camera asks about its certificate from the list; accepting it there
    // reaches the camera and reads its identity.
    ASSERT_EQ(devicemanagement::adoptFoundCamera(*model, *foundDevice, imported), 0);
    ASSERT_EQ(model->activeDevices().size(), 1u);
    model::DeviceData* added = model->activeDevices().front().get();
    ASSERT_TRUE(added->hasStateFlags(model::SF_CertificatePending));
    model->handleAction(added, model::kStatusAcceptCertificate);
    ASSERT_TRUE(waitUntilReached(*added, *camera));
    EXPECT_FALSE(added->hasStateFlags(model::SF_CertificatePending));
    // The MAC address read is the camera's identity now: it no longer asks for one.
    EXPECT_EQ(std::memcmp(added->getMacAddress(model::DCV_StoredValue), camera->mac().data(), 6), 0);
    EXPECT_EQ(std::memcmp(added->getMacAddress(model::DCV_WorkingValue), camera->mac().data(), 6), 0);
    EXPECT_FALSE(added->hasStateFlags(model::SF_IdentityFromCamera));
    EXPECT_TRUE(env.pumpUntil([&] { return added->getStatus().first != model::kStatusMacAddressRequired; },
                              kAddressSearchDeadline));
    EXPECT_EQ(model->findDeviceByMac(camera->mac().data(), model::DCV_StoredValue), added);
}

TEST_F(AddressSearchTest, ACameraTypedByAddressThatTheProjectHoldsAlreadyLeavesOnlyTheFirstRow) {
    camsim::CameraOptions options = testing_support::cameraOptions(70);
    options.servicePassword.clear();
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    std::vector<std::u16string> notices;
    env.services.showNotice = [&](const char16_t* text, float, std::int32_t) { notices.push_back(text); };
    open(project::Project::kOrdinary);
    // The project knows the camera by its MAC address only, from an earlier scan or label.
    model::DeviceData* first = model->addDeviceWithMac(camera->mac().data(), model::DCV_StoredValue, true);
    ASSERT_NE(first, nullptr);
    present(0, addressText(*camera).c_str());
    search->startSearch();
    ASSERT_TRUE(waitForTheSearch());
    ASSERT_EQ(completions, 1);
    ASSERT_EQ(devicemanagement::adoptFoundCamera(*model, *foundDevice, imported), 0);
    ASSERT_EQ(model->activeDevices().size(), 2u);
    model::DeviceData* added = model->getSelectedDevice();
    ASSERT_NE(added, first);
    model->handleAction(added, model::kStatusAcceptCertificate);
    // Once its MAC address shows that both rows are the same camera, the row typed by address goes and
    // the first one is selected in its place.
    ASSERT_TRUE(env.pumpUntil([&] { return model->activeDevices().size() == 1; }, kAddressSearchDeadline));
    EXPECT_EQ(model->activeDevices().front().get(), first);
    EXPECT_EQ(model->getSelectedDevice(), first);
    const std::u16string already = std::u16string(ui::localized(ui::TextId::CameraAlreadyProjectNotAdded));
    EXPECT_NE(std::find(notices.begin(), notices.end(), already), notices.end());
}

TEST_F(AddressSearchTest, ACertificateAcceptedAfterItsConnectionEndedIsTakenOnTheNextOne) {
    camsim::CameraOptions options = testing_support::cameraOptions(68);
    options.servicePassword.clear();
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    open(project::Project::kOrdinary);
    present(0, addressText(*camera).c_str());
    search->startSearch();
    ASSERT_TRUE(waitForTheSearch());
    ASSERT_EQ(completions, 1);
    ASSERT_TRUE(foundDevice->hasStateFlags(model::SF_CertificatePending));
    // The connection that showed the certificate is gone before the user decides (as when the check
    // times out): the decision still holds for the same certificate shown again.
    const std::string url = "https://" + camera->address() + ":" + std::to_string(options.voqPort);
    voqplus::VoqClient(url.c_str(), 0, 0).disconnect();
    ASSERT_TRUE(
        env.pumpUntil([&] { return (foundDevice->getRunningWorkflows() & model::RW_CheckReachability) == 0; },
                      kAddressSearchDeadline));
    model->handleAction(foundDevice, model::kStatusAcceptCertificate);
    ASSERT_TRUE(waitUntilReached(*foundDevice, *camera));
    EXPECT_FALSE(foundDevice->hasStateFlags(model::SF_CertificatePending));
}

TEST_F(AddressSearchTest, NoCameraAtTheAddressOffersRetryAndAClosedStepHearsNothingMore) {
    open(project::Project::kOrdinary);
    const std::string nobody = testing_support::voq::loopbackAddress(62);
    present(0, std::u16string(nobody.begin(), nobody.end()).c_str());
    search->startSearch();
    using State = devicemanagement::SearchIPAddressController::State;
    ASSERT_TRUE(
        env.pumpUntil([&] { return search->state() == State::NotFound; }, std::chrono::milliseconds(180000)));
    EXPECT_EQ(std::u16string(connect().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::RetrySearchIp)));
    EXPECT_TRUE(connect().isEnabled());
    // Retry searches again; the step is closed while the model still checks: its reports go nowhere.
    search->startSearch();
    EXPECT_EQ(search->state(), State::Searching);
    model::DeviceData* provisional = model->standaloneDevice();
    ASSERT_NE(provisional, nullptr);
    dialog->getView()->removeFromParent(false);
    dialog.reset();
    search.reset();
    ASSERT_TRUE(env.pumpUntil(
        [&] {
            return provisional->getConnectionState() > model::EDeviceConnectionState::Attached &&
                   !provisional->hasStateFlags(model::SF_Checking);
        },
        std::chrono::milliseconds(180000)));
    EXPECT_EQ(completions, 0);
}

// ---- the network-scan step

TEST_F(AddressSearchTest, TheScanStepHandsOverTheCamerasTheUserPicks) {
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    for (int host = 63; host <= 64; ++host) {
        cameras.push_back(testing_support::voq::startCamera(testing_support::voq::cameraOptions(host)));
        ASSERT_NE(cameras.back(), nullptr);
    }
    open(project::Project::kOrdinary);
    for (const bool multiple : {true, false}) {
        SCOPED_TRACE(multiple);
        auto step = std::make_shared<devicemanagement::ScanNetworkController>(env.services, *model);
        step->setMultiSelect(multiple);
        step->setOfferSettingsImport(true);
        std::vector<std::u16string> handed;
        bool importSettings = false;
        step->completion = [&](const devicemanagement::ScanNetworkController::Items& items, bool import) {
            for (const auto& item : items) {
                handed.push_back(siteselection::networkScanMacText(item->device.mac));
            }
            importSettings = import;
        };
        auto frame = std::make_shared<ModalWorkflowBaseDialog>(step, 3, 0);
        frame->getView()->setSize({800, 800});
        content->addChild(frame->getView());
        frame->setAppearanceState(ui::AS_DidAppear, nullptr, nullptr);
        siteselection::NetworkScanDataProvider& rows = *step->scanList()->dataProvider();
        ASSERT_TRUE(env.pumpUntil([&] { return rows.visibleRows().size() >= cameras.size(); },
                                  std::chrono::milliseconds(180000)));
        ui::UIButton& add = *frame->getBarButton(2);
        EXPECT_EQ(add.isHidden(), !multiple);
        EXPECT_EQ(step->selectAllButton() != nullptr, multiple);
        ASSERT_NE(step->importCheckbox(), nullptr);
        step->importCheckbox()->setChecked(true, true);
        if (multiple) {
            EXPECT_FALSE(add.isEnabled());
            rows.didSelectRow(0);
            EXPECT_TRUE(add.isEnabled());
            EXPECT_FLOAT_EQ(add.getAlpha(), 1.0f);
            rows.didDeselectRow(0);
            EXPECT_FALSE(add.isEnabled());
            EXPECT_FLOAT_EQ(add.getAlpha(), 0.4f);
            step->selectAllButton()->onClicked(step->selectAllButton(), ui::UIEvent{});
            EXPECT_TRUE(handed.empty());
            add.onClicked(&add, ui::UIEvent{});
            EXPECT_EQ(handed.size(), rows.visibleRows().size());
        } else {
            rows.didSelectRow(0);
            EXPECT_EQ(handed.size(), 1u);
        }
        EXPECT_TRUE(importSettings);
        frame->getView()->removeFromParent(false);
    }
}

TEST_F(AddingRoutesTest, AScannedLabelAddsItsCameraOnceWithItsWlanPassphrase) {
    const std::u16string label = u"MAC:00075FABCD01 SN:123456789012345678 WLAN:12345678901234567890";
    const std::uint8_t mac[6] = {0x00, 0x07, 0x5F, 0xAB, 0xCD, 0x01};
    open(project::Project::kOrdinary, 3);
    menu->choose(Entry::ScanQrCode);
    ASSERT_TRUE(host.scan);
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back().what, "qr");
    EXPECT_EQ(host.calls.back().value, 497) << "the scan learns the room left";
    EXPECT_EQ(host.scan({label}), 0);
    model::DeviceData* camera = model->findDeviceByMac(mac, model::DCV_StoredValue);
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->getWlanPassphrase(), "12345678901234567890");
    EXPECT_EQ(model->getSelectedDevice(), camera);
    EXPECT_FALSE(camera->hasStateFlags(model::SF_TakeSettingsFromCamera));
    EXPECT_TRUE(messages.empty());

    // Scanned again: identified as the camera in the project (the workspace names it), not added twice.
    menu->choose(Entry::ScanQrCode);
    EXPECT_EQ(host.scan({label}), 1);
    EXPECT_EQ(messages, std::vector<std::u16string>{
                            std::u16string(ui::localized(ui::TextId::CameraAlreadyProjectNotAdded))});
    EXPECT_EQ(model->activeDevices().size(), 4u);

    // A single-camera project takes the camera's own settings.
    open(project::Project::kAuxiliary);
    menu->choose(Entry::ScanQrCode);
    ASSERT_TRUE(host.scan);
    EXPECT_EQ(host.scan({label}), 0);
    camera = model->findDeviceByMac(mac, model::DCV_StoredValue);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->hasStateFlags(model::SF_TakeSettingsFromCamera));
}

} // namespace
