// Devices coming into the project model: created empty, filled from a configuration, a scan item or the
// project's defaults, loaded from the saved entries, merged with entries that arrive later, and the
// conversion between a device record and its saved entry.

#include "model/project_model.h"

#include "helper/conversion_helpers.h"
#include "projects/project_text.h"
#include "utils/assert.h"
#include "utils/profiler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace model {
namespace {

constexpr char kDevicesSingleCameraId[] = "F3EE980D-DE1D-9C4F-A049-C392EF6F8F94";
constexpr int32_t kDevicesDuplicateMacCode = 1;

bool devicesAllZero(const uint8_t* bytes, size_t size) {
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

// Not 0, and in host byte order no 0 bit above the lowest 1 bit.
bool devicesIsProperMask(uint32_t mask) {
    if (mask == 0) {
        return false;
    }
    const uint32_t inverted = ~helper::ipv4HostOrder(mask);
    return (inverted & (inverted + 1)) == 0;
}

std::u16string devicesMacText(const uint8_t* m) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return std::u16string(text, text + std::strlen(text));
}

template<size_t N>
void devicesCopyWide(char16_t (&field)[N], const std::u16string& text) {
    project::copyText(field, text.c_str());
}

// Whether the camera's account has a password of its own, which the record (and with it every report) may
// name as set: the camera has one, and it is not the random password the connection locks a user or live
// account with on older firmware where the project leaves that account open. A customer's report must not
// claim a password nobody set.
bool devicesHasOwnPassword(const DeviceData& d, int account) {
    const bool lockedOpenAccount = account > 0 && d.getPassword(DCV_StoredValue, account) == nullptr &&
                                   d.getFirmwareVersion() < kFirmwareRecent;
    return d.isPasswordVerified(account) && !lockedOpenAccount;
}

} // namespace

size_t ProjectModel::remainingCapacity() const {
    if (project_->type == project::Project::kAuxiliary) {
        return 1;
    }
    if (project_->type != project::Project::kOrdinary) {
        return 0;
    }
    const size_t used = active_.size() + completed_.size();
    return used >= kMaxDevices ? 0 : kMaxDevices - used;
}

void ProjectModel::beginAddingCameras() {
    KV_CHECK_MSG(!addingCameras_,
                 "called 'beginAddingCameras' while already adding. Did you miss a endAddingCameras?");
    addingCameras_ = true;
}

void ProjectModel::endAddingCameras() {
    addingCameras_ = false;
    if (devicesDelegate_ != nullptr) {
        devicesDelegate_->devicesDidReload();
    }
}

DeviceData* ProjectModel::createDevice(uint32_t kind, bool animated) {
    const auto makeStandalone = [&]() {
        if (standalone_ != nullptr) {
            if (standalone_.get() == selected_) {
                setSelectionNone();
            }
            stopDeviceWork(standalone_.get());
        }
        standalone_ = std::make_unique<DeviceData>(this);
        standalone_->setListKind(LK_Standalone);
        standalone_->setListPosition(-1);
        return standalone_.get();
    };
    if (isSingleCameraProject()) {
        DeviceData* device = kind == DK_Standalone ? makeStandalone() : getSingleCameraDevice();
        if (device == selected_) {
            closeDevice(device);
        }
        device->reset();
        device->setStateFlags(SF_ChecksDeferred, true);
        return device;
    }
    if (!isRegularProject()) {
        return nullptr;
    }
    if (kind == DK_Standalone) {
        return makeStandalone();
    }
    if (kind != DK_Active && kind != DK_Completed) {
        return nullptr;
    }
    if (active_.size() + completed_.size() >= kMaxDevices) {
        return nullptr;
    }
    auto& list = kind == DK_Active ? active_ : completed_;
    auto device = std::make_unique<DeviceData>(this);
    DeviceData* d = device.get();
    const size_t position = list.size();
    d->setListPosition(static_cast<int32_t>(position));
    if (kind == DK_Completed) {
        d->setListKind(LK_Completed);
        d->setConnectionStateQuietly(EDeviceConnectionState::Completed);
    }
    list.push_back(std::move(device));
    if (!addingCameras_ && devicesDelegate_ != nullptr) {
        devicesDelegate_->rowInserted(
            {kind == DK_Active ? kSectionActive : kSectionCompleted, static_cast<int32_t>(position)},
            animated);
    }
    return d;
}

