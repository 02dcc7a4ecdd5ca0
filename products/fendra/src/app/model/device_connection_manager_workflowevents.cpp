// The events of the camera workflows, on the main thread: what each numbered event changes in the device
// record and which workflow it starts next.

#include "cfg/workflow_events.h"
#include "cfg/workflow_steps.h"
#include "model/device_connection_manager.h"
#include "notificationsmanager/notifications_manager.h"
#include "sys/clock.h"
#include "ui/localized_strings.h"
#include "utils/assert.h"
#include "utils/string.h"
#include "video/device_info.h"

#include <voqplus/codes.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace model {

using Target = cfg::VoqWorkflowTarget;

struct DeviceWorkflowEvents {
    DeviceConnectionManager* manager;
    cfg::VoqWorkflow* workflow;
    DeviceData* device;
    Target* target;

    // The workflow's steps write the target's store on the client's thread while these handlers run on
    // the main queue: every value is read as a copy taken under the store's lock.
    uint32_t u32(uint32_t id, uint32_t fallback = 0) const { return target->getUInt32(id, fallback); }
    bool flag(uint32_t id) const { return target->getFlag(id); }
    std::optional<std::u16string> wide(uint32_t id) const {
        const auto guard = target->lockStorage();
        if (target->getStorageData(id).type != cfg::VWST_StringUTF16) {
            return std::nullopt;
        }
        return target->copyStringUTF16(id);
    }
    std::optional<std::string> text(uint32_t id) const {
        const auto guard = target->lockStorage();
        if (target->getStorageData(id).type != cfg::VWST_StringUTF8) {
            return std::nullopt;
        }
        return target->copyStringUTF8(id);
    }
    // Copies a value of exactly `size` bytes; false when there is none.
    bool bytes(uint32_t id, void* out, uint32_t size) const {
        const auto guard = target->lockStorage();
        const void* data = target->findData(id, size);
        if (data != nullptr) {
            std::memcpy(out, data, size);
        }
        return data != nullptr;
    }
    static const char16_t* textOf(const std::optional<std::u16string>& value) {
        return value ? value->c_str() : nullptr;
    }
    void setRetrievedWide(uint32_t id,
                          void (DeviceData::*setter)(const char16_t*, uint32_t, int, bool)) const {
        if (const std::optional<std::u16string> value = wide(id)) {
            (device->*setter)(value->c_str(), DCV_RetrievedValue, 1, true);
        }
    }
    void setRetrievedWord(uint32_t id, void (DeviceData::*setter)(uint32_t, uint32_t, int, bool)) const {
        if (target->has(id)) {
            (device->*setter)(u32(id), DCV_RetrievedValue, 1, true);
        }
    }
    void takeSettingsFromCamera() const {
        if (device->hasStateFlags(SF_TakeSettingsFromCamera)) {
            device->copyConfiguration(DCV_RetrievedValue, DCV_StoredValue | DCV_WorkingValue, 0, 1);
        }
    }
    void setFeature(uint32_t key, bool present, uint32_t value) const {
        const bool changed = present ? device->setFeature(key, value) : device->removeFeature(key);
        if (changed) {
            device->markDirty();
        }
    }
    void rebootingUnlessApplicable() const {
        uint32_t value = 0;
        if (!device->findFeature(3, value)) {
            device->markRebooting();
        }
    }

    // The workflow's peer showed a MAC address other than the device's: it is another camera.
    bool answeredByAnotherCamera() const {
        uint8_t mac[6] = {};
        return device->hasMacAddress(DCV_StoredValue) && bytes(WDS_MacAddress, mac, sizeof mac) &&
               std::memcmp(mac, device->getMacAddress(DCV_StoredValue), sizeof mac) != 0;
    }

    void anotherCameraAnswered(int32_t code);
    void reachability(int32_t code, int32_t payload);
    void configuration(int32_t code, int32_t payload);
    void writeSequence(int32_t code, int32_t payload);
    void authentication(int32_t code);
    void other(int32_t code);
    void readyAfterReboot();
    void macRead();
    void passwordPresence(int account, uint32_t id);
    void calibration();
    void seal();
    void clockSet();
    void userPasswordWritten(int account);
    void initialPasswordTaken(const char* stored);
};

