#include "model/project_model.h"

#include "helper/conversion_helpers.h"
#include "model/device_status.h"
#include "notificationsmanager/notifications_manager.h"
#include "ui/localized_strings.h"
#include "utils/assert.h"
#include "utils/profiler.h"

#include <algorithm>
#include <cstring>

namespace model {
namespace {

constexpr uint32_t kProjectModelRowUpdateQueued = 0x1;
constexpr uint32_t kProjectModelStatusUpdateQueued = 0x2;
constexpr size_t kProjectModelMaxListeners = 4;
// "The camera is already in the project and was not added."

bool projectModelNameBefore(const DeviceData& a, const DeviceData& b) {
    const char16_t* x = a.getCameraName(DCV_StoredValue);
    const char16_t* y = b.getCameraName(DCV_StoredValue);
    for (; *x != 0 && *x == *y; ++x, ++y) {
    }
    return *x < *y;
}

// The stored address, or the retrieved one of a DHCP device without one; false when neither is there.
bool projectModelSortAddress(const DeviceData& d, uint32_t& out) {
    bool set = false;
    const uint32_t stored = d.getIpAddress(DCV_StoredValue, &set);
    if (set) {
        out = stored;
        return true;
    }
    if (d.getDhcpEnabled(DCV_StoredValue)) {
        const uint32_t retrieved = d.getIpAddress(DCV_RetrievedValue, &set);
        if (set) {
            out = retrieved;
            return true;
        }
    }
    return false;
}

} // namespace

ProjectModel::ProjectModel(std::unique_ptr<project::Project>& project, const AppServices& services,
                           IConfigurationHost* host, ConnectionModule_Wifi* wifi,
                           const ProjectModelEnvironment& environment)
    : project_(std::move(project)), services_(services), environment_(environment), host_(host), wifi_(wifi) {
    KV_PROFILE_ZONE("model::ProjectModel::ProjectModel");
    connections_ = std::make_unique<DeviceConnectionManager>(this, services_, wifi_);
    defaults_ = std::make_unique<DeviceDefaultsManager>(this);
    completions_ = std::make_shared<CompletionSlots>();
    remoteFileCallback_ = std::make_shared<project::Project::RemoteFileActionListener>(
        [this](const project::RemoteFileActionDesc& desc) { handleRemoteFileAction(desc); });
    syncStateCallback_ = std::make_shared<project::Project::ItemSyncStateListener>(
        [this](const sys::uuid_t& id, project::ECloudSyncState state) { onItemSyncState(id, state); });
    projectActionCallback_ = std::make_shared<project::Project::ProjectRemoteActionListener>(
        [this](project::EProjectRemoteAction action) { onProjectRemoteAction(action); });
    project_->remoteFileActionListener = remoteFileCallback_;
    project_->itemSyncStateListener = syncStateCallback_;
    project_->projectRemoteActionListener = projectActionCallback_;

    // The cameras' VOQ+ checks start from the run loop, a few per pass, rather than all within this pass.
    connections_->deferVoqChecks(true);
    addingCameras_ = true;
    loadDevices();
    addingCameras_ = false;
    if (isRegularProject()) {
        for (auto& device : active_) {
            defaults_->claimAddress(device.get());
        }
        for (auto& device : completed_) {
            defaults_->claimAddress(device.get());
        }
    }
    if (environment_.importExport != nullptr) {
        environment_.importExport->addListener(&onLocalJobEvent, this);
    }
    setConnectionManagerActive(true);
    connections_->deferVoqChecks(false);
}

ProjectModel::~ProjectModel() {
    setConnectionManagerActive(false);
    if (environment_.importExport != nullptr) {
        environment_.importExport->removeListener(&onLocalJobEvent, this);
    }
    selected_ = nullptr;
    // Workflows first: their late answers and events must find nothing to apply.
    for (auto* list : {&active_, &completed_}) {
        for (auto& device : *list) {
            stopDeviceWork(device.get());
        }
    }
    if (standalone_ != nullptr) {
        stopDeviceWork(standalone_.get());
    }
    active_.clear();
    completed_.clear();
    standalone_.reset();
    if (services_.mainQueue != nullptr) {
        services_.mainQueue->invalidateContext(this, nullptr);
    }
    listeners_.clear();
    completions_.reset();
    alive_.end();
    remoteFileCallback_.reset();
    syncStateCallback_.reset();
    projectActionCallback_.reset();
    defaults_.reset();
    connections_.reset();
    project_.reset();
}

// ---- Lookups

DeviceData* ProjectModel::findDeviceById(const sys::uuid_t& id) const {
    for (const auto* list : {&active_, &completed_}) {
        for (const auto& device : *list) {
            if (device->id() == id) {
                return device.get();
            }
        }
    }
    return nullptr;
}

DeviceData* ProjectModel::findAnyDeviceById(const sys::uuid_t& id) const {
    if (DeviceData* device = findDeviceById(id)) {
        return device;
    }
    return standalone_ != nullptr && standalone_->id() == id ? standalone_.get() : nullptr;
}

DeviceData* ProjectModel::findDeviceByMac(const uint8_t* mac, uint32_t layer) const {
    for (const auto* list : {&active_, &completed_}) {
        for (const auto& device : *list) {
            bool set = false;
            const uint8_t* own = device->getMacAddress(layer, &set);
            if (set && std::memcmp(own, mac, 6) == 0) {
                return device.get();
            }
        }
    }
    return nullptr;
}

DeviceData* ProjectModel::findDeviceByIp(uint32_t address) {
    for (const auto* list : {&active_, &completed_}) {
        for (const auto& device : *list) {
            if (device->getIpAddress(DCV_StoredValue) == address) {
                return device.get();
            }
        }
    }
    return nullptr;
}

IndexPath ProjectModel::indexPathOfDevice(const DeviceData* device) const {
    if (device == nullptr) {
        return {};
    }
    for (size_t i = 0; i < active_.size(); ++i) {
        if (active_[i]->id() == device->id()) {
            return {kSectionActive, static_cast<int32_t>(i)};
        }
    }
    for (size_t i = 0; i < completed_.size(); ++i) {
        if (completed_[i]->id() == device->id()) {
            return {kSectionCompleted, static_cast<int32_t>(i)};
        }
    }
    return {};
}

DeviceData* ProjectModel::deviceAtIndexPath(IndexPath path) const {
    const auto* list = path.section == kSectionActive
                           ? &active_
                           : (path.section == kSectionCompleted ? &completed_ : nullptr);
    if (list == nullptr || path.row < 0 || static_cast<size_t>(path.row) >= list->size()) {
        return nullptr;
    }
    return (*list)[static_cast<size_t>(path.row)].get();
}

DeviceData* ProjectModel::deviceAt(size_t index) {
    return index < active_.size() ? active_[index].get() : completed_[index - active_.size()].get();
}

std::vector<std::unique_ptr<DeviceData>>* ProjectModel::listOf(const DeviceData* device) {
    for (auto* list : {&active_, &completed_}) {
        for (const auto& entry : *list) {
            if (entry.get() == device) {
                return list;
            }
        }
    }
    return nullptr;
}

bool ProjectModel::isCameraTimeSyncRequested() const {
    return project_->type == project::Project::kAuxiliary && environment_.settings != nullptr &&
           environment_.settings->syncCameraTimeWithConfiguration();
}

// ---- Screens and selection

void ProjectModel::setDevicesDelegate(IProjectModelDevicesDelegate* delegate) {
    devicesDelegate_ = delegate;
    if (delegate != nullptr) {
        delegate->devicesDidReload();
    }
}

void ProjectModel::selectDevice(DeviceData* device) {
    if (selected_ != nullptr && selected_ != device) {
        selected_->revertWorkingConfiguration();
    }
    selected_ = device;
    connections_->setSelectedDeviceClient(device);
    if (selectionListener_ != nullptr && device != nullptr) {
        selectionListener_->selectedDeviceDidUpdate(device);
        if (device->getListKind() == LK_Completed) {
            selectionListener_->selectedDeviceIsCompleted();
        }
    }
    if (devicesDelegate_ != nullptr && device != nullptr) {
        devicesDelegate_->selectRow(indexPathOfDevice(device));
    }
}

void ProjectModel::selectDeviceAt(IndexPath path) {
    DeviceData* device = deviceAtIndexPath(path);
    KV_CHECK_MSG(device != nullptr, "dataPtr");
    if (device == nullptr || device == selected_) {
        return;
    }
    if (selected_ != nullptr && hasPendingRemoteDeletion(selected_)) {
        DeviceData* previous = selected_;
        const sys::uuid_t keep = device->id();
        setSelectionNone();
        carryOutRemoteDeletion(previous);
        removeDevice(previous);
        device = findDeviceById(keep);
        if (device == nullptr) {
            return;
        }
    }
    selectDevice(device);
}

void ProjectModel::deselectDeviceAt(IndexPath path) {
    DeviceData* device = deviceAtIndexPath(path);
    KV_CHECK_MSG(device != nullptr, "dataPtr");
    if (device != nullptr) {
        closeDevice(device);
    }
}

void ProjectModel::setSelectionNone() {
    selected_ = nullptr;
    connections_->setSelectedDeviceClient(nullptr);
    if (selectionListener_ != nullptr) {
        selectionListener_->selectionDidClear();
    }
    if (devicesDelegate_ != nullptr) {
        devicesDelegate_->selectionDidClear();
    }
}

void ProjectModel::closeDevice(DeviceData* device) {
    if (device == nullptr || device != selected_) {
        return;
    }
    const bool deleted = hasPendingRemoteDeletion(device);
    setSelectionNone();
    if (deleted) {
        carryOutRemoteDeletion(device);
        removeDevice(device);
    }
    if (isSingleCameraProject() && !closing_ && host_ != nullptr) {
        host_->leaveSingleCameraDevice();
    }
}

void ProjectModel::closeSelectedDevice(bool resetSingleCameraDevice) {
    if (selected_ == nullptr) {
        return;
    }
    if (isSingleCameraProject() && resetSingleCameraDevice) {
        selected_->reset();
    }
    closeDevice(selected_);
}

void ProjectModel::prepareToClose() {
    closing_ = true;
    if (selected_ == nullptr) {
        return;
    }
    DeviceData* device = selected_;
    if (isSingleCameraProject()) {
        device->reset();
    }
    const bool deleted = hasPendingRemoteDeletion(device);
    setSelectionNone();
    if (deleted) {
        carryOutRemoteDeletion(device);
        removeDevice(device);
    }
}

void ProjectModel::notifySelectedDeviceUpdated() {
    if (selected_ != nullptr && selectionListener_ != nullptr) {
        selectionListener_->selectedDeviceDidUpdate(selected_);
    }
}

void ProjectModel::leaveSingleCameraDevice(DeviceData*) {
    if (host_ != nullptr) {
        host_->leaveSingleCameraDevice();
    }
}

// ---- Sorting

bool ProjectModel::sortsBefore(uint32_t order, const DeviceData& a, const DeviceData& b) const {
    switch (order) {
    case 0:
        return projectModelNameBefore(a, b);
    case 1:
        return projectModelNameBefore(b, a);
    case 2: {
        uint32_t x = 0;
        uint32_t y = 0;
        const bool hasX = projectModelSortAddress(a, x);
        const bool hasY = projectModelSortAddress(b, y);
        if (hasX != hasY) {
            return hasX;
        }
        return hasX && helper::ipv4HostOrder(x) < helper::ipv4HostOrder(y);
    }
    case 3: {
        const bool hasX = a.hasMacAddress(DCV_StoredValue);
        const bool hasY = b.hasMacAddress(DCV_StoredValue);
        if (hasX != hasY) {
            return hasX;
        }
        return hasX && std::memcmp(a.getMacAddress(DCV_StoredValue), b.getMacAddress(DCV_StoredValue), 6) < 0;
    }
    default:
        return false;
    }
}

void ProjectModel::sortList(std::vector<std::unique_ptr<DeviceData>>& list, uint32_t order) {
    std::sort(list.begin(), list.end(),
              [&](const std::unique_ptr<DeviceData>& a, const std::unique_ptr<DeviceData>& b) {
                  return sortsBefore(order, *a, *b);
              });
}

size_t ProjectModel::sortedInsertPosition(const std::vector<std::unique_ptr<DeviceData>>& list,
                                          const DeviceData& device) const {
    size_t i = 0;
    while (i < list.size() && sortsBefore(sortOrder_, *list[i], device)) {
        ++i;
    }
    return i;
}

bool ProjectModel::setSortOrder(uint32_t order) {
    if (order > 3) {
        return false;
    }
    sortOrder_ = order;
    sortList(active_, order);
    sortList(completed_, order);
    if (devicesDelegate_ != nullptr) {
        devicesDelegate_->devicesDidReload();
    }
    return true;
}

const char16_t* ProjectModel::sortOrderName(uint32_t order, bool shortForm) {
    if (order > 3) {
        return nullptr;
    }
    // By order: the long name and the short one.
    static constexpr ui::TextId kSortOrderNames[4][2] = {
        {ui::TextId::AToZ, ui::TextId::AZ},
        {ui::TextId::ZToA, ui::TextId::ZA},
        {ui::TextId::ByIpv4Address, ui::TextId::Ip},
        {ui::TextId::ByMacAddress, ui::TextId::Mac},
    };
    return ui::localized(kSortOrderNames[order][shortForm ? 1 : 0]);
}

void ProjectModel::refreshStatusesAndSort(uint32_t order) {
    KV_PROFILE_ZONE("model::ProjectModel::refreshStatusesAndSort");
    if (order <= 3) {
        sortOrder_ = order;
    }
    for (auto* list : {&active_, &completed_}) {
        for (auto& device : *list) {
            deriveAndStoreStatus(device.get());
        }
        sortList(*list, sortOrder_);
    }
}

// ---- Listeners

bool ProjectModel::addListener(Listener function, void* context) {
    for (ListenerEntry& entry : listeners_) {
        if (entry.context == context && !entry.removed) {
            entry.function = function;
            return true;
        }
    }
    const size_t live = static_cast<size_t>(std::count_if(listeners_.begin(), listeners_.end(),
                                                          [](const ListenerEntry& e) { return !e.removed; }));
    if (live >= kProjectModelMaxListeners) {
        return false;
    }
    listeners_.push_back({function, context, false});
    return true;
}

void ProjectModel::removeListener(Listener function, void* context) {
    for (ListenerEntry& entry : listeners_) {
        if (entry.context == context && (function == nullptr || entry.function == function)) {
            entry.removed = true;
        }
    }
    if (notifyingListeners_ == 0) {
        listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                        [](const ListenerEntry& e) { return e.removed; }),
                         listeners_.end());
    }
}