DeviceData* ProjectModel::getSingleCameraDevice() {
    sys::uuid_t id;
    sys::parseUUID(&id, kDevicesSingleCameraId);
    for (auto& device : active_) {
        if (device->id() == id) {
            return device.get();
        }
    }
    auto device = std::make_unique<DeviceData>(this);
    device->setId(id);
    device->setListPosition(static_cast<int32_t>(active_.size()));
    if (findProjectEntry(id) == nullptr) {
        project::Device entry;
        entry.id = id;
        entry.projectId = project_->info_.id;
        project_->devices.push_back(entry);
        (void)project_->saveDevice(project_->devices.back(), 1);
    }
    active_.push_back(std::move(device));
    return active_.back().get();
}

void ProjectModel::connectDevice(DeviceData* device) {
    if (device->getConnectionState() == EDeviceConnectionState::Completed) {
        connections_->checkReachability(device, 7, 0);
    }
    if (device->getConnectionState() == EDeviceConnectionState::Detached) {
        device->setConnectionState(EDeviceConnectionState::Attached);
        device->setConnectionState(evaluator_.evaluateConnectionState(*device));
    }
    device->setStateFlags(SF_ChecksDeferred, false);
}

void ProjectModel::fillProjectDefaults(DeviceConfiguration& c) {
    const project::ProjectDefaults& d = project_->defaults;
    const uint32_t flags = d.parameterFlags;
    if ((flags & project::PF_Subnet) != 0) {
        c.subnetMask = d.subnetMask;
        c.setFlags |= Subnet;
    }
    if ((flags & project::PF_Gateway) != 0) {
        c.gateway = d.gateway;
        c.setFlags |= Gateway;
    }
    if ((flags & project::PF_Dns) != 0) {
        c.dnsServer = d.dnsServer;
        c.setFlags |= DNS;
    }
    c.dhcp = (flags & project::PF_Dhcp) != 0 ? 1 : 0;
    c.setFlags |= DHCP;
    uint32_t address = 0;
    if ((flags & project::PF_Dhcp) == 0 && defaults_->takeFreeAddress(address) == 0) {
        c.ipAddress = address;
        c.setFlags |= IP4;
    }
    const char* passwords[3] = {d.servicePassword, d.userPassword, d.livePassword};
    const uint32_t passwordFlags[3] = {project::PF_ServicePassword, project::PF_UserPassword,
                                       project::PF_LivePassword};
    for (int account = 0; account < 3; ++account) {
        if ((flags & passwordFlags[account]) != 0) {
            std::snprintf(c.password(account), 44, "%s", passwords[account]);
            c.setFlags |= passwordParam(account);
        }
    }
    if ((flags & project::PF_TimeServerMode) != 0 && (flags & project::PF_TimeServerUrl) != 0) {
        project::copyText(c.ntpServer, d.timeServerUrl);
        c.ntpMode = d.timeServerMode;
        c.setFlags |= NTP_URL | NTP_Mode;
    }
}

DeviceData* ProjectModel::addDeviceWithConfiguration(const DeviceConfiguration& configuration,
                                                     uint32_t layers, uint32_t kind, bool withDefaults,
                                                     bool selectOnInsert) {
    DeviceData* d = createDevice(kind, selectOnInsert);
    if (d == nullptr) {
        return nullptr;
    }
    const uint32_t both = DCV_StoredValue | DCV_WorkingValue;
    d->applyConfiguration(configuration, layers, 1);
    if (withDefaults) {
        DeviceConfiguration defaults;
        defaults.ntpMode = 2;
        fillProjectDefaults(defaults);
        d->applyConfiguration(defaults, both, 0);
        if ((project_->defaults.parameterFlags & project::PF_SyncAlongConfig) != 0) {
            d->setConfigurationPending(true);
        }
    }
    if (!d->isSet(DCV_StoredValue, Gateway)) {
        d->setGateway(0, both, 0, false);
        d->markGatewayPending();
    }
    defaults_->claimAddress(d);
    if (isRegularProject() && d != standalone_.get()) {
        scheduleSaveDeviceIfSupported(d, true);
    }
    return d;
}

