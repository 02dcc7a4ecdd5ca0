// The model's answers to the cloud store: remote changes of device files, the sync state of each file,
// updated files and actions on the whole project. Remote data is outside input: an entry that names no
// local camera, or a request that does not fit the pending ones, is ignored, never treated as a program
// error.

#include "model/project_model.h"

#include "projects/project_text.h"
#include "utils/profiler.h"

#include <algorithm>
#include <cstring>

namespace model {
namespace {

constexpr uint8_t kRemoteNewerVersion = 1;
constexpr uint8_t kRemoteShowConflict = 3;
constexpr uint8_t kRemoteLoadEntry = 8;
constexpr uint8_t kRemoteReplyDeferred = 5;
constexpr uint8_t kRemoteReplyConflict = 6;
constexpr uint8_t kRemoteReplyTakeRemote = 7;
constexpr uint8_t kRemoteReplyFirstChoice = 9;
constexpr uint8_t kRemoteReplySecondChoice = 10;

template<size_t N>
bool remoteSameText(const char16_t (&a)[N], const char16_t (&b)[N]) {
    return std::u16string_view(a, project::textLength(a)) == std::u16string_view(b, project::textLength(b));
}

template<size_t N>
bool remoteSameText(const char (&a)[N], const char (&b)[N]) {
    return std::strncmp(a, b, N) == 0;
}

// A copy of the working camera name, at most 31 characters.
std::u16string remoteCameraName(const DeviceData* device) {
    std::u16string name = device->getCameraName(DCV_WorkingValue);
    if (name.size() > 31) {
        name.resize(31);
    }
    return name;
}

} // namespace

project::Device* ProjectModel::findProjectEntry(const sys::uuid_t& id) const {
    for (project::Device& entry : project_->devices) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

bool ProjectModel::hasPendingRemoteDeletion(const DeviceData* device) const {
    return device != nullptr && project::findRemoteFileActionByFileId(*project_, device->id(),
                                                                      project::FRA_FileWasDeleted) != nullptr;
}

void ProjectModel::removeRemoteFileAction(const sys::uuid_t& id, project::EFileRemoteAction action) {
    auto& list = project_->remoteFileActions;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].device.id == id && list[i].action == action) {
            if (i + 1 != list.size()) {
                list[i] = std::move(list.back());
            }
            list.pop_back();
            return;
        }
    }
}

void ProjectModel::removeAllRemoteFileActions(const sys::uuid_t& id) {
    auto& list = project_->remoteFileActions;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const project::RemoteFileActionDesc& d) { return d.device.id == id; }),
               list.end());
}

void ProjectModel::reply(const project::RemoteFileActionDesc& desc, uint8_t answer) {
    if (desc.resolve) {
        desc.resolve(desc.device.projectId, desc.device, static_cast<project::EFileRemoteAction>(answer));
    }
}

bool ProjectModel::remoteDiffersFromLocal(const project::Device& r) {
    const project::Device* local = findProjectEntry(r.id);
    if (local == nullptr) {
        return false;
    }
    const project::Device& l = *local;
    if ((l.commissioningState == 1 || r.commissioningState == 1) &&
        (l.commissioningState != r.commissioningState || l.sealState != r.sealState ||
         l.sealTime != r.sealTime)) {
        return true;
    }
    return !remoteSameText(l.name, r.name) || std::memcmp(l.macAddress, r.macAddress, 6) != 0 ||
           !remoteSameText(l.serialNumber, r.serialNumber) || !remoteSameText(l.ctn, r.ctn) ||
           !remoteSameText(l.productName, r.productName) || l.firmwareVersion != r.firmwareVersion ||
           !remoteSameText(l.comment, r.comment) || !remoteSameText(l.servicePassword, r.servicePassword) ||
           !remoteSameText(l.userPassword, r.userPassword) ||
           !remoteSameText(l.livePassword, r.livePassword) || l.dhcp != r.dhcp ||
           l.ipAddress != r.ipAddress || l.subnetMask != r.subnetMask || l.gateway != r.gateway ||
           l.dnsServer != r.dnsServer || l.configurationPending != r.configurationPending ||
           !remoteSameText(l.timeServerUrl, r.timeServerUrl) || l.timeServerMode != r.timeServerMode;
}