void ProjectModel::notifyListeners(int32_t event, DeviceData* device) {
    ++notifyingListeners_;
    for (size_t i = 0; i < listeners_.size(); ++i) {
        const ListenerEntry entry = listeners_[i];
        if (!entry.removed && entry.function != nullptr) {
            entry.function(entry.context, event, device);
        }
    }
    --notifyingListeners_;
    if (notifyingListeners_ == 0) {
        listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                        [](const ListenerEntry& e) { return e.removed; }),
                         listeners_.end());
    }
}

// ---- Connection manager

void ProjectModel::setConnectionManagerActive(bool on) {
    connections_->setRunLoopItemRegistered(connections_.get(), on);
}

void ProjectModel::waitForRebootingDevice(DeviceData* device, int32_t seconds) {
    device->setStateFlags(SF_Rebooting, true);
    device->clearConfiguration(DCV_RetrievedValue);
    markPasswordsForCheck(device);
    connections_->waitForRebootingDevice(device, seconds, 1);
}

// ---- Defaults host

ProjectDefaults ProjectModel::projectDefaults() {
    ProjectDefaults out;
    const project::ProjectDefaults& d = project_->defaults;
    out.setBits = d.parameterFlags;
    out.rangeLower = d.ipRangeLower;
    out.rangeUpper = d.ipRangeUpper;
    out.timeServer = d.timeServerUrl;
    return out;
}