DeviceData* ProjectModel::addScannedDevice(const NetworkScanItem& item, uint32_t layers, bool withDefaults) {
    DeviceConfiguration c;
    std::memcpy(c.macAddress, item.mac, 6);
    c.ipAddress = item.ipAddress;
    c.subnetMask = item.subnetMask;
    c.gateway = item.gateway;
    c.dhcp = item.dhcp ? 1 : 0;
    c.setFlags = ID | IP4 | Subnet | Gateway | DHCP;
    DeviceData* d = addDeviceWithConfiguration(c, layers, DK_Active, withDefaults);
    if (d != nullptr) {
        d->setStateFlags(SF_InitialPasswordPending, item.waitsForInitialPassword);
    }
    return d;
}

DeviceData* ProjectModel::addDeviceWithMac(const uint8_t* mac, uint32_t layers, bool withDefaults) {
    DeviceConfiguration c;
    std::memcpy(c.macAddress, mac, 6);
    c.setFlags = ID;
    return addDeviceWithConfiguration(c, layers, DK_Active, withDefaults);
}

void ProjectModel::loadDevices() {
    KV_PROFILE_ZONE("model::ProjectModel::loadDevices");
    active_.clear();
    completed_.clear();
    std::vector<CloudFileName> snapshots;
    project_->listSnapshots(snapshots);
    // Entries are copied first: creating a single-camera device may append to the project's list.
    const std::vector<project::Device> entries = project_->devices;
    for (const project::Device& entry : entries) {
        DeviceData* d = addDeviceFromProjectEntry(entry, false, false);
        if (d == nullptr) {
            continue;
        }
        auto file = std::find_if(snapshots.begin(), snapshots.end(),
                                 [&](const CloudFileName& name) { return name.id == d->id(); });
        d->setSnapshotTaken(file != snapshots.end());
        if (file != snapshots.end()) {
            snapshots.erase(file);
        }
    }
    if (environment_.cloudErrors != nullptr) {
        environment_.cloudErrors->removeProjectErrorsWithCode(project_->info_.id, kDevicesDuplicateMacCode);
    }
    reportDuplicatesAtLoad(active_);
    reportDuplicatesAtLoad(completed_);
    setSortOrder(0);
    if (isRegularProject() && active_.size() == 1) {
        selectDevice(active_.front().get());
    }
    connections_->refreshWifiConnectedDevice();
    std::vector<sys::uuid_t> ids;
    for (auto& device : active_) {
        ids.push_back(device->id());
    }
    for (const sys::uuid_t& id : ids) {
        if (DeviceData* device = findDeviceById(id)) {
            connectDevice(device);
        }
    }
}

void ProjectModel::reportDuplicatesAtLoad(std::vector<std::unique_ptr<DeviceData>>& list) {
    sortList(list, 3);
    for (size_t i = 0; i < list.size();) {
        size_t end = i + 1;
        bool set = false;
        const uint8_t* mac = list[i]->getMacAddress(DCV_StoredValue, &set);
        while (set && end < list.size()) {
            bool otherSet = false;
            const uint8_t* other = list[end]->getMacAddress(DCV_StoredValue, &otherSet);
            if (!otherSet || std::memcmp(mac, other, 6) != 0) {
                break;
            }
            ++end;
        }
        if (end - i >= 2) {
            for (size_t k = i; k < end; ++k) {
                reportDuplicateDevice(list[k].get(), kDevicesDuplicateMacCode);
            }
        }
        i = end;
    }
}

