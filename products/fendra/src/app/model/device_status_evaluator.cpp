#include "model/device_status_evaluator.h"

#include "model/device_data.h"
#include "model/device_status.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

#include <cstring>
#include <string>

namespace model {
namespace {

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
    case kStatusNothingToDo:
    case kStatusNotReachableDirectly:
    case kStatusCompleteNotReachable:
    case kStatusWriteNetworkSettings:
    case kStatusMacAddressRequired:
    case kStatusNotFoundInLan:
        return kStatusAcceptCertificate;
    default:
        return code;
    }
}

bool differsInNetwork(const DeviceData& device) {
    return (compareConfigurations(device.configuration(DCV_StoredValue),
                                  device.configuration(DCV_RetrievedValue)) &
            kNetworkParams) != 0;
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

// In a single-camera project, the status of a record whose working values are being edited, or none.
uint32_t singleEditCode(EDeviceConnectionState conn) {
    switch (conn) {
    case EDeviceConnectionState::InvalidEntries:
        return kStatusIncorrectEntries;
    case EDeviceConnectionState::ConfigurationEdited:
        return kStatusChangedSettings;
    case EDeviceConnectionState::MacAddressMissing:
        return kStatusMacAddressRequired;
    default:
        return kStatusNothingToDo;
    }
}

struct Derivation {
    uint32_t code = 0;
    uint32_t action = 0;
    bool fixed = false;
    bool acted = false;
};

} // namespace

EDeviceConnectionState DeviceStatusEvaluator::evaluateConnectionState(DeviceData& device) const {
    device.setMismatch(0);
    if (device.getConnectionState() == EDeviceConnectionState::Detached) {
        return EDeviceConnectionState::Detached;
    }
    if (device.getEditedParameters() != 0) {
        return EDeviceConnectionState::InvalidEntries;
    }
    if (device.getInfoText(2) != device.getInfoText(1)) {
        return EDeviceConnectionState::InfoTextEdited;
    }
    const DeviceConfiguration& stored = device.configuration(DCV_StoredValue);
    const DeviceConfiguration& retrieved = device.configuration(DCV_RetrievedValue);
    if (!layersAgree(stored, device.configuration(DCV_WorkingValue), kAllDeviceParams)) {
        return EDeviceConnectionState::ConfigurationEdited;
    }
    if (!stored.isSet(ID)) {
        return EDeviceConnectionState::MacAddressMissing;
    }
    if (missingSettings(device) != 0) {
        return EDeviceConnectionState::ConfigurationIncomplete;
    }
    if ((retrieved.setFlags & kNonPasswordParams) != kNonPasswordParams) {
        return EDeviceConnectionState::CameraNotRead;
    }
    const uint32_t mismatch = mismatchedParameters(device);
    if (mismatch != 0) {
        device.setMismatch(mismatch);
        return EDeviceConnectionState::CameraDiffers;
    }
    return device.hasSnapshot() ? EDeviceConnectionState::CameraAgreesWithSnapshot
                                : EDeviceConnectionState::CameraAgrees;
}