void ProjectModel::askToApplyDefaults(std::function<void()> onOk) {
    // The question is the workspace's; without one the defaults are not pushed to the cameras.
    if (host_ != nullptr) {
        const utils::AliveFlag::Watch alive = alive_.watch();
        host_->askToApplyDefaults([alive, onOk = std::move(onOk)]() {
            if (alive && onOk) {
                onOk();
            }
        });
    }
}

void ProjectModel::postDeviceNotification(int32_t id, DeviceData* device) {
    if (environment_.notifications != nullptr) {
        environment_.notifications->postNotification(id, device);
    }
}

void ProjectModel::showNotification(const char16_t* text, float seconds, int32_t kind) {
    if (services_.showNotice) {
        services_.showNotice(text, seconds, kind);
    }
}

void ProjectModel::sameCameraFound(DeviceData* added, DeviceData* existing) {
    if (services_.mainQueue == nullptr) {
        return;
    }
    const SameCameraPayload payload{added->id(), existing->id()};
    services_.mainQueue->dispatch(&runSameCamera, this, &payload, sizeof payload,
                                  "model::ProjectModel::sameCameraFound");
}

void ProjectModel::runSameCamera(void* context, void* payload, uint64_t) {
    KV_ASSERT_OWNER_THREAD(static_cast<const ProjectModel*>(context)->thread_);
    auto* self = static_cast<ProjectModel*>(context);
    SameCameraPayload data;
    std::memcpy(&data, payload, sizeof data);
    DeviceData* added = self->findDeviceById(data.added);
    DeviceData* existing = self->findDeviceById(data.existing);
    // Either may have changed meanwhile: only a camera still without identity goes.
    if (added == nullptr || existing == nullptr || added->hasMacAddress(DCV_StoredValue)) {
        return;
    }
    const bool selected = self->selected_ == added;
    self->removeDevice(added);
    if (selected && self->findDeviceById(data.existing) == existing) {
        self->selectDevice(existing);
    }
    self->showNotification(ui::localized(ui::TextId::CameraAlreadyProjectNotAdded), 6.0f, 4);
}