DeviceData* ProjectModel::addDeviceFromProjectEntry(const project::Device& entry, bool animated,
                                                    bool connect) {
    DeviceData* d = createDevice(entry.commissioningState == 0 ? DK_Active : DK_Completed, animated);
    if (d == nullptr) {
        return nullptr;
    }
    d->setStateFlags(SF_ChecksDeferred, true);
    if (!isRegularProject()) {
        return d;
    }
    applyProjectEntry(d, entry);
    if (entry.state == 4) {
        d->setStateFlags(SF_SyncAttention, true);
        d->setSyncState(4);
    }
    if (d == connections_->getWifiConnectedDevice() && wifi_ != nullptr) {
        const WifiConnectionInfo info = wifi_->getConnectionInfo(false);
        d->wlanAccess().kind = 1;
        d->wlanAccess().address = info.cameraAddress;
        std::memcpy(d->wlanAccess().connection, info.wlanAddressData, sizeof info.wlanAddressData);
    }
    if (connect) {
        connectDevice(d);
    }
    return d;
}

void ProjectModel::applyProjectEntry(DeviceData* d, const project::Device& e) {
    const uint32_t both = DCV_StoredValue | DCV_WorkingValue;
    if (sys::isValidUUID(e.id)) {
        changeDeviceId(d, e.id);
    }
    d->setListKind(e.commissioningState == 0 ? LK_Active : LK_Completed);
    if (e.name[0] != 0) {
        d->setCameraName(e.name, both, 1, false);
    }
    if (!devicesAllZero(e.macAddress, 6)) {
        d->setMacAddress(e.macAddress, both, 1, false);
    } else {
        d->clearParametersSet(ID, both);
    }
    if (e.serialNumber[0] != 0) {
        d->setSerialNumber(e.serialNumber);
    }
    if (e.ctn[0] != 0) {
        d->setCommercialTypeNumber(e.ctn);
    }
    if (e.productName[0] != 0) {
        d->setProductName(e.productName);
    }
    if (e.comment[0] != 0) {
        d->setInfoText(e.comment, 3);
    }
    d->setDhcpEnabled(e.dhcp != 0, both, 1, false);
    if (DeviceData::isAddressValid(e.ipAddress)) {
        d->setIpAddress(e.ipAddress, both, 1, false);
    } else {
        d->clearParametersSet(IP4, both);
    }
    if (devicesIsProperMask(e.subnetMask)) {
        d->setSubnetMask(e.subnetMask, both, 1, false);
    } else {
        d->clearParametersSet(Subnet, both);
    }
    if (e.gateway != 0xFFFFFFFFu) {
        d->setGateway(e.gateway, both, 1, false);
    } else {
        d->clearParametersSet(Gateway, both);
    }
    if (e.dnsServer != 0xFFFFFFFFu) {
        d->setDnsServer(e.dnsServer, both, 1, false);
    } else {
        d->clearParametersSet(DNS, both);
    }
    const char* passwords[3] = {e.servicePassword, e.userPassword, e.livePassword};
    const uint8_t verified[3] = {e.servicePasswordSet, e.userPasswordSet, e.livePasswordSet};
    for (int account = 0; account < 3; ++account) {
        if (passwords[account][0] != 0) {
            d->setPassword(account, passwords[account], both, 1, false);
        }
    }
    if (e.loginPassword[0] != 0) {
        d->setLoginPassword(e.loginPassword, false);
    }
    // The retrieved layer holds the not-checked marker of a new record; a verified account replaces it, or
    // the verified flag would be lost with the next save.
    for (int account = 0; account < 3; ++account) {
        if (verified[account] != 0) {
            d->setPassword(account, kUnknownPasswordText, DCV_RetrievedValue, 1, false);
        }
    }
    d->setNtpServer(e.timeServerUrl, both, 1, false);
    d->setNtpMode(e.timeServerMode, both, 1, false);
    if (e.wlanPassphrase[0] != 0) {
        d->setWlanPassphrase(e.wlanPassphrase, false);
    }
    d->setLineCount(static_cast<uint32_t>(std::max(e.videoLineCount, 0)), false);
    d->setSyncState(e.state);
    std::vector<SnapshotTimeEntry> times;
    times.reserve(e.snapshotTimes.size());
    for (const project::SnapshotTime& t : e.snapshotTimes) {
        times.push_back({static_cast<uint32_t>(t.line), static_cast<uint64_t>(t.time)});
    }
    d->setSnapshotTimes(times);
    d->setFirmwareVersion(e.firmwareVersion);
    d->setDewarpableLens(e.subtype);
    d->setStateFlags(SF_TakeSettingsFromCamera, e.takeSettingsFromCamera != 0);
    d->setConfigurationPending(e.configurationPending != 0);
    SealState seal;
    seal.state = e.sealState;
    seal.values[0] = e.sealValue1;
    seal.values[1] = e.sealTime;
    seal.values[2] = e.sealValue2;
    d->setSealState(seal, false);
    d->setConclusionTime(e.finishTime, static_cast<int32_t>(e.finishValue));
    RelvaneRegistration relvane;
    relvane.registrationStatus = e.relvaneRegistrationState;
    relvane.connectivityState = e.relvaneConnectivity;
    project::copyText(relvane.texts[0], e.relvaneAccount);
    relvane.time = e.relvaneRegistrationTime;
    relvane.timeZoneOffset = static_cast<int32_t>(e.relvaneValue);
    d->setRelvaneRegistration(relvane, false);
    // Each WLAN value on its own: a mode saved for a camera that reported no WLAN capability is kept, so
    // that the next save writes the file as it was read.
    if (e.wifiPresent != 0) {
        d->setFeature(0, e.wifiPresent);
    }
    if (e.wifiPresent != 0 || e.wifiMode != 0) {
        d->setFeature(1, e.wifiMode);
    }
    d->clearDirty();
}

