// The device action dispatcher, finishing and re-opening cameras, removing them, joining a camera's own
// WLAN, the WLAN switch-off question and the snapshot bookkeeping.

#include "model/project_model.h"

#include "export/local_time_snapshot.h"
#include "model/device_status.h"
#include "projects/project_text.h"
#include "utils/ip_address.h"
#include "utils/profiler.h"
#include "utils/string.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace model {
namespace {

constexpr char kActionsWlanHintKey[] = "0B6FD1B4-40A1-8F2A-D68B15729C60";
constexpr char kActionsReopenHintKey[] = "2D8724DF-BC1E-48A1-B23C-D6958DA2700A";

// Seconds from 1970-01-01 to 2000-01-01.
constexpr int64_t kActionsEpoch2000 = 946684800;

sys::uuid_t actionsHintKey(const char* text) {
    sys::uuid_t key{};
    sys::parseUUID(&key, text);
    return key;
}

} // namespace

AnswerCompletion ProjectModel::bindCompletion(CompletionSlot slot, std::function<void(int32_t)> body) {
    CompletionSlots& slots = *completions_;
    const uint32_t generation = ++slots.generation[slot];
    slots.bodies[slot] = std::move(body);
    std::weak_ptr<CompletionSlots> weak = completions_;
    return [weak, slot, generation](int32_t answer) {
        const std::shared_ptr<CompletionSlots> owner = weak.lock();
        if (owner == nullptr || owner->generation[slot] != generation) {
            return;
        }
        // One answer per request: the slot is spent before the body runs, so a body may ask again.
        ++owner->generation[slot];
        std::function<void(int32_t)> run = std::move(owner->bodies[slot]);
        owner->bodies[slot] = nullptr;
        if (run) {
            run(answer);
        }
    };
}

void ProjectModel::handleAction(DeviceData* device, uint32_t action, const int32_t* parameter) {
    KV_PROFILE_ZONE("model::ProjectModel::handleAction");
    const sys::uuid_t id = device != nullptr ? device->id() : sys::uuid_t{};
    switch (action) {
    case kStatusAcceptCertificate:
        if (device != nullptr) {
            connections_->acceptPendingCertificate(device);
        }
        break;
    case kStatusAuthenticate: {
        if (host_ == nullptr || device == nullptr) {
            break;
        }
        auto text = std::make_shared<std::string>();
        const AnswerCompletion done = bindCompletion(CS_LoginPassword, [this, id, text](int32_t) {
            if (DeviceData* target = findDeviceById(id)) {
                char password[44];
                std::snprintf(password, sizeof password, "%s", text->c_str());
                target->setLoginPassword(password, false);
            }
        });
        host_->askLoginPassword([done, text](const char* entered) {
            *text = entered != nullptr ? entered : "";
            done(0);
        });
        break;
    }
    case kStatusFinishSetup:
        if (device == nullptr) {
            break;
        }
        if (device->isWlanActive()) {
            askTurnOffWlan(device);
        } else {
            connections_->sealDevice(device);
            finishDevice(device);
        }
        break;
    case kStatusFinalReview:
        if (device != nullptr) {
            finishDevice(device);
        }
        break;
    case kStatusConnectWlan:
        connectToCameraAccessPoint(device);
        break;
    case kStatusTryWlan:
        showHintThen(
            HintKind::WlanConnection, actionsHintKey(kActionsWlanHintKey),
            [id](ProjectModel& model) { model.connectToCameraAccessPoint(model.findDeviceById(id)); });
        break;
    case kStatusDisconnectWlan:
        if (host_ != nullptr) {
            host_->disconnectWlan(0, 0, parameter != nullptr ? *parameter : 0);
        }
        break;
    case kStatusOpenImageSettings: {
        if (device == nullptr || host_ == nullptr) {
            break;
        }
        const uint32_t address = device->getConnectionAddress();
        if (!DeviceData::isAddressValid(address)) {
            break;
        }
        uint8_t bytes[4];
        std::memcpy(bytes, &address, 4);
        char text[16];
        net::ipv4ToString(bytes, text, sizeof text);
        CameraAddress target;
        target.host = text;
        target.user = device->getLoginUserName();
        target.password = device->getLoginPassword();
        ImageSettingsOptions options;
        options.line = parameter != nullptr ? static_cast<uint32_t>(*parameter) : 1;
        const bool viaWlan = device->wlanAccess().kind == 1;
        options.transport = viaWlan ? 2 : 0;
        options.viaWlan = viaWlan ? 1 : 0;
        host_->openImageSettings(target, options);
        break;
    }
    case kStatusOpenLineEntry:
        if (host_ != nullptr) {
            host_->openLineEntry(parameter != nullptr ? static_cast<uint32_t>(*parameter) : 1);
        }
        break;
    case kStatusWriteNetworkSettings:
        if (device != nullptr) {
            connections_->setAddressThroughScanner(device, 1);
        }
        break;
    case kStatusReopen:
        showHintThen(HintKind::Reopen, actionsHintKey(kActionsReopenHintKey), [id](ProjectModel& model) {
            if (DeviceData* target = model.findDeviceById(id)) {
                model.moveDevice(target, 1, true, true);
            }
        });
        break;
    case kStatusNotFoundInLan:
        if (device != nullptr) {
            connections_->checkReachability(device, 7, 3);
        }
        break;
    case kStatusTurnOffWlan:
        if (device != nullptr) {
            askTurnOffWlan(device);
        }
        break;
    case kStatusWriteConfiguration:
        if (device != nullptr) {
            connections_->writeConfiguration(device, 0);
        }
        break;
    default:
        break;
    }
}

