#include "support/project_model_fixture.h"

#include "projects/project_text.h"
#include "support/voq_test_support.h"
#include "sys/thread.h"
#include "utils/ip_address.h"
#include "voqplus/network_scanner.h"
#include "voqplus/wire.h"

#include <algorithm>
#include <cstring>

namespace testing_support::fendra {

ModelServices::ModelServices() {
    queue = sys::createTaskQueueManaged(nullptr, 1 << 22, 128, nullptr);
    sys::setMainTaskQueue(queue);
    timed = sys::createTaskQueueTimed(nullptr);
    voqplus::NetworkScanner::configure(voqplus::wire::kDefaultDiscoveryGroup,
                                       testing_support::voq::scanPort(), "127.0.0.1");
    voqplus::NetworkScanner::setScanWindow(1500);
    discovery = cfg::createDeviceDiscoveryManager(nullptr, queue);
    services = storage.services();
    services.mainQueue = queue;
    services.timedQueue = timed;
    services.discovery = discovery;
    store = std::make_unique<ConnectorFileSystem>(storage.services(), project::PST_FileSystem,
                                                  "projects/local/", nullptr);
}

ModelServices::~ModelServices() {
    store.reset();
    cfg::destroyDeviceDiscoveryManager(discovery);
    sys::destroyTaskQueueTimed(timed);
    sys::setMainTaskQueue(nullptr);
    sys::destroyTaskQueueManaged(queue);
}

bool ModelServices::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        queue->execute(-1);
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        sys::sleep(1); // answers come from the client library's threads
    }
}

std::unique_ptr<project::Project> ModelServices::saveNewProject(std::vector<project::Device> devices,
                                                                std::int32_t type) {
    auto record = std::make_unique<project::Project>(type);
    project::copyText(record->password, "model-tests");
    project::copyText(record->info_.label, u"Model site");
    record->keyFileOutdated = 1;
    for (project::Device& device : devices) {
        device.projectId = record->info_.id;
    }
    record->devices = std::move(devices);
    if (store->saveProject(*record) != 0 || !record->saveAllDevices()) {
        return nullptr;
    }
    return record;
}

std::unique_ptr<project::Project> ModelServices::reopen(const project::Project& project) {
    return store->loadProject(project.info_, project.type, "model-tests", nullptr);
}

void RecordingHost::connectToAccessPoint(std::uint32_t, const model::AccessPointRecord& record,
                                         std::uint32_t) {
    calls.push_back({"join", record.networkName, 0});
}

void RecordingHost::openImageSettings(const model::CameraAddress& address,
                                      const model::ImageSettingsOptions& options) {
    calls.push_back(
        {"image", std::u16string(address.host.begin(), address.host.end()), static_cast<int>(options.line)});
}

void RecordingHost::askLoginPassword(model::TextCompletion completion) {
    calls.push_back({"login", {}, 0});
    loginCompletion = std::move(completion);
}

void RecordingHost::askTurnOffWlan(model::DeviceData*, model::AnswerCompletion completion) {
    calls.push_back({"wlan", {}, 0});
    wlanCompletion = std::move(completion);
}

std::string RecordingHost::messageCall(model::HostMessageMode mode, model::HostMessageKind kind) {
    return "message" + std::to_string(static_cast<std::uint32_t>(mode)) + "." +
           std::to_string(static_cast<std::uint32_t>(kind));
}

void RecordingHost::showMessage(model::HostMessageMode mode, model::HostMessageKind kind,
                                const char16_t* text, std::int32_t value, const project::Device*,
                                model::AnswerCompletion completion) {
    calls.push_back(
        {messageCall(mode, kind), text != nullptr ? std::u16string(text) : std::u16string(), value});
    if (completion) {
        messageCompletion = std::move(completion);
    }
}

void RecordingHost::showFileConflict(const project::Device&, const project::Device&,
                                     model::AnswerCompletion completion) {
    calls.push_back({"conflict", {}, 0});
    conflictCompletion = std::move(completion);
}

void RecordingHost::showHint(model::HintKind kind, std::function<void()> doNotShowAgain,
                             std::function<void()> confirm) {
    calls.push_back({"hint", {}, static_cast<int>(kind)});
    hintDoNotShowAgain = std::move(doNotShowAgain);
    hintConfirm = std::move(confirm);
}

std::size_t RecordingHost::count(const std::string& what) const {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const HostCall& c) { return c.what == what; }));
}

std::size_t RecordingDevicesDelegate::count(const std::string& prefix) const {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const std::string& e) {
        return e.compare(0, prefix.size(), prefix) == 0;
    }));
}

std::string RecordingDevicesDelegate::describe(const char* what, model::IndexPath p) {
    return std::string(what) + " " + std::to_string(p.section) + "." + std::to_string(p.row);
}

bool MemorySettings::hasKey(const sys::uuid_t& key) const {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

project::Device makeCameraEntry(const project::Project& owner, int seed, bool completed, int host) {
    project::Device d = makeDevice(owner, seed);
    d.commissioningState = completed ? 1 : 0;
    const std::string address = testing_support::voq::loopbackAddress(host);
    std::uint8_t bytes[4] = {};
    net::parseIPv4Address(address.c_str(), bytes, net::kIPv4HostAddress);
    std::memcpy(&d.ipAddress, bytes, 4);
    const std::uint8_t mask[4] = {255, 255, 255, 0};
    std::memcpy(&d.subnetMask, mask, 4);
    // Distinct MACs beyond 256 cameras.
    d.macAddress[0] = 0x02;
    d.macAddress[4] = static_cast<std::uint8_t>(seed >> 8);
    d.macAddress[5] = static_cast<std::uint8_t>(seed);
    return d;
}

} // namespace testing_support::fendra