// Whatever another camera at the device's address answers is not the device's: its name, addresses,
// passwords, firmware and state stay out of the record, and the device does not count as reachable over
// VOQ+ while that camera holds its address. The rest of the workflow's answers are dropped.
void DeviceWorkflowEvents::anotherCameraAnswered(int32_t code) {
    device->setStateFlags(SF_MacMismatch, true);
    device->setReachability(RB_Voq, false);
    if (code == cfg::WEC_AnotherCameraAnswered) {
        manager->refuseWriteToAnotherCamera(device);
    } else if (code == cfg::WEC_ReachabilityDone || code == cfg::WEC_ReachabilityAnswerMissing) {
        device->setRunningWorkflows(RW_CheckReachability, false);
        device->setSearching(DeviceConnectionManager::ChannelVoq, 0, false);
    }
}

void DeviceWorkflowEvents::macRead() {
    uint8_t mac[6] = {};
    if (!bytes(WDS_MacAddress, mac, sizeof mac)) {
        return;
    }
    if (!device->hasMacAddress(DCV_StoredValue)) {
        if (device->hasStateFlags(SF_IdentityFromCamera) && !manager->takeIdentityFromCamera(device, mac)) {
            return;
        }
        device->setIpAddress(device->getIpAddress(DCV_StoredValue), DCV_RetrievedValue, 0, false);
    }
    device->setMacAddress(mac, DCV_RetrievedValue, 1, true);
    device->setStateFlags(SF_MacMismatch, false);
    device->setReachability(RB_Voq, true);
}

void DeviceWorkflowEvents::reachability(int32_t code, int32_t payload) {
    switch (code) {
    case cfg::WEC_ReachabilityStarted:
        device->setRunningWorkflows(RW_CheckReachability, true);
        device->setWorkflow(WF_CheckReachability, workflow);
        break;
    case cfg::WEC_ReachabilityAnswerMissing:
        device->setRunningWorkflows(RW_CheckReachability, false);
        device->setReachability(RB_Voq, false);
        device->setSearching(DeviceConnectionManager::ChannelVoq, 0, false);
        break;
    case cfg::WEC_ReachabilityDone:
        device->setRunningWorkflows(RW_CheckReachability, false);
        device->setSearching(DeviceConnectionManager::ChannelVoq, 0, false);
        manager->readConfigurationIfSelected(device);
        break;
    case cfg::WEC_MacAddressRead:
        macRead();
        break;
    case cfg::WEC_FirmwareVersionRead:
        if (const std::optional<std::string> version = text(WDS_FirmwareVersion)) {
            uint32_t packed = 0;
            if (video::parseFirmwareVersion(version->c_str(), packed)) {
                device->setFirmwareVersion(packed);
            }
        }
        break;
    case cfg::WEC_ServiceAccess:
        device->setStateFlags(SF_NoServiceAccess, false);
        break;
    case cfg::WEC_NoServiceAccess: {
        device->setStateFlags(SF_NoServiceAccess, true);
        device->setSearching(DeviceConnectionManager::ChannelVoq, 0, false);
        manager->host_->postDeviceNotification(NID_DeviceAuthenticationFailed, device);
        const char* stored = device->getPassword(DCV_StoredValue, 0);
        const char* login = device->getLoginPassword();
        if (stored != nullptr && (login[0] == 0 || std::strcmp(login, stored) != 0)) {
            device->setStateFlags(SF_LoginPasswordDiffers, true);
        }
        break;
    }
    case cfg::WEC_InitialPasswordPending:
        device->setStateFlags(SF_InitialPasswordPending, true);
        device->setStateFlags(SF_NoServiceAccess, false);
        break;
    case cfg::WEC_AccessProtectionRead:
        device->setStateFlags(SF_NoAccessProtection, !flag(WDS_AccessProtection));
        break;
    case cfg::WEC_LineCountRead:
        if (target->has(WDS_LineCount)) {
            device->setLineCount(u32(WDS_LineCount), true);
        }
        break;
    case cfg::WEC_Capability44Read:
        setFeature(0, payload != 0, static_cast<uint32_t>(payload));
        break;
    case cfg::WEC_Capability47Read:
        setFeature(3, payload == 1, 1);
        break;
    case cfg::WEC_BootStateReady:
        if (device->hasStateFlags(SF_Rebooting)) {
            device->setStateFlags(SF_Rebooting | SF_WriteInProgress, false);
        }
        break;
    case cfg::WEC_BootStateNotReady:
        device->setStateFlags(SF_Rebooting, true);
        break;
    default:
        break;
    }
}