void ProjectModel::wlanDeviceDidChange(DeviceData* device) {
    evaluator_.setWifiConnectedDevice(device);
}

// ---- Status

void ProjectModel::deriveAndStoreStatus(DeviceData* device) {
    uint32_t code = 0;
    uint32_t action = 0;
    if (isSingleCameraProject()) {
        evaluator_.deriveSingleCameraStatus(*device, code, action);
    } else {
        evaluator_.deriveStatus(*device, code, action);
    }
    device->setStatus(code, action, false);
    device->setModelUpdateFlags(device->getModelUpdateFlags() & ~kProjectModelStatusUpdateQueued);
    if (device == selected_ && selectionListener_ != nullptr) {
        selectionListener_->selectedDeviceDidUpdate(device);
    }
}

// ---- Delegate operations

void ProjectModel::paramsDidUpdate(DeviceData* device) {
    device->setConnectionState(evaluator_.evaluateConnectionState(*device));
    if ((device->getReachability() & RB_Voq) != 0 && !device->hasStateFlags(SF_WriteInProgress) &&
        !device->hasStateFlags(SF_InitialPasswordPending)) {
        for (int account = 0; account < 3; ++account) {
            if (!device->isPasswordChanged(account)) {
                continue;
            }
            if (device->getPassword(DCV_StoredValue, account) == nullptr ||
                connections_->tryAuthentication(device, account, true)) {
                device->clearPasswordChanged(account);
            }
        }
    }
    if (device->isDirty()) {
        scheduleSaveDeviceIfSupported(device, false);
        scheduleDelegateUpdateForDevice(device);
    }
    setAvailableActionsForDeviceNeedUpdate(device);
}

