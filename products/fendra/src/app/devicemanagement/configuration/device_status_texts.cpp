#include "devicemanagement/configuration/device_status_texts.h"

#include "model/device_status_evaluator.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

namespace {

struct StatusTextEntry {
    std::uint32_t code;
    ui::TextId text;
};

// Codes with two variants (6, 9, 22, 30) have a short text of their own; the others show the long one in
// both.
struct StatusDescriptionEntry {
    std::uint32_t code;
    ui::TextId text;
    ui::TextId shortText;
};

// A text id per code, the fallback last (code 0xFFFFFFFF).
constexpr std::uint32_t kStatusOther = 0xFFFFFFFF;

constexpr StatusTextEntry kStatusTitles[] = {
    {2, ui::TextId::CameraConfigurationIsConcluded},
    {23, ui::TextId::CameraConfigurationIsConcluded},
    {5, ui::TextId::FirmwareVersionNotSupportedStatusEvaluator},
    {6, ui::TextId::ChangeSettings},
    {8, ui::TextId::ThisCameraIsPasswordProtected},
    {9, ui::TextId::CameraNotReachableDirectlyDue},
    {10, ui::TextId::CameraConfigurationIsComplete},
    {12, ui::TextId::AlmostDone},
    {16, ui::TextId::OneMoreFieldsIncorrectEntries},
    {18, ui::TextId::SettingsAreActiveOnCamera},
    {20, ui::TextId::CameraIsNotReachableDirectly},
    {21, ui::TextId::MacAddressIsRequired},
    {22, ui::TextId::ConfigurationIsIncomplete},
    {24, ui::TextId::CameraCannotBeFoundInLan},
    {26, ui::TextId::PasswordEntered},
    {29, ui::TextId::SearchingCamera},
    {31, ui::TextId::CompareSettings},
    {kStatusOther, ui::TextId::CurrentConfigurationState},
};

constexpr StatusDescriptionEntry kStatusDescriptions[] = {
    {0, ui::TextId::NothingToDoAtTheMoment, ui::TextId::NothingToDoAtTheMoment},
    {1, ui::TextId::AmbiguousNetworkConfiguration, ui::TextId::AmbiguousNetworkConfiguration},
    {2, ui::TextId::NoFurtherActionIsRequired, ui::TextId::NoFurtherActionIsRequired},
    {23, ui::TextId::NoFurtherActionIsRequired, ui::TextId::NoFurtherActionIsRequired},
    {3, ui::TextId::CameraManagedQtnApplication, ui::TextId::CameraManagedQtnApplication},
    {4, ui::TextId::RecordingActiveCurrentlyNo, ui::TextId::RecordingActiveCurrentlyNo},
    {5, ui::TextId::MinimumSupportedFirmwareVersion, ui::TextId::MinimumSupportedFirmwareVersion},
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
    {24, ui::TextId::MakeSureCameraWantConnectTurned, ui::TextId::MakeSureCameraWantConnectTurned},
    {26, ui::TextId::AuthenticatingStatusEvaluator, ui::TextId::AuthenticatingStatusEvaluator},
    {27, ui::TextId::TheCameraIsCurrentlyBusy, ui::TextId::TheCameraIsCurrentlyBusy},
    {28, ui::TextId::TheCameraIsRebooting, ui::TextId::TheCameraIsRebooting},
    {29, ui::TextId::SearchingForTheCamera, ui::TextId::SearchingForTheCamera},
    {30, ui::TextId::ConfigurationDoesNotMatchCurrent, ui::TextId::ConfigurationDoesNotMatchCurrentShort},
    {31, ui::TextId::WriteProjectConfigurationCamera, ui::TextId::WriteProjectConfigurationCamera},
    {kStatusOther, ui::TextId::CameraActionUnknown, ui::TextId::CameraActionUnknown},
};

constexpr StatusTextEntry kStatusMessages[] = {
    {7, ui::TextId::SecureConnectionAvailable},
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
    {31, ui::TextId::CameraHasDifferentSettings},
    {kStatusOther, ui::TextId::NoDescriptionAvailable},
};

// The firmware version named by the description of code 5.
constexpr int kStatusFirmwareMajor = 6;

template<typename Entry, std::size_t N>
const Entry& statusEntry(const Entry (&table)[N], std::uint32_t code) {
    for (const Entry& entry : table) {
        if (entry.code == code) {
            return entry;
        }
    }
    return table[N - 1];
}

} // namespace

std::u16string getDeviceStatusTitle(std::uint32_t code) {
    return ui::localized(statusEntry(kStatusTitles, code).text);
}

std::u16string getDeviceStatusDescription(std::uint32_t code, int variant) {
    const StatusDescriptionEntry& entry = statusEntry(kStatusDescriptions, code);
    std::u16string text = ui::localized(variant == 1 ? entry.shortText : entry.text);
    if (code == 5) {
        // "%d.%d.%d" filled with the minimum version; the text itself is never used as a format.
        const std::u16string version =
            std::u16string(1, static_cast<char16_t>(u'0' + kStatusFirmwareMajor)) + u".0.0";
        const std::size_t at = text.find(u"%d.%d.%d");
        if (at != std::u16string::npos) {
            text.replace(at, 8, version);
        }
    }
    return text;
}

UIColor getDeviceStatusColor(std::uint32_t code) {
    using namespace ui::UICorporateColor;
    switch (code) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 16:
        return ui::UIStyle::getCorporateColor(Red);
    case 2:
    case 10:
    case 18:
    case 23:
        return ui::UIStyle::getCorporateColor(LightGreen);
    case 6:
    case 7:
    case 12:
        return ui::UIStyle::getCorporateColor(LightBlue);
    default:
        return ui::UIStyle::getCorporateColor(Yellow);
    }
}

std::u16string getDeviceStatusActionText(std::uint32_t code) {
    return model::DeviceStatusEvaluator::actionTitle(code);
}

std::u16string getDeviceStatusMessage(std::uint32_t code) {
    return ui::localized(statusEntry(kStatusMessages, code).text);
}