void DeviceWorkflowEvents::passwordPresence(int account, uint32_t id) {
    if (u32(id) != 0) {
        const char* retrieved = device->getPassword(DCV_RetrievedValue, account);
        if (retrieved == nullptr || std::strcmp(retrieved, kNotCheckedPasswordText) == 0) {
            device->setPassword(account, kUnknownPasswordText, DCV_RetrievedValue, 1, true);
        }
    } else {
        device->setPassword(account, "", DCV_RetrievedValue, 1, true);
    }
}

void DeviceWorkflowEvents::calibration() {
    const uint32_t lines = target->has(WDS_LineCount) ? u32(WDS_LineCount) : 1;
    for (uint32_t i = 0; i < lines; ++i) {
        std::vector<uint8_t> calibration;
        {
            const auto guard = target->lockStorage();
            const cfg::VoqWorkflowStorageView view = target->getStorageData(WDS_CalibrationBase + 1 + i);
            if (view.data == nullptr || view.dataSize > 16384) {
                continue;
            }
            const auto* first = static_cast<const uint8_t*>(view.data);
            calibration.assign(first, first + view.dataSize);
        }
        device->setCalibration(i, calibration.data(), uint32_t(calibration.size()));
    }
    takeSettingsFromCamera();
}

void DeviceWorkflowEvents::configuration(int32_t code, int32_t payload) {
    switch (code) {
    case cfg::WEC_ConfigurationMacAddressRead: {
        uint8_t mac[6] = {};
        if (bytes(WDS_MacAddress, mac, sizeof mac)) {
            device->setMacAddress(mac, DCV_RetrievedValue, 1, true);
        }
        break;
    }
    case cfg::WEC_CameraNameRead:
        setRetrievedWide(WDS_CameraName, &DeviceData::setCameraName);
        break;
    case cfg::WEC_DhcpRead:
        device->setDhcpEnabled(u32(WDS_Dhcp) != 0, DCV_RetrievedValue, 1, true);
        break;
    case cfg::WEC_IpAddressRead:
        setRetrievedWord(WDS_IpAddress, &DeviceData::setIpAddress);
        break;
    case cfg::WEC_SubnetMaskRead:
        setRetrievedWord(WDS_SubnetMask, &DeviceData::setSubnetMask);
        break;
    case cfg::WEC_GatewayRead:
        setRetrievedWord(WDS_Gateway, &DeviceData::setGateway);
        break;
    case cfg::WEC_DnsServerRead:
        setRetrievedWord(WDS_DnsServer, &DeviceData::setDnsServer);
        break;
    case cfg::WEC_SerialNumberRead:
        device->setSerialNumber(textOf(wide(WDS_SerialNumber)));
        break;
    case cfg::WEC_CommercialTypeNumberRead:
        device->setCommercialTypeNumber(textOf(wide(WDS_CommercialTypeNumber)));
        break;
    case cfg::WEC_ProductNameRead:
        device->setProductName(textOf(wide(WDS_ProductName)));
        break;
    case cfg::WEC_ServicePasswordPresenceRead:
        passwordPresence(0, WDS_ServicePassword);
        break;
    case cfg::WEC_UserPasswordPresenceRead:
        passwordPresence(1, WDS_UserPassword);
        break;
    case cfg::WEC_LivePasswordPresenceRead:
        passwordPresence(2, WDS_LivePassword);
        break;
    case cfg::WEC_RecordingRead:
        device->setStateFlags(SF_Recording, flag(WDS_Recording));
        if (target->has(WDS_RecordingManager)) {
            const uint32_t manager = u32(WDS_RecordingManager);
            device->setStateFlags(SF_ManagedByRecorder, manager != 0);
            setFeature(2, manager != 0, manager);
        }
        break;
    case cfg::WEC_WlanModeRead:
        if (device->hasFeature(0, 2)) {
            setFeature(1, true, u32(WDS_WlanOperatingMode));
        }
        break;
    case cfg::WEC_NtpModeRead:
        device->setNtpMode(static_cast<uint8_t>(payload), DCV_RetrievedValue, 1, true);
        break;
    case cfg::WEC_NtpServerRead:
        setRetrievedWide(WDS_NtpServer, &DeviceData::setNtpServer);
        break;
    case cfg::WEC_CalibrationRead:
        calibration();
        break;
    default:
        break;
    }
}