void ProjectModel::connectionStateDidChange(DeviceData* device, EDeviceConnectionState now,
                                            EDeviceConnectionState old) {
    const uint32_t follow = evaluator_.followUpChecks(*device, now, old);
    if ((follow & PersistData) != 0 && device != standalone_.get()) {
        scheduleSaveDeviceIfSupported(device, true);
    }
    if ((follow & CheckConnectionState) != 0) {
        connections_->updateWifiConnectedDevice(device, addingCameras_ ? 0 : 1);
        evaluator_.setWifiConnectedDevice(connections_->getWifiConnectedDevice());
        const bool force = isSingleCameraProject() || device == standalone_.get();
        connections_->checkReachability(device, 7 & ~device->getReachability(), force ? 1 : 0);
    }
    deriveAndStoreStatus(device);
    if (isSingleCameraProject() && old == EDeviceConnectionState::ConfigurationEdited &&
        device->getStatus().second == kStatusWriteConfiguration) {
        connections_->writeConfiguration(device, 0);
    }
    scheduleDelegateUpdateForDevice(device);
}

void ProjectModel::configurationStateDidChange(DeviceData* device, EDeviceConfigurationState,
                                               EDeviceConfigurationState) {
    setAvailableActionsForDeviceNeedUpdate(device);
    scheduleDelegateUpdateForDevice(device);
}

