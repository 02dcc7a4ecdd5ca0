#include "model/device_status_evaluator.h"

#include "model/device_data.h"
#include "ui/localized_strings.h"

#include <cstring>
#include <string>

namespace model {
namespace {

constexpr uint32_t kNetworkBits = IP4 | Subnet | Gateway | DHCP;
// "This camera is password protected": the camera refused the log-in before it could tell anything more.
constexpr uint32_t kEvaluatorPasswordProtectedCode = 8;
// "To connect to the camera, you need to accept the pending certificate first."
constexpr uint32_t kEvaluatorCertificateCode = 7;

// While a certificate waits for the installer, the camera cannot be reached over the control channel, so
// the reachability rules tell of a network fault ("not reachable directly", "cannot be found in LAN",
// "not reachable") or of nothing to do; a camera found by its address alone tells its MAC address only once
// its certificate is trusted, so "MAC address is required" is not what waits either. What waits is the
// certificate; every other code stays.
uint32_t evaluatorCertificateCode(const DeviceData& device, uint32_t code) {
    if (!device.hasStateFlags(SF_CertificatePending)) {
        return code;
    }
    switch (code) {
    case 0:
    case 9:
    case 11:
    case 20:
    case 21:
    case 24:
        return kEvaluatorCertificateCode;
    default:
        return code;
    }
}

bool differsInNetwork(const DeviceData& device) {
    return (compareConfigurations(device.configuration(DCV_StoredValue),
                                  device.configuration(DCV_RetrievedValue)) &
            kNetworkBits) != 0;
}

bool storedMacOrIp(const DeviceData& device) {
    return device.isSet(DCV_StoredValue, ID) || device.isSet(DCV_StoredValue, IP4);
}

bool passwordTolerated(const DeviceData& device, int account) {
    if (account > 0 && device.hasRecentFirmware()) {
        return false;
    }
    const char* retrieved = device.getPassword(DCV_RetrievedValue, account);
    return device.getPassword(DCV_StoredValue, account) == nullptr && retrieved != nullptr &&
           retrieved[0] != 0;
}

struct Derivation {
    uint32_t code = 0;
    uint32_t action = 0;
    bool fixed = false;
    bool acted = false;
};

} // namespace

uint32_t DeviceStatusEvaluator::evaluateConnectionState(DeviceData& device) const {
    device.setMismatch(0);
    if (device.getConnectionState() == 0) {
        return 0;
    }
    if (device.getEditedParameters() != 0) {
        return 2;
    }
    if (device.getInfoText(2) != device.getInfoText(1)) {
        return 3;
    }
    const DeviceConfiguration& stored = device.configuration(DCV_StoredValue);
    const DeviceConfiguration& retrieved = device.configuration(DCV_RetrievedValue);
    if (!layersAgree(stored, device.configuration(DCV_WorkingValue), kAllDeviceParams)) {
        return 4;
    }
    if (!stored.isSet(ID)) {
        return 5;
    }
    const uint32_t flags = device.getStateFlags();
    if (missingSettings(device) != 0) {
        return 6;
    }
    if ((retrieved.setFlags & 0xE3F) != 0xE3F) {
        return 7;
    }
    uint32_t mask = 0xFFE | (stored.isSet(CameraName) ? 0x1u : 0u);
    if (device.hasRecentFirmware() && !stored.isSet(PWD_User)) {
        mask &= ~uint32_t{PWD_User};
    }
    if (device.hasRecentFirmware() && !stored.isSet(PWD_Live)) {
        mask &= ~uint32_t{PWD_Live};
    }
    if ((flags & SF_NoAccessProtection) != 0 && !stored.isSet(PWD_Serv)) {
        mask &= ~uint32_t{PWD_Serv};
    }
    // A DNS server the project leaves empty is never written: the camera's own stands.
    if (!stored.isSet(DNS)) {
        mask &= ~uint32_t{DNS};
    }
    if (stored.dhcp == 1) {
        mask &= ~uint32_t{0x81C};
    }
    uint32_t result = 10;
    if (!layersAgree(stored, retrieved, mask)) {
        const uint32_t d = compareConfigurations(stored, retrieved) & mask;
        bool tolerated = (d & ~kPasswordParams) == 0;
        for (int account = 0; account < 3 && tolerated; ++account) {
            if ((d & passwordParam(account)) != 0) {
                tolerated = passwordTolerated(device, account);
            }
        }
        if (!tolerated) {
            device.setMismatch(d);
            return 9;
        }
    }
    return result == 10 && device.hasSnapshot() ? 11 : result;
}

uint32_t DeviceStatusEvaluator::missingSettings(const DeviceData& device) {
    const DeviceConfiguration& stored = device.configuration(DCV_StoredValue);
    uint32_t missing = 0;
    if (!(stored.isSet(DHCP) && stored.dhcp == 1)) {
        for (const uint32_t param : {uint32_t{IP4}, uint32_t{Subnet}, uint32_t{Gateway}}) {
            missing |= stored.isSet(param) ? 0u : param;
        }
    }
    if (!device.isPasswordVerified(0) && !stored.isSet(PWD_Serv) &&
        !device.hasStateFlags(SF_NoAccessProtection)) {
        missing |= PWD_Serv;
    }
    return missing;
}

uint32_t DeviceStatusEvaluator::followUpChecks(DeviceData& device, uint32_t now, uint32_t old) const {
    uint32_t r = old == 0 ? uint32_t{CheckConnectionState} : 0u;
    if (old == 5 && device.isSet(DCV_StoredValue, ID)) {
        r = CheckConnectionState;
    }
    if ((old == 3 || old == 4 || old == 5) && now != 2 && !device.hasStateFlags(SF_NoServiceAccess)) {
        r |= CheckConnectionState;
    }
    if (device.isDirty() && now != 2 && now != 4) {
        r |= PersistData;
        device.clearDirty();
    }
    return r;
}

uint32_t DeviceStatusEvaluator::configurationStateFromReachability(const DeviceData& device) const {
    const uint32_t reach = device.getReachability();
    if ((reach & (RB_NetworkScan | RB_Voq)) != 0) {
        return 3;
    }
    if (reach == RB_Wlan) {
        return 2;
    }
    return device.isSet(DCV_StoredValue, ID) ? 1 : 0;
}

void DeviceStatusEvaluator::deriveStatus(const DeviceData& device, uint32_t& code, uint32_t& action) const {
    deriveRegularStatus(device, code, action);
    code = evaluatorCertificateCode(device, code);
}

void DeviceStatusEvaluator::deriveSingleCameraStatus(const DeviceData& device, uint32_t& code,
                                                     uint32_t& action) const {
    deriveSingleStatus(device, code, action);
    code = evaluatorCertificateCode(device, code);
}

void DeviceStatusEvaluator::deriveRegularStatus(const DeviceData& device, uint32_t& code,
                                                uint32_t& action) const {
    Derivation s;
    const uint32_t flags = device.getStateFlags();
    const uint32_t reach = device.getReachability();
    const uint32_t conn = device.getConnectionState();
    const uint32_t cfgState = device.getConfigurationState();
    auto done = [&] {
        code = s.code;
        action = s.action;
    };
    if (device.getListKind() == 1) {
        s.code = 2;
        s.action = 23;
        return done();
    }
    if ((flags & SF_Busy) != 0) {
        s.code = 27;
        s.fixed = true;
    }
    if ((flags & SF_CertificatePending) != 0) {
        s.action = 7;
        s.acted = true;
    } else if ((flags & SF_NoServiceAccess) != 0 && (flags & SF_Busy) == 0) {
        // A camera that refused the log-in is asked for its password, also when the refusal kept it from
        // answering anything else.
        s.action = 8;
        s.acted = true;
    }
    if (!s.fixed) {
        if ((flags & SF_Rebooting) != 0) {
            s = {28, 28, true, true};
        } else if ((flags & SF_Checking) != 0) {
            s = {29, 29, true, true};
        }
    }
    if ((flags & SF_ManagedByRecorder) != 0) {
        s.code = 3;
        s.fixed = true;
    } else if ((flags & SF_Recording) != 0) {
        s.code = 4;
        s.fixed = false;
    }
    if (reach == 0) {
        if (!s.acted && storedMacOrIp(device)) {
            s.code = 24;
        } else if (s.action == 8 && !s.fixed) {
            s.code = kEvaluatorPasswordProtectedCode;
        }
    } else if ((reach & 0x6) == RB_Wlan) {
        if (!s.fixed) {
            s.code = 24;
        }
        if (!s.acted && &device != wifiDevice_) {
            s.action = 13;
            s.acted = true;
        }
    }
    if (s.fixed && s.code != 3) {
        return done();
    }
    if (!s.fixed) {
        if (conn == 2) {
            s.code = 16;
            return done();
        }
        if (conn == 3 || conn == 4) {
            s.code = 6;
            return done();
        }
        if (conn == 5) {
            s.code = 21;
            return done();
        }
        if (conn == 6) {
            s.code = 22;
            if ((reach & RB_Voq) != 0 && (flags & SF_NoServiceAccess) == 0) {
                s.action = 31;
            }
            return done();
        }
    }
    if (conn == 9 || (flags & SF_InitialPasswordPending) != 0) {
        if (cfgState == 1) {
            s.code = 24;
        } else if ((flags & SF_FirmwareNotSupported) != 0) {
            s.code = 5;
        } else if (cfgState != 3) {
        } else if ((reach & RB_Voq) != 0) {
            const bool hold = (flags & 0x40003) != 0 || (conn == 9 && (device.getMismatch() & 0x600) != 0 &&
                                                         (flags & SF_Recording) != 0);
            if (!hold) {
                s.code = 30;
            }
            if (!s.acted && (flags & SF_InitialPasswordPending) == 0) {
                s.action = 31;
            }
        } else {
            s.code = differsInNetwork(device) ? 9 : 24;
        }
        return done();
    }
    if (!s.fixed && (flags & SF_FinalReview) != 0) {
        s.code = 12;
        s.action = 12;
        return done();
    }
    if (conn == 10) {
        if ((reach & RB_Voq) == 0) {
            s.code = 11;
        } else if ((flags & 0x2003) == 0) {
            s.code = 18;
            s.action = 0;
        } else if ((flags & SF_FirmwareNotSupported) != 0) {
            s.code = 5;
        }
        return done();
    }
    if (conn == 11 && (reach & RB_Voq) != 0) {
        if (!s.acted && (flags & 0x2003) == 0) {
            s.action = 18;
        }
        s.code = (flags & SF_FirmwareNotSupported) != 0 ? 5 : 10;
        return done();
    }
    if (!s.fixed && conn == 7 && (reach & RB_NetworkScan) != 0 && (reach & RB_Voq) == 0 &&
        (flags & SF_InitialPasswordPending) == 0) {
        s.code = differsInNetwork(device) ? 20 : 9;
    }
    done();
}

void DeviceStatusEvaluator::deriveSingleStatus(const DeviceData& device, uint32_t& code,
                                               uint32_t& action) const {
    Derivation s;
    const uint32_t flags = device.getStateFlags();
    const uint32_t reach = device.getReachability();
    const uint32_t conn = device.getConnectionState();
    const uint32_t cfgState = device.getConfigurationState();
    if ((flags & SF_Busy) != 0) {
        s.code = 27;
        s.fixed = true;
    } else if ((flags & SF_MacMismatch) != 0) {
        s = {1, 1, true, true};
    } else if ((flags & SF_FirmwareNotSupported) != 0) {
        s = {5, 5, true, true};
    } else if ((flags & SF_CertificatePending) != 0) {
        s.action = 7;
        s.fixed = s.acted = true;
    } else if ((flags & SF_NoServiceAccess) != 0) {
        s.action = (flags & SF_Checking) != 0 ? 26 : 8;
        s.fixed = s.acted = true;
        if ((reach & RB_Voq) == 0) {
            s.code = kEvaluatorPasswordProtectedCode;
        }
    }
    if ((flags & SF_Rebooting) != 0) {
        s.action = 28;
        s.fixed = s.acted = true;
    } else if (!s.fixed && (flags & SF_Checking) != 0) {
        s = {29, 29, true, true};
    }
    if ((flags & SF_ManagedByRecorder) != 0) {
        s.code = 3;
        s.fixed = true;
    } else if ((flags & SF_Recording) != 0) {
        s.code = 4;
        s.fixed = false;
    }
    bool toStep6 = false;
    if (reach != 0 || s.acted) {
        if ((flags & SF_Checking) == 0 && (reach & 0x6) == RB_Wlan) {
            if (!s.fixed) {
                s.code = 24;
            }
            if (!s.acted && &device != wifiDevice_) {
                s.action = 13;
            }
            toStep6 = true;
        }
    } else if (storedMacOrIp(device)) {
        s.code = 24;
    }
    bool toStep7 = false;
    if (!toStep6) {
        if (!s.fixed) {
            if (conn == 2 || conn == 4 || conn == 5) {
                s.code = conn == 2 ? 16 : (conn == 4 ? 6 : 21);
                code = s.code;
                action = s.action;
                return;
            }
            if (conn == 6) {
                if ((reach & 0x3) == RB_NetworkScan && (flags & SF_InitialPasswordPending) == 0) {
                    s.code = differsInNetwork(device) ? 20 : 9;
                } else {
                    s.code = 22;
                }
                code = s.code;
                action = s.action;
                return;
            }
            if (conn == 9 || (flags & SF_InitialPasswordPending) != 0) {
                if (cfgState == 1) {
                    s.code = 24;
                } else if (cfgState == 3) {
                    s.code = 30;
                    s.action = 31;
                }
                code = s.code;
                action = s.action;
                return;
            }
            toStep7 = true;
        }
    }
    if (!toStep7 && s.code != 3 && s.code != 4) {
        code = s.code;
        action = s.action;
        return;
    }
    if (conn == 10 || conn == 11) {
        if (cfgState == 3 && (reach & RB_Voq) != 0) {
            s.code = 18;
            if (device.isWlanActive()) {
                s.action = 25;
            }
        } else {
            s.code = 10;
            s.action = 0;
        }
    }
    code = s.code;
    action = s.action;
}

uint32_t DeviceStatusEvaluator::statusColor(uint32_t code) {
    switch (code) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 16:
        return 0;
    case 6:
    case 7:
    case 12:
        return 4;
    case 2:
    case 10:
    case 18:
    case 23:
        return 6;
    default:
        return 10;
    }
}