void DeviceWorkflowEvents::userPasswordWritten(int account) {
    const char* stored = device->getPassword(DCV_StoredValue, account);
    device->setPassword(account, stored != nullptr ? stored : kUnknownPasswordText, DCV_RetrievedValue, 1,
                        true);
}

void DeviceWorkflowEvents::writeSequence(int32_t code, int32_t payload) {
    const char* stored = device->getPassword(DCV_StoredValue, 0);
    switch (code) {
    case cfg::WEC_ChangeIpDone:
        if (flag(WDS_RebootAfterChangeIp)) {
            manager->waitForRebootingDevice(
                device, device->wlanAccess().kind == 1 ? manager->rebootWaitWlan_ : manager->rebootWait_, 0);
        }
        break;
    case cfg::WEC_ApplyNetworkSettingsDone:
        // Applying the network settings ends a write sequence; nothing else clears its mark then.
        device->setStateFlags(SF_WriteInProgress, false);
        break;
    case cfg::WEC_InitialPasswordFailed:
        // The sequence stops here: the write is over, so is its mark.
        device->setStateFlags(SF_WriteInProgress, false);
        if (static_cast<uint32_t>(payload) >= voqplus::kResponseTimeout) {
            // No answer came: the camera may have taken the password all the same. A log-in with it tells.
            manager->confirmInitialPassword(device);
        } else {
            manager->tellFailedWrites(device, WriteFailures::ServicePassword);
        }
        break;
    case cfg::WEC_InitialPasswordAccepted:
        if (stored != nullptr) {
            target->setCredentials("service", stored);
        }
        initialPasswordTaken(stored);
        break;
    case cfg::WEC_ClockSet:
        clockSet();
        break;
    case cfg::WEC_ClockSetFailed:
        manager->writeFailures_.note(device, WriteFailures::DateTime);
        break;
    case cfg::WEC_ClockSyncDone:
        manager->tellFailedWrites(device, 0);
        break;
    case cfg::WEC_WriteRequestFailed:
        manager->writeFailures_.note(device, WriteFailures::settingOfWrite(payload));
        break;
    case cfg::WEC_WritePart1Done:
        manager->tellFailedWrites(device, 0);
        manager->writeConfiguration(device, 2);
        break;
    case cfg::WEC_WritePart2Done:
        manager->tellFailedWrites(device, 0);
        if (flag(WDS_ApplyNetworkSettings)) {
            if (device->hasFeature(3, 1)) {
                manager->applyNetworkSettings(device);
            } else {
                manager->rebootDevice(device, true);
            }
        } else {
            manager->writeConfiguration(device, 3);
        }
        break;
    case cfg::WEC_CameraNameWritten:
        setRetrievedWide(WDS_CameraName, &DeviceData::setCameraName);
        break;
    case cfg::WEC_DhcpWritten:
        device->setDhcpEnabled(u32(WDS_Dhcp) == 1, DCV_RetrievedValue, 1, true);
        rebootingUnlessApplicable();
        break;
    case cfg::WEC_IpAddressWritten:
        setRetrievedWord(WDS_IpAddress, &DeviceData::setIpAddress);
        rebootingUnlessApplicable();
        break;
    case cfg::WEC_SubnetMaskWritten:
        setRetrievedWord(WDS_SubnetMask, &DeviceData::setSubnetMask);
        break;
    case cfg::WEC_GatewayWritten:
        setRetrievedWord(WDS_Gateway, &DeviceData::setGateway);
        break;
    case cfg::WEC_ServicePasswordWritten:
        if (stored != nullptr) {
            device->setPassword(0, stored, DCV_RetrievedValue, 1, true);
            device->setLoginPassword(stored, true);
        }
        break;
    case cfg::WEC_UserPasswordWritten:
        userPasswordWritten(1);
        break;
    case cfg::WEC_LivePasswordWritten:
        userPasswordWritten(2);
        break;
    case cfg::WEC_DnsServerWritten:
        setRetrievedWord(WDS_DnsServer, &DeviceData::setDnsServer);
        break;
    case cfg::WEC_NtpModeWritten:
        device->setNtpMode(static_cast<uint8_t>(payload), DCV_RetrievedValue, 1, true);
        break;
    case cfg::WEC_NtpServerWritten:
        if (const std::optional<std::string> server = text(WDS_NtpServer)) {
            char16_t wideServer[128] = {};
            if (server->empty() || utils::utf8ToUtf16(server->c_str(), wideServer, 128)) {
                device->setNtpServer(wideServer, DCV_RetrievedValue, 1, true);
            }
        }
        break;
    default:
        break;
    }
}