void ProjectModel::stateFlagsDidChange(DeviceData* device, uint32_t now, uint32_t old) {
    const auto becameSet = [&](uint32_t bit) { return (now & bit) != 0 && (old & bit) == 0; };
    const auto wasCleared = [&](uint32_t bit) { return (now & bit) == 0 && (old & bit) != 0; };
    if (becameSet(SF_LoginPasswordDiffers)) {
        connections_->tryAuthentication(device, 0, false);
    }
    if (becameSet(SF_InitialPasswordPending)) {
        device->setLoginPassword("", false);
        for (int account = 0; account < 3; ++account) {
            device->setPassword(account, kNotCheckedPasswordText, DCV_RetrievedValue, 1, false);
        }
        device->clearParametersSet(kPasswordParams, DCV_RetrievedValue);
    }
    setAvailableActionsForDeviceNeedUpdate(device);
    scheduleDelegateUpdateForDevice(device);
    if (becameSet(SF_CertificatePending)) {
        // The check waits for the user's decision while its status still says "checking": whoever watches
        // the device hears of the certificate now, not when the check gives up.
        device->announceStatus();
    }
    if (wasCleared(SF_CertificatePending)) {
        connections_->checkReachability(device, 2, 0);
    }
    if (wasCleared(SF_NoServiceAccess)) {
        if (!device->hasStateFlags(SF_InitialPasswordPending)) {
            // Only a password the camera was proven to take: a marker text would replace the one that
            // has just opened the camera.
            const char* service = device->getPassword(DCV_RetrievedValue, 0);
            if (service != nullptr && std::strcmp(service, kUnknownPasswordText) != 0 &&
                std::strcmp(service, kNotCheckedPasswordText) != 0) {
                device->setLoginPassword(service, false);
                if (device->hasStateFlags(SF_TakeSettingsFromCamera)) {
                    device->setPassword(0, service, DCV_StoredValue | DCV_WorkingValue, 0, true);
                }
            }
        }
        connections_->readConfiguration(device);
        scheduleSaveDeviceIfSupported(device, false);
    }
    if (wasCleared(SF_InitialPasswordPending)) {
        connections_->readConfiguration(device);
    }
    // A completed camera is archived: attaching it does not start checks.
    if (wasCleared(SF_ChecksDeferred) && device->isCheckAllowed()) {
        connections_->checkReachability(device, 7, isSingleCameraProject() ? 1 : 0);
    }
    if (wasCleared(SF_Rebooting)) {
        connections_->checkReachability(device, 7, isSingleCameraProject() ? 1 : 0);
        connections_->readConfiguration(device);
    }
}

void ProjectModel::reachabilityDidChange(DeviceData* device, uint32_t bits, uint32_t now, uint32_t old) {
    const EDeviceConfigurationState state = evaluator_.configurationStateFromReachability(*device);
    // A camera found in the local network again is announced again.
    const bool again =
        state == EDeviceConfigurationState::FoundInLocalNetwork && device->getConfigurationState() == state;
    device->setConfigurationState(state, again);
    if (bits == RB_NetworkScan && (now & RB_NetworkScan) != 0 && (now & RB_Voq) == 0) {
        connections_->checkReachability(device, 2, 5);
    }
    if ((old & RB_Voq) == 0 && (now & RB_Voq) != 0 && !device->hasStateFlags(SF_NoServiceAccess)) {
        connections_->readConfiguration(device);
    }
    setAvailableActionsForDeviceNeedUpdate(device);
    scheduleDelegateUpdateForDevice(device);
}