void ProjectModel::storeProjectEntry(project::Device& e, DeviceData* d) {
    e.id = d->id();
    bool set = false;
    const char16_t* name = d->getCameraName(DCV_StoredValue, &set);
    project::copyText(e.name, set ? name : u"");
    if (!d->getSerialNumber().empty()) {
        devicesCopyWide(e.serialNumber, d->getSerialNumber());
    }
    if (!d->getCommercialTypeNumber().empty()) {
        devicesCopyWide(e.ctn, d->getCommercialTypeNumber());
    }
    if (!d->getProductName().empty()) {
        devicesCopyWide(e.productName, d->getProductName());
    }
    devicesCopyWide(e.comment, d->getInfoText(1));
    const uint8_t* mac = d->getMacAddress(DCV_StoredValue, &set);
    if (set) {
        std::memcpy(e.macAddress, mac, 6);
    } else {
        std::memset(e.macAddress, 0, 6);
    }
    e.dhcp = d->getDhcpEnabled(DCV_StoredValue) ? 1 : 0;
    e.ipAddress = d->getIpAddress(DCV_StoredValue, &set);
    e.ipAddress = set ? e.ipAddress : 0;
    e.subnetMask = d->getSubnetMask(DCV_StoredValue, &set);
    e.subnetMask = set ? e.subnetMask : 0;
    e.dnsServer = d->getDnsServer(DCV_StoredValue, &set);
    e.dnsServer = set ? e.dnsServer : 0;
    e.gateway = d->getGateway(DCV_StoredValue, &set);
    e.gateway = set ? e.gateway : 0xFFFFFFFFu;
    char* passwords[3] = {e.servicePassword, e.userPassword, e.livePassword};
    uint8_t* verified[3] = {&e.servicePasswordSet, &e.userPasswordSet, &e.livePasswordSet};
    for (int account = 0; account < 3; ++account) {
        const char* text = d->getPassword(DCV_StoredValue, account);
        std::snprintf(passwords[account], 44, "%s", text != nullptr ? text : "");
        *verified[account] = devicesHasOwnPassword(*d, account) ? 1 : 0;
    }
    const char16_t* ntp = d->getNtpServer(DCV_StoredValue, &set);
    project::copyText(e.timeServerUrl, set ? ntp : u"");
    const uint8_t mode = d->getNtpMode(DCV_StoredValue, &set);
    e.timeServerMode = set ? mode : 2;
    project::copyText(e.loginPassword, d->getLoginPassword());
    project::copyText(e.wlanPassphrase, d->getWlanPassphrase());
    e.videoLineCount = static_cast<int32_t>(std::min<uint32_t>(d->getLineCount(), project::kMaxVideoLines));
    e.commissioningState = d->getListKind() == LK_Completed ? 1 : 0;
    e.snapshotTimes.clear();
    for (const SnapshotTimeEntry& t : d->getSnapshotTimes()) {
        e.snapshotTimes.push_back({static_cast<int32_t>(t.line), 0, static_cast<int64_t>(t.time)});
    }
    e.firmwareVersion = d->getFirmwareVersion();
    e.subtype = d->getDewarpableLens();
    e.takeSettingsFromCamera = d->hasStateFlags(SF_TakeSettingsFromCamera) ? 1 : 0;
    e.configurationPending = d->isConfigurationPending() ? 1 : 0;
    const SealState& seal = d->getSealState();
    e.sealState = seal.state;
    e.sealValue1 = seal.values[0];
    e.sealTime = seal.values[1];
    e.sealValue2 = seal.values[2];
    e.finishTime = d->getConclusionTime().seconds;
    e.finishValue = static_cast<uint32_t>(d->getConclusionTime().offset);
    const RelvaneRegistration& relvane = d->getRelvaneRegistration();
    e.relvaneConnectivity = relvane.connectivityState;
    e.relvaneRegistrationState = static_cast<uint8_t>(relvane.registrationStatus);
    if (relvane.texts[0][0] != 0 && relvane.registrationStatus == 0) {
        project::copyText(e.relvaneAccount, relvane.texts[0]);
        e.relvaneRegistrationTime = relvane.time;
        e.relvaneValue = static_cast<uint32_t>(relvane.timeZoneOffset);
    } else {
        e.relvaneAccount[0] = 0;
        e.relvaneRegistrationTime = 0;
        e.relvaneValue = 0;
    }
    uint32_t value = 0;
    e.wifiPresent = d->findFeature(0, value) && (value == 1 || value == 2) ? value : 0;
    value = 0;
    e.wifiMode = d->findFeature(1, value) && (value == 1 || value == 2) ? value : 0;
}