void DeviceWorkflowEvents::initialPasswordTaken(const char* stored) {
    if (stored != nullptr) {
        device->setPassword(0, stored, DCV_RetrievedValue, 1, true);
        device->setLoginPassword(stored, false);
    }
    device->setStateFlags(SF_InitialPasswordPending, false);
    manager->writeConfiguration(device, 1);
}

void DeviceWorkflowEvents::clockSet() {
    const char16_t* format = ui::localized(ui::TextId::DateAndTimeSynchronizedTo);
    char16_t message[256] = {};
    if (format == nullptr) {
        return;
    }
    cfg::LocalTimeSnapshot snapshot{};
    char date[16] = {};
    char time[16] = {};
    if (bytes(WDS_TimeSnapshot, &snapshot, sizeof snapshot)) {
        const std::time_t local = static_cast<std::time_t>(snapshot.unixTime + snapshot.utcOffset);
        std::tm fields{};
        gmtime_r(&local, &fields);
        std::strftime(date, sizeof date, "%m/%d/%Y", &fields);
        std::strftime(time, sizeof time, "%H:%M:%S", &fields);
    }
    // "%s %s" with the date and the time.
    size_t n = 0;
    const char* fields[2] = {date, time};
    int field = 0;
    for (const char16_t* p = format; *p != 0 && n + 1 < 256; ++p) {
        if (p[0] == u'%' && p[1] == u's' && field < 2) {
            for (const char* s = fields[field++]; *s != 0 && n + 1 < 256; ++s) {
                message[n++] = static_cast<char16_t>(*s);
            }
            ++p;
        } else {
            message[n++] = *p;
        }
    }
    message[n] = 0;
    manager->host_->showNotification(message, 6.0f, 1);
}

void DeviceWorkflowEvents::authentication(int32_t code) {
    const char* user = target->desc.userName;
    uint32_t bit = EComWorkflowFlags::None;
    int account = 0;
    if (std::strcmp(user, "service") == 0) {
        bit = RW_AuthService;
    } else if (std::strcmp(user, "user") == 0) {
        bit = RW_AuthUser;
        account = 1;
    } else if (std::strcmp(user, "live") == 0) {
        bit = RW_AuthLive;
        account = 2;
    }
    KV_CHECK_MSG(bit != EComWorkflowFlags::None, "affectedWorkflowFlag != EComWorkflowFlags::None");
    const char* tried = target->desc.password;
    if (account == 0 && flag(WDS_InitialPasswordPending) &&
        (code == cfg::WEC_AuthenticatedBelowLevel || code == cfg::WEC_AuthenticatedAtLevel ||
         code == cfg::WEC_AuthenticationFailed)) {
        // This log-in asks whether an initial password whose write went unanswered took: any log-in with it
        // says yes.
        device->setRunningWorkflows(bit, false);
        if (code == cfg::WEC_AuthenticationFailed) {
            manager->tellFailedWrites(device, WriteFailures::ServicePassword);
        } else {
            initialPasswordTaken(device->getPassword(DCV_StoredValue, 0));
        }
        return;
    }
    if (code == cfg::WEC_AuthenticatedBelowLevel && tried[0] == 0 &&
        !device->isSet(DCV_RetrievedValue, passwordParam(account))) {
        device->setPassword(account, kUnknownPasswordText, DCV_RetrievedValue, 1, true);
    } else if (code == cfg::WEC_AuthenticatedAtLevel) {
        const char* retrieved = device->getPassword(DCV_RetrievedValue, account);
        if (tried[0] == 0) {
            device->setPassword(account, "", DCV_RetrievedValue, 1, true);
        } else if (retrieved == nullptr || retrieved[0] != 0) {
            const char* stored = device->getPassword(DCV_StoredValue, account);
            device->setPassword(account, stored != nullptr ? stored : tried, DCV_RetrievedValue, 1, true);
            if (account == 0) {
                device->setLoginPassword(tried, true);
            }
        }
    }
    if (code == cfg::WEC_AuthenticatedBelowLevel || code == cfg::WEC_AuthenticatedAtLevel ||
        code == cfg::WEC_AuthenticationFailed) {
        device->setRunningWorkflows(bit, false);
    }
}