void ProjectModel::statusDidChange(DeviceData* device, uint32_t, uint32_t action) {
    if (action == kStatusJoinWlan && !device->getSerialNumber().empty()) {
        connectToCameraAccessPoint(device);
    } else if (action == kStatusAuthenticate && isRegularProject() &&
               (project_->defaults.parameterFlags & project::PF_ServicePassword) != 0) {
        device->setLoginPassword(project_->defaults.servicePassword, false);
    }
}

void ProjectModel::loginPasswordDidChange(DeviceData* device, bool, const char*) {
    if (device->isCheckAllowed() && !device->hasStateFlags(SF_WriteInProgress)) {
        connections_->checkReachability(device, 2, 4);
    }
}

void ProjectModel::sealStateDidChange(DeviceData* device, bool, const SealState&) {
    scheduleSaveDeviceIfSupported(device, false);
    if (device == selected_ && selectionListener_ != nullptr) {
        selectionListener_->selectedDeviceDidUpdate(device);
    }
}

void ProjectModel::acceptCertificate(DeviceData* device) {
    connections_->acceptPendingCertificate(device);
}

void ProjectModel::overrideStatus(DeviceData* device, uint32_t& code, uint32_t& action) {
    DeviceData* wlan = connections_->getWifiConnectedDevice();
    if (wlan != nullptr && wlan != device &&
        ((code == kStatusNotFoundInLan && action == kStatusNothingToDo) || action == kStatusTryWlan)) {
        action = kStatusDisconnectWlan;
    }
}

void ProjectModel::informationDidChange(DeviceData* device) {
    if (device->isDirty()) {
        scheduleSaveDeviceIfSupported(device, false);
        scheduleDelegateUpdateForDevice(device);
    }
}

// ---- Posted updates. The payload is the device's id: a device that left the project is not found.

void ProjectModel::scheduleDelegateUpdateForDevice(DeviceData* device) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if ((device->getModelUpdateFlags() & kProjectModelRowUpdateQueued) != 0 ||
        services_.mainQueue == nullptr) {
        return;
    }
    device->setModelUpdateFlags(device->getModelUpdateFlags() | kProjectModelRowUpdateQueued);
    const sys::uuid_t id = device->id();
    services_.mainQueue->dispatch(&runRowUpdate, this, &id, sizeof id,
                                  "model::ProjectModel::scheduleDelegateUpdateForDevice");
}

void ProjectModel::setAvailableActionsForDeviceNeedUpdate(DeviceData* device) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if ((device->getModelUpdateFlags() & kProjectModelStatusUpdateQueued) != 0 ||
        services_.mainQueue == nullptr) {
        return;
    }
    device->setModelUpdateFlags(device->getModelUpdateFlags() | kProjectModelStatusUpdateQueued);
    const sys::uuid_t id = device->id();
    services_.mainQueue->dispatch(&runStatusUpdate, this, &id, sizeof id,
                                  "model::ProjectModel::setAvailableActionsForDeviceNeedUpdate");
}

// A posted update finds its device by id. An update posted before the id changes (a record filled from its
// project entry after its creation announced it) would find nothing and leave its queued mark set for good,
// and with the mark set no later change would reach the list.
void ProjectModel::changeDeviceId(DeviceData* device, const sys::uuid_t& id) {
    if (device->id() == id) {
        return;
    }
    const uint32_t queued =
        device->getModelUpdateFlags() & (kProjectModelRowUpdateQueued | kProjectModelStatusUpdateQueued);
    device->setId(id);
    device->setModelUpdateFlags(device->getModelUpdateFlags() & ~queued);
    if ((queued & kProjectModelRowUpdateQueued) != 0) {
        scheduleDelegateUpdateForDevice(device);
    }
    if ((queued & kProjectModelStatusUpdateQueued) != 0) {
        setAvailableActionsForDeviceNeedUpdate(device);
    }
}

void ProjectModel::scheduleSaveDeviceIfSupported(DeviceData* device, bool allowAdd) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (device->hasStateFlags(SF_SaveScheduled) || !isRegularProject() || device == standalone_.get() ||
        services_.mainQueue == nullptr) {
        if (isSingleCameraProject()) {
            device->clearDirty();
        }
        return;
    }
    const SaveTaskPayload payload{device->id(), allowAdd ? 1u : 0u};
    device->setStateFlags(SF_SaveScheduled, true);
    services_.mainQueue->dispatch(&runSave, this, &payload, sizeof payload,
                                  "model::ProjectModel::scheduleSaveDeviceIfSupported");
}