// The alert comes first until the user switched the hint off; `then` runs when the alert is confirmed,
// with the model found again, so a model destroyed meanwhile is not touched.
void ProjectModel::showHintThen(HintKind kind, const sys::uuid_t& key,
                                std::function<void(ProjectModel&)> then) {
    IUserSettings* settings = environment_.settings;
    if (settings != nullptr && settings->hasKey(key)) {
        then(*this);
        return;
    }
    if (host_ == nullptr) {
        return;
    }
    const utils::AliveFlag::Watch alive = alive_.watch();
    host_->showHint(
        kind,
        [settings, key]() {
            if (settings != nullptr) {
                settings->storeKey(key);
            }
        },
        [this, alive, then]() {
            if (alive) {
                then(*this);
            }
        });
}

void ProjectModel::finishDevice(DeviceData* device) {
    device->setStateFlags(SF_FinalReview, false);
    moveDevice(device, 2, true, true);
    device->setReachability(7, false);
}

void ProjectModel::askTurnOffWlan(DeviceData* device) {
    if (host_ == nullptr || device == nullptr) {
        return;
    }
    const sys::uuid_t id = device->id();
    host_->askTurnOffWlan(device,
                          bindCompletion(CS_Wlan, [this, id](int32_t answer) { onWlanAnswer(id, answer); }));
}

void ProjectModel::onWlanAnswer(const sys::uuid_t& id, int32_t answer) {
    DeviceData* device = findDeviceById(id);
    if (device == nullptr) {
        return; // the camera left the project while the question was open
    }
    if (isSingleCameraProject()) {
        if (answer != 0) {
            connections_->setWlanMode(device, 0, false);
        }
        return;
    }
    if (answer != 0) {
        connections_->setWlanMode(device, 0, true);
    } else {
        connections_->sealDevice(device);
    }
    finishDevice(device);
}

std::unique_ptr<DeviceData> ProjectModel::takeOutOfList(std::vector<std::unique_ptr<DeviceData>>& list,
                                                        DeviceData* device, size_t& row) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == device) {
            std::unique_ptr<DeviceData> owned = std::move(list[i]);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            row = i;
            return owned;
        }
    }
    return nullptr;
}