void ProjectModel::handleRemoteFileAction(const project::RemoteFileActionDesc& incoming) {
    KV_PROFILE_ZONE("model::ProjectModel::handleRemoteFileAction");
    // The desc lives in the project's pending list, which the steps below change: work on a copy.
    const project::RemoteFileActionDesc desc = incoming;
    const sys::uuid_t id = desc.device.id;
    const bool open = selected_ != nullptr && selected_->id() == id;
    const bool deletionPending =
        project::findRemoteFileActionByFileId(*project_, id, project::FRA_FileWasDeleted) != nullptr;
    switch (static_cast<uint8_t>(desc.action)) {
    case kRemoteNewerVersion:
        if (!open) {
            reply(desc, kRemoteReplyTakeRemote);
            removeRemoteFileAction(id, desc.action);
        } else if (deletionPending) {
            break;
        } else if (remoteDiffersFromLocal(desc.device)) {
            reply(desc, kRemoteReplyDeferred);
            selected_->setStateFlags(SF_SyncAttention, true);
        } else {
            reply(desc, kRemoteReplyTakeRemote);
            removeRemoteFileAction(id, desc.action);
        }
        break;
    case project::FRA_FileWasDeleted: {
        if (open) {
            selected_->setSyncState(4);
            selected_->setStateFlags(SF_SyncAttention, false);
            selected_->setStateFlags(SF_RemotelyDeleted, true);
            scheduleDelegateUpdateForDevice(selected_);
            break;
        }
        DeviceData* device = findDeviceById(id);
        if (device == nullptr) {
            break;
        }
        const std::u16string name = remoteCameraName(device);
        removeDevice(device);
        reply(desc, project::FRA_FileWasDeleted);
        removeRemoteFileAction(id, project::FRA_FileWasDeleted);
        if (host_ != nullptr) {
            host_->showMessage(HostMessageMode::Notification, HostMessageKind::CameraDeleted, name.c_str(), 0,
                               nullptr, nullptr);
        }
        break;
    }
    case kRemoteShowConflict: {
        const project::Device* local = findProjectEntry(id);
        if (local == nullptr || !open) {
            break; // no local file to compare with: the request stays pending
        }
        selected_->setStateFlags(SF_SyncAttention, true);
        showFileConflict(*local, desc.device);
        break;
    }
    case project::FRA_FileReplaced:
        if (!deletionPending) {
            reply(desc, remoteDiffersFromLocal(desc.device) ? kRemoteReplyConflict : kRemoteReplyTakeRemote);
        }
        break;
    case kRemoteLoadEntry:
        applyRemoteEntry(desc.device);
        removeRemoteFileAction(id, static_cast<project::EFileRemoteAction>(kRemoteLoadEntry));
        removeRemoteFileAction(id, project::FRA_FileReplaced);
        break;
    default:
        break;
    }
}

// A remote entry that is new or must be loaded: read from storage and merged into the device, or added.
void ProjectModel::applyRemoteEntry(const project::Device& remote) {
    const sys::uuid_t id = remote.id;
    DeviceData* other = nullptr;
    const bool hasMac = std::any_of(std::begin(remote.macAddress), std::end(remote.macAddress),
                                    [](uint8_t b) { return b != 0; });
    if (hasMac) {
        other = findDeviceByMac(remote.macAddress, DCV_StoredValue);
        if (other != nullptr && other->id() == id) {
            other = nullptr;
        }
    }
    if (other != nullptr) {
        reportDuplicateDevice(other, 1);
    }
    project::Device* loaded = nullptr;
    if (!project_->loadDevice(id, &loaded) || loaded == nullptr) {
        return;
    }
    const project::Device entry = *loaded;
    DeviceData* d = findDeviceById(id);
    if (d != nullptr) {
        if (other == nullptr) {
            clearDuplicateReports(d, 1);
        }
        const uint32_t oldKind = d->getListKind();
        d->setConnectionState(EDeviceConnectionState::Detached);
        applyProjectEntry(d, entry);
        defaults_->claimAddress(d);
        if (d->getListKind() != oldKind) {
            // The list kind is the entry's already; the move needs the old one to find the device.
            d->setListKind(oldKind);
            moveDevice(d, entry.commissioningState == 1 ? 2 : 1, false, false);
        }
        connectDevice(d);
    } else {
        d = addDeviceFromProjectEntry(entry, false, true);
    }
    if (other != nullptr && d != nullptr) {
        reportDuplicateDevice(d, 1);
    }
}

void ProjectModel::showFileConflict(const project::Device& local, const project::Device& remote) {
    if (host_ == nullptr) {
        return;
    }
    const sys::uuid_t id = remote.id;
    host_->showFileConflict(local, remote, bindCompletion(CS_Conflict, [this, id](int32_t choice) {
                                onConflictChoice(id, choice);
                            }));
}