void ProjectModel::runRowUpdate(void* context, void* payload, uint64_t) {
    auto* self = static_cast<ProjectModel*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    sys::uuid_t id;
    std::memcpy(&id, payload, sizeof id);
    DeviceData* device = self->findAnyDeviceById(id);
    if (device == nullptr) {
        return;
    }
    device->setModelUpdateFlags(device->getModelUpdateFlags() & ~kProjectModelRowUpdateQueued);
    const IndexPath path = self->indexPathOfDevice(device);
    if (path.section > 0 && self->devicesDelegate_ != nullptr) {
        self->devicesDelegate_->rowDidUpdate(path);
    }
}

void ProjectModel::runStatusUpdate(void* context, void* payload, uint64_t) {
    auto* self = static_cast<ProjectModel*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    sys::uuid_t id;
    std::memcpy(&id, payload, sizeof id);
    if (DeviceData* device = self->findAnyDeviceById(id)) {
        self->deriveAndStoreStatus(device);
    }
}

void ProjectModel::runSave(void* context, void* payload, uint64_t) {
    auto* self = static_cast<ProjectModel*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    SaveTaskPayload data;
    std::memcpy(&data, payload, sizeof data);
    if (DeviceData* device = self->findDeviceById(data.device)) {
        (void)self->saveDevice(device, data.allowAdd != 0);
    }
}

bool ProjectModel::saveDevice(DeviceData* device, bool allowAdd) {
    KV_PROFILE_ZONE("model::ProjectModel::saveDevice");
    bool saved = false;
    if (!askAboutRemoteDeletion(device)) {
        project::Device* entry = findProjectEntry(device->id());
        const bool existed = entry != nullptr;
        if (entry == nullptr && allowAdd) {
            project_->devices.emplace_back();
            entry = &project_->devices.back();
            entry->id = device->id();
            entry->projectId = project_->info_.id;
        }
        if (entry != nullptr) {
            storeProjectEntry(*entry, device);
            saved = project_->saveDevice(*entry, existed ? 1 : 0);
            if (saved) {
                device->clearDirty();
            } else if (host_ != nullptr) {
                host_->deviceSaveFailed(device->id());
            }
        }
    }
    device->setStateFlags(SF_SaveScheduled, false);
    return saved;
}

bool ProjectModel::saveAllDevices() {
    KV_PROFILE_ZONE("model::ProjectModel::saveAllDevices");
    if (!isRegularProject()) {
        return false;
    }
    std::vector<DeviceData*> devices;
    for (auto* list : {&active_, &completed_}) {
        for (auto& device : *list) {
            project::Device* entry = findProjectEntry(device->id());
            if (entry == nullptr) {
                project_->devices.emplace_back();
                entry = &project_->devices.back();
                entry->projectId = project_->info_.id;
            }
            storeProjectEntry(*entry, device.get());
            devices.push_back(device.get());
        }
    }
    const bool saved = project_->saveAllDevices();
    for (DeviceData* device : devices) {
        if (saved) {
            device->clearDirty();
        }
    }
    if (!saved && host_ != nullptr) {
        host_->deviceSaveFailed(sys::uuid_t{});
    }
    return saved;
}

// ---- Local import and export jobs

void ProjectModel::onLocalJobEvent(void* context, int32_t state, int32_t, const sys::uuid_t&) {
    static_cast<ProjectModel*>(context)->onLocalJob(state);
}

void ProjectModel::onLocalJob(int32_t state) {
    if (state != 0 && state != 1) {
        return;
    }
    std::vector<sys::uuid_t> ids;
    for (auto* list : {&active_, &completed_}) {
        for (auto& device : *list) {
            ids.push_back(device->id());
        }
    }
    // Each step may change the lists; every device is found again by its id.
    for (const sys::uuid_t& id : ids) {
        DeviceData* device = findDeviceById(id);
        if (device == nullptr) {
            continue;
        }
        if (state == 0) {
            device->setStateFlags(SF_ChecksDeferred, true);
        } else {
            connectDevice(device);
        }
    }
}

} // namespace model