DeviceData* ProjectModel::moveDevice(DeviceData* device, uint32_t target, bool save, bool animated) {
    if (device == nullptr) {
        return nullptr;
    }
    if (device == standalone_.get()) {
        if (isRegularProject()) {
            if (target != 1) {
                return device;
            }
            device->setListKind(LK_Active);
            device->setListPosition(static_cast<int32_t>(active_.size()));
            active_.push_back(std::move(standalone_));
            if (devicesDelegate_ != nullptr) {
                devicesDelegate_->rowInserted({kSectionActive, static_cast<int32_t>(active_.size() - 1)},
                                              true);
            }
            if (save) {
                scheduleSaveDeviceIfSupported(device, true);
            }
            return device;
        }
        if (isSingleCameraProject()) {
            DeviceData* single = getSingleCameraDevice();
            single->copyStateFrom(*device);
            device->setConnectionStateQuietly(EDeviceConnectionState::Detached);
            return single;
        }
        return device;
    }
    size_t row = 0;
    if (target == 2) {
        std::unique_ptr<DeviceData> owned = takeOutOfList(active_, device, row);
        if (owned == nullptr) {
            return device;
        }
        if (devicesDelegate_ != nullptr) {
            devicesDelegate_->rowRemoved({kSectionActive, static_cast<int32_t>(row)});
        }
        device->setListKind(LK_Completed);
        const size_t at = sortedInsertPosition(completed_, *device);
        completed_.insert(completed_.begin() + static_cast<std::ptrdiff_t>(at), std::move(owned));
        device->setConnectionState(EDeviceConnectionState::Completed);
        exporting::LocalTimeSnapshot now{};
        exporting::takeLocalTimeSnapshot(now);
        device->setConclusionTime(static_cast<uint32_t>(now.unixTime + now.utcOffset - kActionsEpoch2000),
                                  now.utcOffset);
        if (save) {
            scheduleSaveDeviceIfSupported(device, true);
        }
        const IndexPath path{kSectionCompleted, static_cast<int32_t>(indexPathOfDevice(device).row)};
        if (devicesDelegate_ != nullptr) {
            devicesDelegate_->rowInserted(path, false);
            if (device == selected_) {
                devicesDelegate_->selectRow(path);
            }
        }
        if (device == selected_ && selectionListener_ != nullptr) {
            selectionListener_->selectedDeviceIsCompleted();
        }
        return device;
    }
    if (target == 1) {
        std::unique_ptr<DeviceData> owned = takeOutOfList(completed_, device, row);
        if (owned == nullptr) {
            return device;
        }
        if (devicesDelegate_ != nullptr) {
            devicesDelegate_->rowRemoved({kSectionCompleted, static_cast<int32_t>(row)});
        }
        device->setListKind(LK_Active);
        const size_t at = sortedInsertPosition(active_, *device);
        active_.insert(active_.begin() + static_cast<std::ptrdiff_t>(at), std::move(owned));
        device->setConnectionState(EDeviceConnectionState::Detached);
        if (save) {
            scheduleSaveDeviceIfSupported(device, true);
        }
        if (devicesDelegate_ != nullptr) {
            devicesDelegate_->rowInserted(indexPathOfDevice(device), animated);
        }
        markPasswordsForCheck(device);
        connectDevice(device);
    }
    return device;
}

// Everything that may still reach the device is stopped: its workflows (whose late answers are then
// dropped), the connection manager's records of it and the model's queued work, which finds it by id.
void ProjectModel::stopDeviceWork(DeviceData* device) {
    connections_->deviceWillBeRemoved(device);
    evaluator_.setWifiConnectedDevice(connections_->getWifiConnectedDevice());
    device->cancelAllWorkflows();
}