void ProjectModel::markPasswordsForCheck(DeviceData* device) {
    for (int account = 0; account < 3; ++account) {
        if (device->getPassword(DCV_StoredValue, account) != nullptr) {
            device->markPasswordChanged(account);
        }
    }
}

void ProjectModel::reportDuplicateDevice(DeviceData* device, int32_t code) {
    bool set = false;
    const uint8_t* mac = device->getMacAddress(DCV_StoredValue, &set);
    if (!set) {
        return; // nothing to report without a MAC
    }
    ICloudErrorList* errors = environment_.cloudErrors;
    if (errors != nullptr && !errors->hasItemErrorWithCode(project_->info_.id, device->id(), code)) {
        CloudError entry;
        entry.code = code;
        entry.projectId = project_->info_.id;
        entry.itemId = device->id();
        entry.text = devicesMacText(mac);
        errors->addError(entry);
    }
    device->setSyncState(4);
    device->setStateFlags(SF_SyncAttention, true);
    scheduleDelegateUpdateForDevice(device);
}

void ProjectModel::clearDuplicateReports(DeviceData* device, int32_t code) {
    ICloudErrorList* errors = environment_.cloudErrors;
    bool set = false;
    const uint8_t* mac = device->getMacAddress(DCV_StoredValue, &set);
    if (code != kDevicesDuplicateMacCode || !set || errors == nullptr) {
        return;
    }
    std::vector<sys::uuid_t> items;
    for (const CloudError& entry : errors->getErrors()) {
        if (entry.code != kDevicesDuplicateMacCode || !(entry.projectId == project_->info_.id)) {
            continue;
        }
        const DeviceData* other = findDeviceById(entry.itemId);
        bool otherSet = false;
        const uint8_t* otherMac =
            other != nullptr ? other->getMacAddress(DCV_StoredValue, &otherSet) : nullptr;
        if (otherSet && std::memcmp(otherMac, mac, 6) == 0) {
            items.push_back(entry.itemId);
        }
    }
    if (items.size() == 2 || items.size() == 1) {
        for (const sys::uuid_t& item : items) {
            errors->removeItemError(project_->info_.id, item, kDevicesDuplicateMacCode);
        }
    } else if (items.size() > 2) {
        errors->removeItemError(project_->info_.id, device->id(), kDevicesDuplicateMacCode);
    }
}