const char16_t* DeviceStatusEvaluator::statusTitle(uint32_t code) {
    switch (code) {
    case 2:
    case 23:
        return ui::localized(ui::TextId::CameraConfigurationIsConcluded);
    case 5:
        return ui::localized(ui::TextId::FirmwareVersionNotSupportedStatusEvaluator);
    case 6:
        return ui::localized(ui::TextId::ChangeSettings);
    case 8:
        return ui::localized(ui::TextId::ThisCameraIsPasswordProtected);
    case 9:
        return ui::localized(ui::TextId::CameraNotReachableDirectlyDue);
    case 10:
        return ui::localized(ui::TextId::CameraConfigurationIsComplete);
    case 12:
        return ui::localized(ui::TextId::AlmostDone);
    case 16:
        return ui::localized(ui::TextId::OneMoreFieldsIncorrectEntries);
    case 18:
        return ui::localized(ui::TextId::SettingsAreActiveOnCamera);
    case 20:
        return ui::localized(ui::TextId::CameraIsNotReachableDirectly);
    case 21:
        return ui::localized(ui::TextId::MacAddressIsRequired);
    case 22:
        return ui::localized(ui::TextId::ConfigurationIsIncomplete);
    case 24:
        return ui::localized(ui::TextId::CameraCannotBeFoundInLan);
    case 26:
        return ui::localized(ui::TextId::PasswordEntered);
    case 29:
        return ui::localized(ui::TextId::SearchingCamera);
    case 31:
        return ui::localized(ui::TextId::CompareSettings);
    default:
        return ui::localized(ui::TextId::CurrentConfigurationState);
    }
}