void DeviceWorkflowEvents::seal() {
    uint8_t state = 0;
    if (!bytes(WDS_SealState, &state, 1)) {
        return; // a camera that did not send the state leaves the record as it is
    }
    SealState record;
    record.state = state;
    record.values[0] = u32(WDS_SealWord2);
    record.values[1] = u32(WDS_SealWord1);
    const int64_t now = static_cast<int64_t>(std::time(nullptr)) + sys::timeZoneOffsetSeconds();
    record.values[2] = static_cast<uint32_t>(u32(WDS_SealWord3) + u32(WDS_SealWord1) - now);
    device->setSealState(record, true);
}

void DeviceWorkflowEvents::readyAfterReboot() {
    const uint32_t mode = u32(WDS_AfterReboot);
    if (mode == 2) {
        manager->writeConfiguration(device, 0);
    } else if (mode == 1) {
        device->setStateFlags(SF_WriteInProgress, false);
        manager->checkReachability(device, 7, 5);
    }
    device->setStateFlags(SF_Rebooting, false);
}

void DeviceWorkflowEvents::other(int32_t code) {
    switch (code) {
    case cfg::WEC_StaticParametersDone:
        device->setDewarpableLens(flag(WDS_DewarpableLens) ? 1 : 0);
        break;
    case cfg::WEC_SealStatusRead:
        seal();
        break;
    case cfg::WEC_RebootRequested:
        device->setStateFlags(SF_Rebooting, true);
        break;
    case cfg::WEC_RebootWaitEnded:
        device->setStateFlags(SF_Rebooting | SF_WriteInProgress, false);
        break;
    case cfg::WEC_ReadyAfterReboot:
        if (!target->has(WDS_ExpectedMacAddress)) {
            readyAfterReboot();
        } // else the identity check that follows tells whether it is the device that is ready
        break;
    case cfg::WEC_IdentityConfirmed:
        if (flag(WDS_ReadyAfterReboot)) {
            readyAfterReboot();
        }
        break;
    case cfg::WEC_RebootWaitAborted:
        device->setStateFlags(SF_Rebooting | SF_WriteInProgress, false);
        device->setReachability(RB_Voq, false);
        break;
    default:
        break;
    }
}

namespace {

// Whether a status read ends the polling of a registration: it was sent after the latest registration was
// handed over (a read sent before may still tell the state from before it) and tells a registration that
// is no longer running.
bool endsRelvanePolling(Target& target, const RelvaneRegistration& record) {
    constexpr uint32_t kRegistrationRunning = 1;
    return (record.flags & kRelvanePollStatus) != 0 &&
           target.findData(WDS_RelvanePollGeneration, 4) != nullptr &&
           target.getUInt32(WDS_RelvanePollGeneration) == record.pollGeneration &&
           target.findData(WDS_KldStatus1, 4) != nullptr &&
           target.getUInt32(WDS_KldStatus1) != kRegistrationRunning;
}

// The device an event concerns; null when there is none or the event ended the workflow (which is then
// taken out of its slot and destroyed).
DeviceData* deviceOfEvent(cfg::VoqWorkflow* workflow, const cfg::VoqWorkflowEvent& event, Target*& target) {
    target = cfg::getVoqWorkflowTarget(workflow, 0);
    auto* device = target != nullptr ? static_cast<DeviceData*>(target->desc.user) : nullptr;
    if (device != nullptr && event.type == cfg::WorkflowFinished) {
        device->clearWorkflow(workflow);
        cfg::destroyVoqWorkflow(workflow);
        return nullptr;
    }
    return device;
}

} // namespace