bool ProjectModel::isIpAddressAvailable(uint32_t address, const uint8_t* mac) const {
    const bool anyMac = mac == nullptr || devicesAllZero(mac, 6);
    for (const auto& device : active_) {
        bool storedSet = false;
        bool retrievedSet = false;
        const uint32_t stored = device->getIpAddress(DCV_StoredValue, &storedSet);
        const uint32_t retrieved = device->getIpAddress(DCV_RetrievedValue, &retrievedSet);
        if (!((storedSet && stored == address) || (retrievedSet && retrieved == address))) {
            continue;
        }
        bool macSet = false;
        bool workingSet = false;
        const uint8_t* own = device->getMacAddress(DCV_StoredValue, &macSet);
        const uint8_t* working = device->getMacAddress(DCV_WorkingValue, &workingSet);
        if (macSet) {
            if (workingSet && std::memcmp(own, working, 6) != 0) {
                own = nullptr;
            }
        } else {
            own = workingSet ? working : nullptr;
        }
        if (!anyMac && (own == nullptr || std::memcmp(own, mac, 6) != 0)) {
            return false;
        }
    }
    for (const auto& device : completed_) {
        bool set = false;
        if (device->getIpAddress(DCV_StoredValue, &set) == address && set) {
            return false;
        }
    }
    return true;
}

MergeReport ProjectModel::mergeProjectEntries(const std::vector<project::Device>& entries) {
    KV_PROFILE_ZONE("model::ProjectModel::mergeProjectEntries");
    MergeReport report;
    // Inside a batch of the adding screens the batch's end reloads the list.
    const bool ownBatch = !addingCameras_;
    if (ownBatch) {
        beginAddingCameras();
    }
    for (const project::Device& remote : entries) {
        if (findProjectEntry(remote.id) != nullptr || findDeviceById(remote.id) != nullptr) {
            if (remoteDiffersFromLocal(remote)) {
                report.conflicts.push_back(remote.id);
            }
            continue;
        }
        DeviceData* other = devicesAllZero(remote.macAddress, 6)
                                ? nullptr
                                : findDeviceByMac(remote.macAddress, DCV_StoredValue);
        project::Device entry = remote;
        entry.projectId = project_->info_.id;
        DeviceData* d = addDeviceFromProjectEntry(entry, false, true);
        if (d == nullptr) {
            report.notAdded.push_back(remote.id);
            continue;
        }
        project_->devices.push_back(entry);
        if (!project_->saveDevice(project_->devices.back(), 0) && host_ != nullptr) {
            host_->deviceSaveFailed(entry.id);
        }
        report.added.push_back(remote.id);
        if (other != nullptr) {
            reportDuplicateDevice(other, kDevicesDuplicateMacCode);
            reportDuplicateDevice(d, kDevicesDuplicateMacCode);
            report.duplicateMacs.push_back(remote.id);
        }
    }
    if (ownBatch) {
        endAddingCameras();
    }
    return report;
}

} // namespace model