const char16_t* DeviceStatusEvaluator::statusDescription(uint32_t code, bool shortForm) {
    static const struct {
        uint32_t code;
        ui::TextId longId;
        ui::TextId shortId;
    } kDescriptions[] = {
        {0, ui::TextId::NothingToDoAtTheMoment, ui::TextId::NothingToDoAtTheMoment},
        {1, ui::TextId::AmbiguousNetworkConfiguration, ui::TextId::AmbiguousNetworkConfiguration},
        {2, ui::TextId::NoFurtherActionIsRequired, ui::TextId::NoFurtherActionIsRequired},
        {3, ui::TextId::CameraManagedQtnApplication, ui::TextId::CameraManagedQtnApplication},
        {4, ui::TextId::RecordingActiveCurrentlyNo, ui::TextId::RecordingActiveCurrentlyNo},
        {6, ui::TextId::ChangedSettingsClickRespective, ui::TextId::YouChangedTheSettings},
        {7, ui::TextId::ConnectCameraNeedAcceptPending, ui::TextId::ConnectCameraNeedAcceptPending},
        {8, ui::TextId::EnterTheServicePasswordToProceed, ui::TextId::EnterTheServicePasswordToProceed},
        {9, ui::TextId::TryChangingSettingsNetwork, ui::TextId::TryChangingSettings},
        {10, ui::TextId::NowFinishSetupProcedureCamera, ui::TextId::NowFinishSetupProcedureCamera},
        {11, ui::TextId::ConfigurationCompleteButCamera, ui::TextId::ConfigurationCompleteButCamera},
        {12, ui::TextId::ReviewSummaryCameraConfirm, ui::TextId::ReviewSummaryCameraConfirm},
        {16, ui::TextId::CorrectTheHighlightedFields, ui::TextId::CorrectTheHighlightedFields},
        {18, ui::TextId::YouCanNowOpenImageSettings, ui::TextId::YouCanNowOpenImageSettings},
        {20, ui::TextId::ApplyingSettingsNetworkSection, ui::TextId::ApplyingSettingsNetworkSection},
        {21, ui::TextId::IdentifyCameraTypeCamerasMac, ui::TextId::IdentifyCameraTypeCamerasMac},
        {22, ui::TextId::CompleteMissingSettings, ui::TextId::CompleteTheMissingSettings},
        {23, ui::TextId::NoFurtherActionIsRequired, ui::TextId::NoFurtherActionIsRequired},
        {24, ui::TextId::MakeSureCameraWantConnectTurned, ui::TextId::MakeSureCameraWantConnectTurned},
        {26, ui::TextId::AuthenticatingStatusEvaluator, ui::TextId::AuthenticatingStatusEvaluator},
        {27, ui::TextId::TheCameraIsCurrentlyBusy, ui::TextId::TheCameraIsCurrentlyBusy},
        {28, ui::TextId::TheCameraIsRebooting, ui::TextId::TheCameraIsRebooting},
        {29, ui::TextId::SearchingForTheCamera, ui::TextId::SearchingForTheCamera},
        {30, ui::TextId::ConfigurationDoesNotMatchCurrent, ui::TextId::ConfigurationDoesNotMatchCurrentShort},
        {31, ui::TextId::WriteProjectConfigurationCamera, ui::TextId::WriteProjectConfigurationCamera}};
    if (code == 5) {
        // Formatted at its first use and kept: the language is fixed for a run.
        static const std::u16string firmware = [] {
            std::u16string out;
            const char16_t* format = ui::localized(ui::TextId::MinimumSupportedFirmwareVersion);
            const char16_t* parts[] = {u"6", u"0", u"0"};
            int next = 0;
            for (const char16_t* p = format; *p != 0; ++p) {
                if (p[0] == u'%' && p[1] == u'd' && next < 3) {
                    out += parts[next++];
                    ++p;
                } else {
                    out += *p;
                }
            }
            return out;
        }();
        return firmware.c_str();
    }
    for (const auto& d : kDescriptions) {
        if (d.code == code) {
            return ui::localized(shortForm ? d.shortId : d.longId);
        }
    }
    return ui::localized(ui::TextId::CameraActionUnknown);
}

