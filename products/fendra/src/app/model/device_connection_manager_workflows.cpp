// The camera workflows that the device connection manager starts: one operation per camera task,
// each building a named workflow from the steps into the device's workflow slot.

#include "cfg/workflow_steps.h"
#include "export/local_time_snapshot.h"
#include "helper/conversion_helpers.h"
#include "model/device_connection_manager.h"
#include "ui/localized_strings.h"
#include "utils/assert.h"
#include "utils/string.h"

#include <voqplus/network_scanner.h>

#include <cstring>

namespace model {
namespace {

using cfg::WorkflowStepKind;

// What the first write sends: the name, the passwords, the time server and the DNS server.
constexpr uint32_t kFirstWriteParams = CameraName | kPasswordParams | kTimeServerParams | DNS;
// What the second write sends: the subnet mask and the gateway.
constexpr uint32_t kSecondWriteParams = Subnet | Gateway;
// What the third stage applies by changing the camera's address.
constexpr uint32_t kAddressChangeParams = IP4 | DHCP;
// A write of these leaves the network scan's record of the camera out of date.
constexpr uint32_t kScanRecordParams = ID | kNetworkParams | PWD_Serv;
constexpr uint32_t kStorageBytes = 16384;

bool workflowsIsAscii(const char16_t* text) {
    for (const char16_t* unit = text; unit != nullptr && *unit != 0; ++unit) {
        if (*unit > 0x7F) {
            return false;
        }
    }
    return true;
}

uint32_t daylightSavingTable(cfg::DaylightSavingEntry (&entries)[20]) {
    helper::DstTable table{};
    const uint32_t count = helper::dstTransitionTable(table);
    std::memcpy(entries, table.entries, sizeof table.entries);
    return count;
}

const cfg::TimeSyncSource kTimeSource{&exporting::takeLocalTimeSnapshot, &daylightSavingTable};

cfg::VoqWorkflowItem* then(cfg::VoqWorkflowItem* item, WorkflowStepKind kind, const char* name = nullptr) {
    cfg::VoqWorkflowItem* next = cfg::addVoqWorkflowItemAfter(item);
    cfg::initWorkflowStepItem(next, kind);
    if (name != nullptr) {
        next->name = name;
    }
    return next;
}

cfg::VoqWorkflowTarget* targetOf(cfg::VoqWorkflow* workflow) {
    return cfg::getVoqWorkflowTarget(workflow, 0);
}

} // namespace

cfg::VoqWorkflow* DeviceConnectionManager::buildWorkflowWith(AppServices* services, DeviceData* device,
                                                             const char* name,
                                                             cfg::VoqWorkflowEventCallback callback,
                                                             void* userData, cfg::VoqWorkflowItem** first) {
    cfg::VoqWorkflow* workflow =
        cfg::createVoqWorkflow(services->heap, services->mainQueue, callback, userData, name);
    KV_CHECK(workflow != nullptr);
    cfg::VoqWorkflowGroup* group = cfg::addVoqWorkflowGroup(workflow);
    *first = cfg::getVoqWorkflowGroupFirstItem(group);
    cfg::VoqWorkflowTargetDesc desc;
    device->fillWorkflowTarget(desc);
    cfg::initVoqWorkflow(workflow, &desc, 1, kStorageBytes);
    return workflow;
}

cfg::VoqWorkflow* DeviceConnectionManager::buildWorkflow(DeviceData* device, const char* name,
                                                         cfg::VoqWorkflowItem** first) {
    return buildWorkflowWith(&services_, device, name, &eventCallback, this, first);
}

bool DeviceConnectionManager::expectIdentity(DeviceData* device, cfg::VoqWorkflow* workflow) {
    if (!device->hasMacAddress(DCV_StoredValue)) {
        return false;
    }
    targetOf(workflow)->putBlob(WDS_ExpectedMacAddress, device->getMacAddress(DCV_StoredValue), 6, 8);
    return true;
}

cfg::VoqWorkflow* DeviceConnectionManager::buildWriteWorkflow(DeviceData* device, const char* name,
                                                              WorkflowStepKind kind,
                                                              cfg::VoqWorkflowItem** step) {
    cfg::VoqWorkflowItem* first = nullptr;
    cfg::VoqWorkflow* workflow = buildWorkflow(device, name, &first);
    if (expectIdentity(device, workflow)) {
        cfg::initWorkflowStepItem(first, WorkflowStepKind::ConfirmIdentity);
        *step = then(first, kind);
    } else {
        cfg::initWorkflowStepItem(first, kind);
        *step = first;
    }
    return workflow;
}

void DeviceConnectionManager::refuseWriteToAnotherCamera(DeviceData* device) {
    device->setStateFlags(SF_WriteInProgress | SF_Rebooting, false);
    host_->showNotification(ui::localized(ui::TextId::AmbiguousNetworkConfiguration), 6.0f, 4);
}

void DeviceConnectionManager::startInto(DeviceData* device, uint32_t slot, cfg::VoqWorkflow* workflow) {
    device->setWorkflow(slot, workflow);
    cfg::dispatchVoqWorkflow(workflow);
}

void DeviceConnectionManager::checkReachability(DeviceData* device, uint32_t channels, uint32_t options) {
    if (device->hasStateFlags(SF_ChecksDeferred)) {
        return;
    }
    const int kind = (options & 1) != 0 ? 1 : 2;
    device->setSearching(channels, kind, true);
    if ((channels & ChannelScan) != 0) {
        if (!device->hasMacAddress(DCV_StoredValue)) {
            device->setSearching(ChannelScan, 0, false);
        } else if ((options & 2) != 0 && services_.discovery != nullptr) {
            services_.discovery->startScan(1);
        } else {
            cfg::DiscoveredDevice record{};
            const bool found = getScanRecord(device, record);
            if (found && takesScanAddress(device, record)) {
                device->clearParametersSet(IP4 | Subnet | Gateway | DHCP, DCV_RetrievedValue);
                const uint32_t before = device->getIpAddress(DCV_RetrievedValue);
                applyScanRecordQuietly(device, record);
                device->setStateFlags(SF_InitialPasswordPending, record.capabilities.hasCapability36 != 0);
                if (device->hasStateFlags(SF_TakeSettingsFromCamera)) {
                    device->copyConfiguration(DCV_RetrievedValue, DCV_StoredValue | DCV_WorkingValue, 0, 1);
                }
                device->setFirmwareVersion(record.firmwareVersion);
                if (device->getIpAddress(DCV_RetrievedValue) != before) {
                    checkReachability(device, ChannelVoq, 4);
                }
            }
            device->setReachability(RB_NetworkScan, found);
            device->setSearching(ChannelScan, 0, false);
        }
    }
    if ((channels & ChannelVoq) != 0) {
        if (voqChecks_.isDeferring()) {
            voqChecks_.push(device->id(), options);
        } else {
            startVoqCheck(device, options);
        }
    }
    if ((channels & ChannelWlan) != 0) {
        if (device->hasMacAddress(DCV_StoredValue) && wifi_ != nullptr && wifi_->getRadioState() == 2) {
            device->setReachability(RB_Wlan,
                                    wifi_->findCameraAccessPoint(device->getMacAddress(DCV_StoredValue)));
        }
        device->setSearching(ChannelWlan, 0, false);
    }
}

void DeviceConnectionManager::startVoqCheck(DeviceData* device, uint32_t options) {
    if (((device->getRunningWorkflows() & RW_CheckReachability) != 0 && (options & 4) == 0) ||
        hasRebootCountdown(device)) {
        return;
    }
    cfg::VoqWorkflowItem* first = nullptr;
    cfg::VoqWorkflow* workflow = buildWorkflow(device, "CheckReachability", &first);
    cfg::initWorkflowStepItem(first, WorkflowStepKind::CheckReachability);
    if (device->hasStateFlags(SF_InitialPasswordPending)) {
        targetOf(workflow)->putUInt32(WDS_InitialPasswordPending, 1);
    }
    device->setRunningWorkflows(RW_CheckReachability, true);
    startInto(device, WF_CheckReachability, workflow);
}

void DeviceConnectionManager::deferVoqChecks(bool on) {
    if (on) {
        voqChecks_.beginDeferring();
        return;
    }
    voqChecks_.endDeferring();
    if (!voqChecks_.isDeferring() && !onRunLoop_) {
        startQueuedVoqChecks(voqChecks_.size());
    }
}

void DeviceConnectionManager::startQueuedVoqChecks(size_t count) {
    for (const VoqCheckQueue::Entry& entry : voqChecks_.take(count)) {
        DeviceData* device = findDeviceById(entry.device);
        if (device == nullptr) {
            continue;
        }
        if (device->hasStateFlags(SF_ChecksDeferred)) {
            // Detached while it waited: its check is not started, and it is no longer being searched for.
            device->setSearching(ChannelVoq, 0, false);
            continue;
        }
        startVoqCheck(device, entry.options);
    }
}

void DeviceConnectionManager::checkReachabilityUnlessWriting(DeviceData* device) {
    if (!device->hasStateFlags(SF_WriteInProgress)) {
        checkReachability(device, ChannelScan | ChannelVoq | ChannelWlan, 0);
    }
}

void DeviceConnectionManager::readConfiguration(DeviceData* device) {
    if (device->hasStateFlags(SF_MacMismatch)) {
        return; // what answers at the address is another camera; a check that finds the device reads again
    }
    cfg::VoqWorkflowItem* first = nullptr;
    cfg::VoqWorkflow* workflow = buildWorkflow(device, "GetConfiguration", &first);
    cfg::initWorkflowStepItem(first, WorkflowStepKind::GetConfiguration);
    targetOf(workflow)->putUInt32(WDS_LineCount, device->getLineCount());
    startInto(device, WF_GetConfiguration, workflow);
    if (!device->hasStateFlags(SF_NoServiceAccess)) {
        workflow = buildWorkflow(device, "GetSealingState", &first);
        cfg::initWorkflowStepItem(first, WorkflowStepKind::GetSealStatus);
        startInto(device, WF_Seal, workflow);
        workflow = buildWorkflow(device, "GetStaticParameters", &first);
        cfg::initWorkflowStepItem(first, WorkflowStepKind::GetStaticParameters);
        startInto(device, WF_GetStaticParameters, workflow);
    }
    requestRelvaneStatus(&servicesCell_, device);
}

void DeviceConnectionManager::readConfigurationIfSelected(DeviceData* device) {
    if (device == host_->selectedDevice()) {
        readConfiguration(device);
    }
}

void DeviceConnectionManager::requestRelvaneStatus(AppServices* cell, DeviceData* device) {
    if (!DeviceData::isAddressValid(device->getConnectionAddress())) {
        return;
    }
    cfg::VoqWorkflowItem* first = nullptr;
    cfg::VoqWorkflow* workflow =
        buildWorkflowWith(cell, device, "GetRelvaneStatus", &relvaneEventCallback, cell, &first);
    cfg::initWorkflowStepItem(first, WorkflowStepKind::GetRelvaneStatus);
    const RelvaneRegistration& record = device->getRelvaneRegistration();
    if (record.registrationStatus == 0 && record.registrationValue != 0) {
        targetOf(workflow)->putUInt32(WDS_WriteKldStatus, 1);
    }
    targetOf(workflow)->putUInt32(WDS_RelvanePollGeneration, record.pollGeneration);
    device->setWorkflow(WF_GetRelvaneStatus, workflow);
    cfg::dispatchVoqWorkflow(workflow);
}

void DeviceConnectionManager::commissionKld(AppServices* cell, DeviceData* device, const char* first,
                                            const char* second) {
    if (!DeviceData::isAddressValid(device->getConnectionAddress())) {
        return;
    }
    cfg::VoqWorkflowItem* item = nullptr;
    cfg::VoqWorkflow* workflow =
        buildWorkflowWith(cell, device, "KLDCommission", &relvaneEventCallback, cell, &item);
    cfg::initWorkflowStepItem(item, WorkflowStepKind::KLDCommission);
    targetOf(workflow)->putStringUTF8(WDS_KldText1, first);
    targetOf(workflow)->putStringUTF8(WDS_KldText2, second);
    device->setWorkflow(WF_KLDCommission, workflow);
    cfg::dispatchVoqWorkflow(workflow);
}

void DeviceConnectionManager::setSocketKnockerMode(AppServices* cell, DeviceData* device, uint32_t mode) {
    if (!DeviceData::isAddressValid(device->getConnectionAddress())) {
        return;
    }
    cfg::VoqWorkflowItem* first = nullptr;
    cfg::VoqWorkflow* workflow =
        buildWorkflowWith(cell, device, "SetSocketKnockerMode", &relvaneEventCallback, cell, &first);
    cfg::initWorkflowStepItem(first, WorkflowStepKind::SetSocketKnockerMode);
    targetOf(workflow)->putUInt32(WDS_SocketKnockerMode, mode);
    device->setWorkflow(WF_SetSocketKnockerMode, workflow);
    cfg::dispatchVoqWorkflow(workflow);
}

bool DeviceConnectionManager::tryAuthentication(DeviceData* device, int32_t account, bool mark) {
    return startAuthentication(device, account, mark, false);
}

void DeviceConnectionManager::confirmInitialPassword(DeviceData* device) {
    if (!startAuthentication(device, 0, true, true)) {
        tellFailedWrites(device, WriteFailures::ServicePassword);
    }
}

void DeviceConnectionManager::tellFailedWrites(DeviceData* device, uint32_t settings) {
    writeFailures_.note(device, settings);
    const std::u16string text = writeFailures_.take(device);
    if (!text.empty()) {
        host_->showNotification(text.c_str(), 6.0f, 4);
    }
}

bool DeviceConnectionManager::startAuthentication(DeviceData* device, int32_t account, bool mark,
                                                  bool confirmsInitialPassword) {
    if (!DeviceData::isAddressValid(device->getConnectionAddress())) {
        return false;
    }
    KV_CHECK_MSG(account >= 0 && account <= 2, "tryAuthentication must operate on valid privilige level");
    static const char* const kNames[] = {"service", "user", "live"};
    static const uint32_t kSlots[] = {WF_AuthenticateService, WF_AuthenticateUser, WF_AuthenticateLive};
    static const uint32_t kFlags[] = {RW_AuthService, RW_AuthUser, RW_AuthLive};
    cfg::VoqWorkflow* workflow = cfg::createVoqWorkflow(services_.heap, services_.mainQueue, &eventCallback,
                                                        this, "TryAuthenticationForPriviligeLevel");
    cfg::VoqWorkflowItem* first = cfg::getVoqWorkflowGroupFirstItem(cfg::addVoqWorkflowGroup(workflow));
    cfg::initWorkflowStepItem(first, WorkflowStepKind::TryAuthenticationForPriviligeLevel);
    cfg::VoqWorkflowTargetDesc desc;
    device->fillWorkflowTarget(desc);
    std::snprintf(desc.userName, sizeof desc.userName, "%s", kNames[account]);
    const char* password = device->getPassword(DCV_StoredValue, account);
    std::snprintf(desc.password, sizeof desc.password, "%s", password != nullptr ? password : "");
    cfg::initVoqWorkflow(workflow, &desc, 1, kStorageBytes);
    const uint32_t level = 3 - static_cast<uint32_t>(account);
    targetOf(workflow)->putBlob(WDS_AccessLevelToProve, &level, 4, 4);
    if (confirmsInitialPassword) {
        // Tells the authentication events that this log-in checks an unanswered initial-password write.
        targetOf(workflow)->putUInt32(WDS_InitialPasswordPending, 1);
    }
    startInto(device, kSlots[account], workflow);
    if (mark) {
        device->setRunningWorkflows(kFlags[account], true);
    }
    if (account == 0) {
        device->setStateFlags(SF_LoginPasswordDiffers, false);
    }
    return true;
}

void DeviceConnectionManager::changeIpAddress(DeviceData* device) {
    cfg::VoqWorkflowItem* first = nullptr;
    cfg::VoqWorkflow* workflow = buildWriteWorkflow(device, "ChangeIP", WorkflowStepKind::ChangeIP, &first);
    cfg::VoqWorkflowTarget* target = targetOf(workflow);
    uint32_t value = 0;
    if (device->findFeature(3, value)) {
        then(first, WorkflowStepKind::ApplyNetworkSettings);
    } else {
        then(first, WorkflowStepKind::Reboot, "RebootDevice");
        target->putUInt32(WDS_RebootAfterChangeIp, 1);
    }
    if (device->getDhcpEnabled(DCV_StoredValue)) {
        target->putUInt32(WDS_Dhcp, 1);
        device->clearParametersSet(IP4 | Subnet | Gateway, DCV_RetrievedValue);
    } else {
        target->putUInt32(WDS_IpAddress, device->getIpAddress(DCV_StoredValue));
    }
    startInto(device, WF_ChangeIP, workflow);
}

void DeviceConnectionManager::applyNetworkSettings(DeviceData* device) {
    cfg::VoqWorkflowItem* first = nullptr;
    cfg::VoqWorkflow* workflow =
        buildWriteWorkflow(device, "ApplyNetworkSettings", WorkflowStepKind::ApplyNetworkSettings, &first);
    startInto(device, WF_ApplyNetworkSettings, workflow);
}

void DeviceConnectionManager::syncClientTime(DeviceData* device) {
    cfg::VoqWorkflowItem* first = nullptr;
    cfg::VoqWorkflow* workflow =
        buildWriteWorkflow(device, "SyncClientTime", WorkflowStepKind::SyncClientTime, &first);
    first->userData = const_cast<cfg::TimeSyncSource*>(&kTimeSource);
    startInto(device, WF_SyncClientTime, workflow);
}

void DeviceConnectionManager::rebootDevice(DeviceData* device, bool wait) {
    cfg::VoqWorkflowItem* first = nullptr;
    cfg::VoqWorkflow* workflow = buildWriteWorkflow(device, "RebootDevice", WorkflowStepKind::Reboot, &first);
    startInto(device, WF_RebootDevice, workflow);
    device->setStateFlags(SF_Rebooting, true);
    if (wait) {
        waitForRebootingDevice(device, rebootWait_, 0);
    }
}

void DeviceConnectionManager::sealDevice(DeviceData* device) {
    if (device->getSealState().state == 255) {
        return;
    }
    cfg::VoqWorkflowItem* first = nullptr;
    cfg::VoqWorkflow* workflow =
        buildWriteWorkflow(device, "SealDevice", WorkflowStepKind::EnableSeal, &first);
    then(first, WorkflowStepKind::GetSealStatus);
    startInto(device, WF_Seal, workflow);
}

void DeviceConnectionManager::setWlanMode(DeviceData* device, uint32_t mode, bool seal) {
    cfg::VoqWorkflowItem* item = nullptr;
    cfg::VoqWorkflow* workflow =
        buildWriteWorkflow(device, "set WLAN Mode", WorkflowStepKind::SetWLanMode, &item);
    targetOf(workflow)->putUInt32(WDS_WlanModeToWrite, mode);
    if (seal) {
        item = then(item, WorkflowStepKind::EnableSeal);
        item = then(item, WorkflowStepKind::GetSealStatus);
    }
    then(item, WorkflowStepKind::Reboot);
    startInto(device, WF_SetWLanMode, workflow);
    waitForRebootingDevice(device, rebootWait_, 1);
}

void DeviceConnectionManager::setAddressThroughScanner(DeviceData* device, uint32_t mode) {
    uint8_t mac[6];
    std::memcpy(mac, device->getMacAddress(DCV_RetrievedValue), 6);
    if (forgetScanRecord(device)) {
        device->setReachability(RB_NetworkScan, false);
    }
    device->clearConfiguration(DCV_RetrievedValue);
    if (device->getDhcpEnabled(DCV_StoredValue)) {
        voqplus::VoqOutputStream payload;
        payload.writeULong(1);
        voqplus::NetworkScanner::setCommand(mac, 1, payload);
    } else {
        const uint32_t ip = device->getIpAddress(DCV_StoredValue);
        const uint32_t mask = device->getSubnetMask(DCV_StoredValue);
        const uint32_t gateway = device->getGateway(DCV_StoredValue);
        voqplus::NetworkScanner::setIpAddress(mac, reinterpret_cast<const uint8_t*>(&ip),
                                              reinterpret_cast<const uint8_t*>(&mask),
                                              reinterpret_cast<const uint8_t*>(&gateway));
    }
    device->markRebooting();
    waitForRebootingDevice(device, rebootWait_, mode);
}

// ---- The write sequence

bool DeviceConnectionManager::writePart1(DeviceData* device, uint32_t d) {
    cfg::VoqWorkflowItem* first = nullptr;
    cfg::VoqWorkflow* workflow = buildWriteWorkflow(device, "WriteConfiguration_Part1",
                                                    WorkflowStepKind::WriteConfigurationPart1, &first);
    cfg::VoqWorkflowTarget* target = targetOf(workflow);
    bool stored = false;
    bool name = false;
    const char16_t* cameraName = device->getCameraName(DCV_StoredValue, &name);
    if ((d & CameraName) != 0 && name) {
        stored = target->putStringUTF16(WDS_CameraName, cameraName) || stored;
        if (device->getLineCount() == 1) {
            target->putStringUTF16(WDS_LineName, cameraName);
        }
    }
    static const uint32_t kIds[] = {WDS_ServicePassword, WDS_UserPassword, WDS_LivePassword};
    for (int account = 0; account < 3; ++account) {
        if ((d & passwordParam(account)) == 0) {
            continue;
        }
        const char* password = device->getPassword(DCV_StoredValue, account);
        if (password != nullptr) {
            stored = target->putStringUTF8(kIds[account], password) || stored;
        } else if (account > 0 && device->getFirmwareVersion() < kFirmwareRecent) {
            // Accounts that the project leaves open on older firmware are locked with a random password.
            char generated[20];
            helper::generateRandomPassword(generated, sizeof generated);
            stored = target->putStringUTF8(kIds[account], generated) || stored;
        }
    }
    bool dnsSet = false;
    const uint32_t dns = device->getDnsServer(DCV_StoredValue, &dnsSet);
    if ((d & DNS) != 0 && dnsSet) {
        stored = target->putUInt32(WDS_DnsServer, dns) || stored;
    }
    if ((d & kTimeServerParams) != 0) {
        bool modeSet = false;
        bool serverSet = false;
        const uint8_t mode = device->getNtpMode(DCV_StoredValue, &modeSet);
        const char16_t* server = device->getNtpServer(DCV_StoredValue, &serverSet);
        if (modeSet) {
            stored = target->putUInt32(WDS_NtpMode, mode) || stored;
        }
        if (serverSet && mode != 2) {
            char ascii[128] = {};
            // The camera takes 8-bit text only: a time server it cannot hold is not sent with its
            // characters turned into "?", and the installer is told rather than left with a write that
            // seems done.
            if (workflowsIsAscii(server) && utils::wideToAscii(server, ascii, sizeof ascii)) {
                stored = target->putStringUTF8(WDS_NtpServer, ascii) || stored;
            } else {
                writeFailures_.note(device, WriteFailures::TimeServer);
            }
        } else {
            stored = target->putStringUTF8(WDS_NtpServer, "") || stored;
        }
    }
    if (!stored) {
        cfg::destroyVoqWorkflow(workflow);
        tellFailedWrites(device, 0);
        return false;
    }
    startInto(device, WF_WriteConfigurationPart1, workflow);
    return true;
}

void DeviceConnectionManager::writePart2(DeviceData* device, uint32_t d) {
    cfg::VoqWorkflowItem* first = nullptr;
    cfg::VoqWorkflow* workflow = buildWriteWorkflow(device, "WriteConfiguration_Part2",
                                                    WorkflowStepKind::WriteConfigurationPart2, &first);
    cfg::VoqWorkflowTarget* target = targetOf(workflow);
    const bool toStatic =
        !device->getDhcpEnabled(DCV_StoredValue) && device->getDhcpEnabled(DCV_RetrievedValue);
    if ((d & Gateway) != 0 || toStatic) {
        target->putUInt32(WDS_Gateway, device->getGateway(DCV_StoredValue));
    }
    if ((d & Subnet) != 0 || toStatic) {
        target->putUInt32(WDS_SubnetMask, device->getSubnetMask(DCV_StoredValue));
    }
    if ((d & (IP4 | DHCP)) == 0) {
        target->putUInt32(WDS_ApplyNetworkSettings, 1);
    }
    startInto(device, WF_WriteConfigurationPart2, workflow);
}

bool DeviceConnectionManager::writeStage3(DeviceData* device, int32_t stage, uint32_t d) {
    if (!device->hasStateFlags(SF_Recording) && !device->hasStateFlags(SF_ManagedByRecorder)) {
        bool modeSet = false;
        const uint8_t mode = device->getNtpMode(DCV_StoredValue, &modeSet);
        const bool ntpActive = modeSet && mode != 2;
        const bool single = host_->isSingleCameraProject();
        if ((!single && device->isConfigurationPending()) || (single && host_->syncTimeWithConfiguration()) ||
            ntpActive) {
            syncClientTime(device);
        }
    }
    if (stage > 3 || (d & kAddressChangeParams) == 0) {
        device->setStateFlags(SF_WriteInProgress, false);
        return false;
    }
    changeIpAddress(device);
    if (device->wlanAccess().kind == 1 && wifi_ != nullptr) {
        wifi_->expectAccessPointAgain(device->getMacAddress(DCV_StoredValue));
        wifi_->joinCameraAccessPoint(device->getMacAddress(DCV_StoredValue));
    }
    return true;
}

void DeviceConnectionManager::writeConfiguration(DeviceData* device, int32_t stage) {
    if (device->hasStateFlags(SF_MacMismatch)) {
        // Another camera answers at the device's address: the project's settings are not written to it.
        refuseWriteToAnotherCamera(device);
        return;
    }
    device->setStateFlags(SF_WriteInProgress, true);
    if ((device->getReachability() & RB_Voq) == 0) {
        setAddressThroughScanner(device, 2);
        return;
    }
    uint32_t d = compareConfigurations(device->configuration(DCV_StoredValue),
                                       device->configuration(DCV_RetrievedValue));
    if (device->getDhcpEnabled(DCV_StoredValue)) {
        d &= ~kDhcpProvidedParams;
    }
    bool started = false;
    if (stage == 0 && device->hasStateFlags(SF_InitialPasswordPending) &&
        device->getPassword(DCV_StoredValue, 0) != nullptr) {
        cfg::VoqWorkflowItem* first = nullptr;
        cfg::VoqWorkflow* workflow = buildWriteWorkflow(device, "ChangeInitialPassword",
                                                        WorkflowStepKind::ChangeInitialPassword, &first);
        targetOf(workflow)->putStringUTF8(WDS_ServicePassword, device->getPassword(DCV_StoredValue, 0));
        startInto(device, WF_ChangeInitialPassword, workflow);
        started = true;
    }
    if (!started && stage <= 1 && (d & kFirstWriteParams) != 0) {
        started = writePart1(device, d);
    }
    if (!started && stage <= 2 && (d & kSecondWriteParams) != 0) {
        writePart2(device, d);
        started = true;
    }
    if (!started && !writeStage3(device, stage, d)) {
        return;
    }
    if ((d & kScanRecordParams) != 0 && forgetScanRecord(device)) {
        device->setReachability(RB_NetworkScan, false);
    }
}

} // namespace model