void ProjectModel::removeDevice(DeviceData* device) {
    KV_PROFILE_ZONE("model::ProjectModel::removeDevice");
    if (device == nullptr) {
        return;
    }
    auto& list = device->getListKind() == LK_Active ? active_ : completed_;
    size_t row = 0;
    bool found = false;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == device) {
            row = i;
            found = true;
        }
    }
    if (!found) {
        if (device == standalone_.get()) {
            stopDeviceWork(device);
            standalone_.reset();
        }
        return;
    }
    const sys::uuid_t id = device->id();
    clearDuplicateReports(device, 1);
    if (device == selected_) {
        // Closing may carry out a pending remote deletion, which removes this device itself.
        closeDevice(device);
        if (findDeviceById(id) == nullptr) {
            return;
        }
    }
    defaults_->releaseAddress(device);
    if (device == selected_) {
        selected_ = nullptr;
        if (selectionListener_ != nullptr) {
            selectionListener_->selectionDidClear();
        }
    }
    notifyListeners(LE_DeviceWillBeRemoved, device);
    stopDeviceWork(device);
    if (project::Device* entry = findProjectEntry(id)) {
        (void)project_->removeDevice(*entry);
    }
    // Listeners may have changed the lists: the row is looked up again.
    auto& owner = device->getListKind() == LK_Active ? active_ : completed_;
    std::unique_ptr<DeviceData> owned = takeOutOfList(owner, device, row);
    const int32_t section = &owner == &active_ ? kSectionActive : kSectionCompleted;
    owned.reset();
    if (devicesDelegate_ != nullptr) {
        devicesDelegate_->rowRemoved({section, static_cast<int32_t>(row)});
    }
}

void ProjectModel::connectToCameraAccessPoint(DeviceData* device) {
    if (device == nullptr || host_ == nullptr) {
        return;
    }
    bool set = false;
    const uint8_t* mac = device->getMacAddress(DCV_StoredValue, &set);
    if (!set) {
        return;
    }
    AccessPointRecord record;
    std::memcpy(record.mac, mac, 6);
    char name[33];
    std::snprintf(name, sizeof name, "Varneth %02X-%02X-%02X", mac[3], mac[4], mac[5]);
    for (size_t i = 0; name[i] != 0 && i < 32; ++i) {
        record.networkName[i] = static_cast<char16_t>(name[i]);
    }
    // A passphrase that does not convert, or is longer than 64 characters, is cut rather than refused.
    char16_t passphrase[65] = {};
    (void)utils::utf8ToUtf16(device->getWlanPassphrase(), passphrase, 65);
    project::copyText(record.passphrase, passphrase);
    host_->connectToAccessPoint(0, record, 0);
}

bool ProjectModel::saveSnapshot(DeviceData* device, uint32_t line, uint64_t time,
                                const project::SnapshotImage& image) {
    if (!isRegularProject() || device == nullptr) {
        return false;
    }
    const bool saved = project_->saveSnapshot(device->id(), line, image);
    if (saved && host_ != nullptr) {
        host_->showMessage(HostMessageMode::Notification, HostMessageKind::SnapshotTaken, nullptr,
                           static_cast<int32_t>(line), nullptr, nullptr);
    }
    // Only a picture that was stored is announced: the image settings card names the latest one.
    if (saved) {
        device->setSnapshotTaken(true);
        device->setSnapshotTime(line, time, true);
    }
    device->setConnectionState(evaluator_.evaluateConnectionState(*device));
    return saved;
}

void ProjectModel::deleteSnapshots(DeviceData* device) {
    if (device != nullptr && project_->deleteSnapshots(device->id())) {
        device->setSnapshotTaken(false);
        device->clearRetrievedData();
    }
}

std::vector<CloudFileName> ProjectModel::listSnapshots(DeviceData* device) {
    std::vector<CloudFileName> out;
    if (!isRegularProject() || device == nullptr) {
        return out;
    }
    std::vector<CloudFileName> all;
    project_->listSnapshots(all);
    for (const CloudFileName& name : all) {
        if (name.id == device->id()) {
            out.push_back(name);
        }
    }
    return out;
}

std::vector<project::SnapshotEntry> ProjectModel::getDeviceSnapshots(DeviceData* device) {
    project::SnapshotList list;
    if (device == nullptr || project_ == nullptr || project_->loadSnapshots(device->id(), list) != 0) {
        return {};
    }
    return std::move(list.entries);
}

uint64_t ProjectModel::getLatestSnapshotTime(DeviceData* device, uint32_t line) const {
    uint64_t latest = 0;
    if (device == nullptr) {
        return 0;
    }
    for (const SnapshotTimeEntry& entry : device->getSnapshotTimes()) {
        if (entry.line == line && entry.time > latest) {
            latest = entry.time;
        }
    }
    return latest;
}

} // namespace model