uint32_t DeviceStatusEvaluator::mismatchedParameters(const DeviceData& device) {
    const DeviceConfiguration& stored = device.configuration(DCV_StoredValue);
    const DeviceConfiguration& retrieved = device.configuration(DCV_RetrievedValue);
    // The name is compared only where the project gives one.
    uint32_t mask = kAllDeviceParams & ~(stored.isSet(CameraName) ? 0u : uint32_t{CameraName});
    if (device.hasRecentFirmware() && !stored.isSet(PWD_User)) {
        mask &= ~uint32_t{PWD_User};
    }
    if (device.hasRecentFirmware() && !stored.isSet(PWD_Live)) {
        mask &= ~uint32_t{PWD_Live};
    }
    if (device.hasStateFlags(SF_NoAccessProtection) && !stored.isSet(PWD_Serv)) {
        mask &= ~uint32_t{PWD_Serv};
    }
    // A DNS server the project leaves empty is never written: the camera's own stands.
    if (!stored.isSet(DNS)) {
        mask &= ~uint32_t{DNS};
    }
    if (stored.dhcp == 1) {
        mask &= ~kDhcpProvidedParams;
    }
    if (layersAgree(stored, retrieved, mask)) {
        return 0;
    }
    uint32_t mismatch = compareConfigurations(stored, retrieved) & mask;
    // A password the project leaves unset while the camera has one is the camera's to keep.
    for (int account = 0; account < 3; ++account) {
        if ((mismatch & passwordParam(account)) != 0 && passwordTolerated(device, account)) {
            mismatch &= ~passwordParam(account);
        }
    }
    return mismatch;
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

uint32_t DeviceStatusEvaluator::followUpChecks(DeviceData& device, EDeviceConnectionState now,
                                               EDeviceConnectionState old) const {
    uint32_t r = old == EDeviceConnectionState::Detached ? uint32_t{CheckConnectionState} : 0u;
    if (old == EDeviceConnectionState::MacAddressMissing && device.isSet(DCV_StoredValue, ID)) {
        r = CheckConnectionState;
    }
    const bool wasEdited = old == EDeviceConnectionState::InfoTextEdited ||
                           old == EDeviceConnectionState::ConfigurationEdited ||
                           old == EDeviceConnectionState::MacAddressMissing;
    if (wasEdited && now != EDeviceConnectionState::InvalidEntries &&
        !device.hasStateFlags(SF_NoServiceAccess)) {
        r |= CheckConnectionState;
    }
    if (device.isDirty() && now != EDeviceConnectionState::InvalidEntries &&
        now != EDeviceConnectionState::ConfigurationEdited) {
        r |= PersistData;
        device.clearDirty();
    }
    return r;
}

EDeviceConfigurationState
DeviceStatusEvaluator::configurationStateFromReachability(const DeviceData& device) const {
    const uint32_t reach = device.getReachability();
    if ((reach & kReachLocalNetwork) != 0) {
        return EDeviceConfigurationState::FoundInLocalNetwork;
    }
    if (reach == RB_Wlan) {
        return EDeviceConfigurationState::FoundOverWlan;
    }
    return device.isSet(DCV_StoredValue, ID) ? EDeviceConfigurationState::NotFound
                                             : EDeviceConfigurationState::NoMacAddress;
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
    const EDeviceConnectionState conn = device.getConnectionState();
    const EDeviceConfigurationState cfgState = device.getConfigurationState();
    auto done = [&] {
        code = s.code;
        action = s.action;
    };
    if (device.getListKind() == 1) {
        s.code = kStatusConcluded;
        s.action = kStatusReopen;
        return done();
    }
    if ((flags & SF_Busy) != 0) {
        s.code = kStatusBusy;
        s.fixed = true;
    } else if ((flags & SF_MacMismatch) != 0) {
        // Another camera answers at the device's address: nothing it told is the device's.
        s = {kStatusAmbiguousAddress, kStatusAmbiguousAddress, true, true};
    }
    if ((flags & SF_CertificatePending) != 0) {
        s.action = kStatusAcceptCertificate;
        s.acted = true;
    } else if ((flags & SF_NoServiceAccess) != 0 && (flags & SF_Busy) == 0) {
        // A camera that refused the log-in is asked for its password, also when the refusal kept it from
        // answering anything else.
        s.action = kStatusAuthenticate;
        s.acted = true;
    }
    if (!s.fixed) {
        if ((flags & SF_Rebooting) != 0) {
            s = {kStatusRebooting, kStatusRebooting, true, true};
        } else if ((flags & SF_Checking) != 0) {
            s = {kStatusSearching, kStatusSearching, true, true};
        }
    }
    if ((flags & SF_ManagedByRecorder) != 0) {
        s.code = kStatusManagedByRecorder;
        s.fixed = true;
    } else if ((flags & SF_Recording) != 0) {
        s.code = kStatusRecording;
        s.fixed = false;
    }
    if (reach == 0) {
        if (!s.acted && storedMacOrIp(device)) {
            s.code = kStatusNotFoundInLan;
        } else if (s.action == kStatusAuthenticate && !s.fixed) {
            s.code = kStatusAuthenticate;
        }
    } else if ((reach & kReachControlOrWlan) == RB_Wlan) {
        if (!s.fixed) {
            s.code = kStatusNotFoundInLan;
        }
        if (!s.acted && &device != wifiDevice_) {
            s.action = kStatusConnectWlan;
            s.acted = true;
        }
    }
    if (s.fixed && s.code != kStatusManagedByRecorder) {
        return done();
    }
    if (!s.fixed) {
        if (conn == EDeviceConnectionState::InvalidEntries) {
            s.code = kStatusIncorrectEntries;
            return done();
        }
        if (conn == EDeviceConnectionState::InfoTextEdited ||
            conn == EDeviceConnectionState::ConfigurationEdited) {
            s.code = kStatusChangedSettings;
            return done();
        }
        if (conn == EDeviceConnectionState::MacAddressMissing) {
            s.code = kStatusMacAddressRequired;
            return done();
        }
        if (conn == EDeviceConnectionState::ConfigurationIncomplete) {
            s.code = kStatusIncomplete;
            if ((reach & RB_Voq) != 0 && (flags & SF_NoServiceAccess) == 0) {
                s.action = kStatusCompareSettings;
            }
            return done();
        }
    }
    if (conn == EDeviceConnectionState::CameraDiffers || (flags & SF_InitialPasswordPending) != 0) {
        if (cfgState == EDeviceConfigurationState::NotFound) {
            s.code = kStatusNotFoundInLan;
        } else if ((flags & SF_FirmwareNotSupported) != 0) {
            s.code = kStatusFirmwareNotSupported;
        } else if (cfgState != EDeviceConfigurationState::FoundInLocalNetwork) {
        } else if ((reach & RB_Voq) != 0) {
            // While the camera records, a differing time server is no reason to offer the write.
            const bool hold =
                (flags & kWriteWithheldFlags) != 0 ||
                (conn == EDeviceConnectionState::CameraDiffers &&
                 (device.getMismatch() & kTimeServerParams) != 0 && (flags & SF_Recording) != 0);
            if (!hold) {
                s.code = kStatusWriteConfiguration;
            }
            if (!s.acted && (flags & SF_InitialPasswordPending) == 0) {
                s.action = kStatusCompareSettings;
            }
        } else {
            s.code = differsInNetwork(device) ? kStatusNotReachableDirectly : kStatusNotFoundInLan;
        }
        return done();
    }
    if (!s.fixed && (flags & SF_FinalReview) != 0) {
        s.code = kStatusFinalReview;
        s.action = kStatusFinalReview;
        return done();
    }
    if (conn == EDeviceConnectionState::CameraAgrees) {
        if ((reach & RB_Voq) == 0) {
            s.code = kStatusCompleteNotReachable;
        } else if ((flags & kImageSettingsWithheldFlags) == 0) {
            s.code = kStatusOpenImageSettings;
            s.action = kStatusNothingToDo;
        } else if ((flags & SF_FirmwareNotSupported) != 0) {
            s.code = kStatusFirmwareNotSupported;
        }
        return done();
    }
    if (conn == EDeviceConnectionState::CameraAgreesWithSnapshot && (reach & RB_Voq) != 0) {
        if (!s.acted && (flags & kImageSettingsWithheldFlags) == 0) {
            s.action = kStatusOpenImageSettings;
        }
        s.code = (flags & SF_FirmwareNotSupported) != 0 ? kStatusFirmwareNotSupported : kStatusFinishSetup;
        return done();
    }
    if (!s.fixed && conn == EDeviceConnectionState::CameraNotRead && (reach & RB_NetworkScan) != 0 &&
        (reach & RB_Voq) == 0 && (flags & SF_InitialPasswordPending) == 0) {
        s.code = differsInNetwork(device) ? kStatusWriteNetworkSettings : kStatusNotReachableDirectly;
    }
    done();
}

void DeviceStatusEvaluator::deriveSingleStatus(const DeviceData& device, uint32_t& code,
                                               uint32_t& action) const {
    Derivation s;
    const uint32_t flags = device.getStateFlags();
    const uint32_t reach = device.getReachability();
    const EDeviceConnectionState conn = device.getConnectionState();
    const EDeviceConfigurationState cfgState = device.getConfigurationState();
    if ((flags & SF_Busy) != 0) {
        s.code = kStatusBusy;
        s.fixed = true;
    } else if ((flags & SF_MacMismatch) != 0) {
        s = {kStatusAmbiguousAddress, kStatusAmbiguousAddress, true, true};
    } else if ((flags & SF_FirmwareNotSupported) != 0) {
        s = {kStatusFirmwareNotSupported, kStatusFirmwareNotSupported, true, true};
    } else if ((flags & SF_CertificatePending) != 0) {
        s.action = kStatusAcceptCertificate;
        s.fixed = s.acted = true;
    } else if ((flags & SF_NoServiceAccess) != 0) {
        s.action = (flags & SF_Checking) != 0 ? kStatusAuthenticating : kStatusAuthenticate;
        s.fixed = s.acted = true;
        if ((reach & RB_Voq) == 0) {
            s.code = kStatusAuthenticate;
        }
    }
    if ((flags & SF_Rebooting) != 0) {
        s.action = kStatusRebooting;
        s.fixed = s.acted = true;
    } else if (!s.fixed && (flags & SF_Checking) != 0) {
        s = {kStatusSearching, kStatusSearching, true, true};
    }
    if ((flags & SF_ManagedByRecorder) != 0) {
        s.code = kStatusManagedByRecorder;
        s.fixed = true;
    } else if ((flags & SF_Recording) != 0) {
        s.code = kStatusRecording;
        s.fixed = false;
    }
    bool toStep6 = false;
    if (reach != 0 || s.acted) {
        if ((flags & SF_Checking) == 0 && (reach & kReachControlOrWlan) == RB_Wlan) {
            if (!s.fixed) {
                s.code = kStatusNotFoundInLan;
            }
            if (!s.acted && &device != wifiDevice_) {
                s.action = kStatusConnectWlan;
            }
            toStep6 = true;
        }
    } else if (storedMacOrIp(device)) {
        s.code = kStatusNotFoundInLan;
    }
    bool toStep7 = false;
    if (!toStep6) {
        if (!s.fixed) {
            if (const uint32_t editCode = singleEditCode(conn); editCode != kStatusNothingToDo) {
                code = editCode;
                action = s.action;
                return;
            }
            if (conn == EDeviceConnectionState::ConfigurationIncomplete) {
                if ((reach & kReachLocalNetwork) == RB_NetworkScan &&
                    (flags & SF_InitialPasswordPending) == 0) {
                    s.code =
                        differsInNetwork(device) ? kStatusWriteNetworkSettings : kStatusNotReachableDirectly;
                } else {
                    s.code = kStatusIncomplete;
                }
                code = s.code;
                action = s.action;
                return;
            }
            if (conn == EDeviceConnectionState::CameraDiffers || (flags & SF_InitialPasswordPending) != 0) {
                if (cfgState == EDeviceConfigurationState::NotFound) {
                    s.code = kStatusNotFoundInLan;
                } else if (cfgState == EDeviceConfigurationState::FoundInLocalNetwork) {
                    s.code = kStatusWriteConfiguration;
                    s.action = kStatusCompareSettings;
                }
                code = s.code;
                action = s.action;
                return;
            }
            toStep7 = true;
        }
    }
    if (!toStep7 && s.code != kStatusManagedByRecorder && s.code != kStatusRecording) {
        code = s.code;
        action = s.action;
        return;
    }
    if (conn == EDeviceConnectionState::CameraAgrees ||
        conn == EDeviceConnectionState::CameraAgreesWithSnapshot) {
        if (cfgState == EDeviceConfigurationState::FoundInLocalNetwork && (reach & RB_Voq) != 0) {
            s.code = kStatusOpenImageSettings;
            if (device.isWlanActive()) {
                s.action = kStatusTurnOffWlan;
            }
        } else {
            s.code = kStatusFinishSetup;
            s.action = kStatusNothingToDo;
        }
    }
    code = s.code;
    action = s.action;
}

uint32_t DeviceStatusEvaluator::statusColor(uint32_t code) {
    switch (code) {
    case kStatusAmbiguousAddress:
    case kStatusManagedByRecorder:
    case kStatusRecording:
    case kStatusFirmwareNotSupported:
    case kStatusIncorrectEntries:
        return ui::UICorporateColor::Red;
    case kStatusChangedSettings:
    case kStatusAcceptCertificate:
    case kStatusFinalReview:
        return ui::UICorporateColor::LightBlue;
    case kStatusConcluded:
    case kStatusFinishSetup:
    case kStatusOpenImageSettings:
    case kStatusReopen:
        return ui::UICorporateColor::LightGreen;
    default:
        return ui::UICorporateColor::Yellow;
    }
}

const char16_t* DeviceStatusEvaluator::statusTitle(uint32_t code) {
    switch (code) {
    case kStatusConcluded:
    case kStatusReopen:
        return ui::localized(ui::TextId::CameraConfigurationIsConcluded);
    case kStatusFirmwareNotSupported:
        return ui::localized(ui::TextId::FirmwareVersionNotSupportedStatusEvaluator);
    case kStatusChangedSettings:
        return ui::localized(ui::TextId::ChangeSettings);
    case kStatusAuthenticate:
        return ui::localized(ui::TextId::ThisCameraIsPasswordProtected);
    case kStatusNotReachableDirectly:
        return ui::localized(ui::TextId::CameraNotReachableDirectlyDue);
    case kStatusFinishSetup:
        return ui::localized(ui::TextId::CameraConfigurationIsComplete);
    case kStatusFinalReview:
        return ui::localized(ui::TextId::AlmostDone);
    case kStatusIncorrectEntries:
        return ui::localized(ui::TextId::OneMoreFieldsIncorrectEntries);
    case kStatusOpenImageSettings:
        return ui::localized(ui::TextId::SettingsAreActiveOnCamera);
    case kStatusWriteNetworkSettings:
        return ui::localized(ui::TextId::CameraIsNotReachableDirectly);
    case kStatusMacAddressRequired:
        return ui::localized(ui::TextId::MacAddressIsRequired);
    case kStatusIncomplete:
        return ui::localized(ui::TextId::ConfigurationIsIncomplete);
    case kStatusNotFoundInLan:
        return ui::localized(ui::TextId::CameraCannotBeFoundInLan);
    case kStatusAuthenticating:
        return ui::localized(ui::TextId::PasswordEntered);
    case kStatusSearching:
        return ui::localized(ui::TextId::SearchingCamera);
    case kStatusCompareSettings:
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
        {kStatusNothingToDo, ui::TextId::NothingToDoAtTheMoment, ui::TextId::NothingToDoAtTheMoment},
        {kStatusAmbiguousAddress, ui::TextId::AmbiguousNetworkConfiguration,
         ui::TextId::AmbiguousNetworkConfiguration},
        {kStatusConcluded, ui::TextId::NoFurtherActionIsRequired, ui::TextId::NoFurtherActionIsRequired},
        {kStatusManagedByRecorder, ui::TextId::CameraManagedQtnApplication,
         ui::TextId::CameraManagedQtnApplication},
        {kStatusRecording, ui::TextId::RecordingActiveCurrentlyNo, ui::TextId::RecordingActiveCurrentlyNo},
        {kStatusChangedSettings, ui::TextId::ChangedSettingsClickRespective,
         ui::TextId::YouChangedTheSettings},
        {kStatusAcceptCertificate, ui::TextId::ConnectCameraNeedAcceptPending,
         ui::TextId::ConnectCameraNeedAcceptPending},
        {kStatusAuthenticate, ui::TextId::EnterTheServicePasswordToProceed,
         ui::TextId::EnterTheServicePasswordToProceed},
        {kStatusNotReachableDirectly, ui::TextId::TryChangingSettingsNetwork,
         ui::TextId::TryChangingSettings},
        {kStatusFinishSetup, ui::TextId::NowFinishSetupProcedureCamera,
         ui::TextId::NowFinishSetupProcedureCamera},
        {kStatusCompleteNotReachable, ui::TextId::ConfigurationCompleteButCamera,
         ui::TextId::ConfigurationCompleteButCamera},
        {kStatusFinalReview, ui::TextId::ReviewSummaryCameraConfirm, ui::TextId::ReviewSummaryCameraConfirm},
        {kStatusIncorrectEntries, ui::TextId::CorrectTheHighlightedFields,
         ui::TextId::CorrectTheHighlightedFields},
        {kStatusOpenImageSettings, ui::TextId::YouCanNowOpenImageSettings,
         ui::TextId::YouCanNowOpenImageSettings},
        {kStatusWriteNetworkSettings, ui::TextId::ApplyingSettingsNetworkSection,
         ui::TextId::ApplyingSettingsNetworkSection},
        {kStatusMacAddressRequired, ui::TextId::IdentifyCameraTypeCamerasMac,
         ui::TextId::IdentifyCameraTypeCamerasMac},
        {kStatusIncomplete, ui::TextId::CompleteMissingSettings, ui::TextId::CompleteTheMissingSettings},
        {kStatusReopen, ui::TextId::NoFurtherActionIsRequired, ui::TextId::NoFurtherActionIsRequired},
        {kStatusNotFoundInLan, ui::TextId::MakeSureCameraWantConnectTurned,
         ui::TextId::MakeSureCameraWantConnectTurned},
        {kStatusAuthenticating, ui::TextId::AuthenticatingStatusEvaluator,
         ui::TextId::AuthenticatingStatusEvaluator},
        {kStatusBusy, ui::TextId::TheCameraIsCurrentlyBusy, ui::TextId::TheCameraIsCurrentlyBusy},
        {kStatusRebooting, ui::TextId::TheCameraIsRebooting, ui::TextId::TheCameraIsRebooting},
        {kStatusSearching, ui::TextId::SearchingForTheCamera, ui::TextId::SearchingForTheCamera},
        {kStatusWriteConfiguration, ui::TextId::ConfigurationDoesNotMatchCurrent,
         ui::TextId::ConfigurationDoesNotMatchCurrentShort},
        {kStatusCompareSettings, ui::TextId::WriteProjectConfigurationCamera,
         ui::TextId::WriteProjectConfigurationCamera}};
    if (code == kStatusFirmwareNotSupported) {
        // Formatted at its first use and kept: the language is fixed for a run.
        static const std::u16string firmware = [] {
            std::u16string out;
            const char16_t* format = ui::localized(ui::TextId::MinimumSupportedFirmwareVersion);
            const char16_t* digits[] = {u"6", u"0", u"0"};
            int next = 0;
            for (const char16_t* p = format; *p != 0; ++p) {
                if (p[0] == u'%' && p[1] == u'd' && next < 3) {
                    out += digits[next++];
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
    } kTitles[] = {{kStatusConcluded, ui::TextId::CameraConfigurationIsConcluded},
                   {kStatusAcceptCertificate, ui::TextId::AcceptCertificate},
                   {kStatusAuthenticate, ui::TextId::Authenticate},
                   {kStatusNotReachableDirectly, ui::TextId::TryToWriteConfiguration},
                   {kStatusFinishSetup, ui::TextId::FinishCameraSetup},
                   {kStatusFinalReview, ui::TextId::DonePanel},
                   {kStatusConnectWlan, ui::TextId::ConnectStatusEvaluator},
                   {kStatusTryWlan, ui::TextId::Wlan},
                   {kStatusDisconnectWlan, ui::TextId::DisconnectStatusEvaluator},
                   {kStatusOpenImageSettings, ui::TextId::OpenImageSettings},
                   {kStatusWriteNetworkSettings, ui::TextId::TryWriteNetworkSettingsDevice},
                   {kStatusMacAddressRequired, ui::TextId::ProvideCameraHardwareIdMac},
                   {kStatusReopen, ui::TextId::ReOpen},
                   {kStatusNotFoundInLan, ui::TextId::ReScanNetwork},
                   {kStatusTurnOffWlan, ui::TextId::TurnOffWlan},
                   {kStatusWriteConfiguration, ui::TextId::WriteConfigurationToCamera},
                   {kStatusCompareSettings, ui::TextId::CompareSettingsStatusEvaluator}};
    switch (action) {
    case kStatusNothingToDo:
    case kStatusAmbiguousAddress:
    case kStatusChangedSettings:
    case kStatusIncorrectEntries:
    case kStatusIncomplete:
    case kStatusAuthenticating:
    case kStatusBusy:
    case kStatusRebooting:
    case kStatusSearching:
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
    } kSubtitles[] = {{kStatusAcceptCertificate, ui::TextId::SecureConnectionAvailable},
                      {kStatusAuthenticate, ui::TextId::CameraIsAvailable},
                      {kStatusFinishSetup, ui::TextId::FinishCameraConfiguration},
                      {kStatusConnectWlan, ui::TextId::CameraFoundViaWlan},
                      {kStatusTryWlan, ui::TextId::TryDirectConnection},
                      {kStatusDisconnectWlan, ui::TextId::AnotherCameraIsConnectedViaWlan},
                      {kStatusOpenImageSettings, ui::TextId::NeedToChangeImageSettings},
                      {kStatusReopen, ui::TextId::NeedToChangeSettings},
                      {kStatusNotFoundInLan, ui::TextId::SearchForCamera},
                      {kStatusTurnOffWlan, ui::TextId::FinishConfiguration},
                      {kStatusSearching, ui::TextId::Searching},
                      {kStatusCompareSettings, ui::TextId::CameraHasDifferentSettings}};
    for (const auto& t : kSubtitles) {
        if (t.action == action) {
            return ui::localized(t.id);
        }
    }
    return ui::localized(ui::TextId::NoDescriptionAvailable);
}

} // namespace model