const char16_t* DeviceStatusEvaluator::actionTitle(uint32_t action) {
    static const struct {
        uint32_t action;
        ui::TextId id;
    } kTitles[] = {{2, ui::TextId::CameraConfigurationIsConcluded},
                   {7, ui::TextId::AcceptCertificate},
                   {8, ui::TextId::Authenticate},
                   {9, ui::TextId::TryToWriteConfiguration},
                   {10, ui::TextId::FinishCameraSetup},
                   {12, ui::TextId::DonePanel},
                   {13, ui::TextId::ConnectStatusEvaluator},
                   {15, ui::TextId::Wlan},
                   {17, ui::TextId::DisconnectStatusEvaluator},
                   {18, ui::TextId::OpenImageSettings},
                   {20, ui::TextId::TryWriteNetworkSettingsDevice},
                   {21, ui::TextId::ProvideCameraHardwareIdMac},
                   {23, ui::TextId::ReOpen},
                   {24, ui::TextId::ReScanNetwork},
                   {25, ui::TextId::TurnOffWlan},
                   {30, ui::TextId::WriteConfigurationToCamera},
                   {31, ui::TextId::CompareSettingsStatusEvaluator}};
    switch (action) {
    case 0:
    case 1:
    case 6:
    case 16:
    case 22:
    case 26:
    case 27:
    case 28:
    case 29:
        return u"";
    default:
        break;
    }
    for (const auto& t : kTitles) {
        if (t.action == action) {
            return ui::localized(t.id);
        }
    }
    return ui::localized(ui::TextId::TheCameraHasAnUnhandledAction);
}

const char16_t* DeviceStatusEvaluator::actionSubtitle(uint32_t action) {
    static const struct {
        uint32_t action;
        ui::TextId id;
    } kSubtitles[] = {{7, ui::TextId::SecureConnectionAvailable},
                      {8, ui::TextId::CameraIsAvailable},
                      {10, ui::TextId::FinishCameraConfiguration},
                      {13, ui::TextId::CameraFoundViaWlan},
                      {15, ui::TextId::TryDirectConnection},
                      {17, ui::TextId::AnotherCameraIsConnectedViaWlan},
                      {18, ui::TextId::NeedToChangeImageSettings},
                      {23, ui::TextId::NeedToChangeSettings},
                      {24, ui::TextId::SearchForCamera},
                      {25, ui::TextId::FinishConfiguration},
                      {29, ui::TextId::Searching},
                      {31, ui::TextId::CameraHasDifferentSettings}};
    for (const auto& t : kSubtitles) {
        if (t.action == action) {
            return ui::localized(t.id);
        }
    }
    return ui::localized(ui::TextId::NoDescriptionAvailable);
}

} // namespace model