void DeviceConnectionManager::eventCallback(void* context, cfg::VoqWorkflow* workflow,
                                            const cfg::VoqWorkflowEvent& event) {
    auto* self = static_cast<DeviceConnectionManager*>(context);
    Target* target = nullptr;
    DeviceData* device = deviceOfEvent(workflow, event, target);
    if (device == nullptr) {
        return;
    }
    if (event.type == cfg::ItemDeferred && event.payload == 129) {
        device->setStateFlags(SF_NoServiceAccess, true);
        return;
    }
    DeviceWorkflowEvents events{self, workflow, device, target};
    const int32_t code = event.type;
    if (events.answeredByAnotherCamera()) {
        events.anotherCameraAnswered(code);
    } else if (code >= cfg::WEC_ReachabilityStarted && code <= cfg::WEC_BootStateNotReady) {
        events.reachability(code, event.payload);
    } else if (code >= cfg::WEC_ConfigurationStarted && code <= cfg::WEC_NtpServerRead) {
        events.configuration(code, event.payload);
    } else if (code >= cfg::WEC_AuthenticationStarted && code <= cfg::WEC_AuthenticationFailed) {
        events.authentication(code);
    } else if ((code >= cfg::WEC_ChangeIpStarted && code <= cfg::WEC_NtpServerWritten)) {
        events.writeSequence(code, event.payload);
    } else {
        events.other(code);
    }
}

void DeviceConnectionManager::relvaneEventCallback(void* context, cfg::VoqWorkflow* workflow,
                                                   const cfg::VoqWorkflowEvent& event) {
    auto* cell = static_cast<AppServices*>(context);
    Target* target = nullptr;
    DeviceData* device = deviceOfEvent(workflow, event, target);
    if (device == nullptr) {
        return;
    }
    RelvaneRegistration record = device->getRelvaneRegistration();
    auto word = [&](uint32_t id, auto apply) {
        if (target->findData(id, 4) != nullptr) {
            apply(target->getUInt32(id));
        }
    };
    switch (event.type) {
    case cfg::WEC_RelvaneStatusRead:
        word(WDS_KldStatus1, [&](uint32_t v) { record.registrationStatus = v; });
        word(WDS_KldStatus2, [&](uint32_t v) { record.registrationValue = v; });
        word(WDS_SocketKnockerMode, [&](uint32_t v) { record.connectivityState = static_cast<uint8_t>(v); });
        word(WDS_SocketKnockerStatus1, [&](uint32_t v) { record.connectivityValues[0] = v; });
        word(WDS_SocketKnockerStatus2, [&](uint32_t v) { record.connectivityValues[1] = v; });
        if (endsRelvanePolling(*target, record)) {
            record.flags &= ~kRelvanePollStatus;
        }
        break;
    case cfg::WEC_SocketKnockerModeWritten:
        record.connectivityState = static_cast<uint8_t>(event.payload);
        device->setRelvaneRegistration(record, true);
        requestRelvaneStatus(cell, device);
        return;
    case cfg::WEC_KldCommissionAccepted: {
        const std::string text = target->copyStringUTF8(WDS_KldText1);
        if (target->getStorageData(WDS_KldText1).type != cfg::VWST_StringUTF8 ||
            !utils::utf8ToUtf16(text.c_str(), record.texts[0], 128)) {
            return;
        }
        record.registrationStatus = 1;
        record.timeZoneOffset = sys::timeZoneOffsetSeconds();
        record.time = static_cast<uint32_t>(std::time(nullptr) + record.timeZoneOffset - 946684800);
        break;
    }
    case cfg::WEC_KldCommissionDone:
        record.flags |= kRelvanePollStatus;
        ++record.pollGeneration;
        break;
    default:
        return;
    }
    device->setRelvaneRegistration(record, true);
}

} // namespace model