void ProjectModel::onConflictChoice(const sys::uuid_t& id, int32_t choice) {
    project::RemoteFileActionDesc* pending =
        project::findRemoteFileActionByFileId(*project_, id, project::FRA_FileReplaced);
    if (pending == nullptr) {
        return;
    }
    const project::RemoteFileActionDesc desc = *pending;
    if (choice == 0) {
        reply(desc, kRemoteReplyFirstChoice);
    } else if (choice == 1) {
        reply(desc, kRemoteReplySecondChoice);
    }
    removeAllRemoteFileActions(id);
}

bool ProjectModel::askAboutRemoteDeletion(DeviceData* device) {
    if (!hasPendingRemoteDeletion(device) || host_ == nullptr) {
        return false;
    }
    const sys::uuid_t id = device->id();
    const std::u16string name = remoteCameraName(device);
    host_->showMessage(HostMessageMode::Dialog, HostMessageKind::CameraDeleted, name.c_str(), 0, nullptr,
                       bindCompletion(CS_CloudMessage, [this, id](int32_t answer) {
                           if (answer != 1) {
                               return;
                           }
                           if (DeviceData* target = findDeviceById(id)) {
                               closeDevice(target);
                           }
                       }));
    return true;
}

void ProjectModel::carryOutRemoteDeletion(DeviceData* device) {
    if (!hasPendingRemoteDeletion(device)) {
        return;
    }
    const std::u16string name = remoteCameraName(device);
    removeRemoteFileAction(device->id(), project::FRA_FileWasDeleted);
    if (host_ != nullptr) {
        host_->showMessage(HostMessageMode::Notification, HostMessageKind::CameraDeleted, name.c_str(), 0,
                           nullptr, nullptr);
    }
}

void ProjectModel::onCloudIndicator(IndexPath path) {
    DeviceData* device = deviceAtIndexPath(path);
    if (device == nullptr || host_ == nullptr) {
        return;
    }
    if (device->hasStateFlags(SF_SyncAttention)) {
        const sys::uuid_t id = device->id();
        const project::Device* local = findProjectEntry(id);
        host_->showMessage(HostMessageMode::Dialog, HostMessageKind::CloudSync, nullptr, 0, local,
                           bindCompletion(CS_CloudMessage, [this, id](int32_t status) {
                               if (status != 0) {
                                   return;
                               }
                               const project::Device* entry = findProjectEntry(id);
                               const project::RemoteFileActionDesc* pending =
                                   project::findRemoteFileActionByFileId(*project_, id,
                                                                         project::FRA_FileReplaced);
                               if (entry != nullptr && pending != nullptr) {
                                   const project::Device remote = pending->device;
                                   showFileConflict(*entry, remote);
                               }
                           }));
    } else if (device->hasStateFlags(SF_RemotelyDeleted)) {
        (void)askAboutRemoteDeletion(device);
    }
}

void ProjectModel::onItemSyncState(const sys::uuid_t& id, project::ECloudSyncState state) {
    if (findProjectEntry(id) == nullptr) {
        return;
    }
    DeviceData* device = findDeviceById(id);
    if (device == nullptr) {
        return;
    }
    device->setSyncState(static_cast<uint8_t>(state));
    device->setStateFlags(SF_SyncAttention, state == 4);
    scheduleDelegateUpdateForDevice(device);
}

void ProjectModel::onDeviceFileUpdated(const sys::uuid_t& id) {
    if (findProjectEntry(id) == nullptr) {
        return;
    }
    DeviceData* device = findDeviceById(id);
    if (device != nullptr && device == selected_ && selectionListener_ != nullptr) {
        selectionListener_->selectedDeviceDidUpdate(device);
    }
}

void ProjectModel::onProjectRemoteAction(project::EProjectRemoteAction action) {
    // The cloud store's action numbers 1 to 4 are the kinds of the four project messages.
    const auto kind = static_cast<HostMessageKind>(action);
    if (host_ == nullptr || kind < HostMessageKind::ProjectDeleted ||
        kind > HostMessageKind::AppUpdateRequired) {
        return;
    }
    std::function<void(int32_t)> body;
    if (kind == HostMessageKind::ProjectDeleted) {
        body = [this](int32_t answer) {
            if (answer != 2) {
                return;
            }
            projectRemoteState_ = 5;
            if (environment_.answerProjectRemoteAction) {
                environment_.answerProjectRemoteAction(answer);
            }
        };
    }
    host_->showMessage(HostMessageMode::Dialog, kind, nullptr, 0, nullptr,
                       bindCompletion(CS_CloudMessage, std::move(body)));
}

} // namespace model
