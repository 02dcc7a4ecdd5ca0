#include "cloud/cloud_error_texts.h"

#include "ui/localized_format.h"
#include "ui/localized_strings.h"
#include "utils/unicode.h"

#include <cstring>
#include <iterator>
#include <optional>

namespace {

// Titles of the categories 0 to 8 ("Unknown error" to "Unsharing a shared folder failed").
constexpr ui::TextId kErrorTextsCategoryTitles[] = {ui::TextId::UnknownError,
                                                    ui::TextId::DownloadFailed,
                                                    ui::TextId::UploadFailed,
                                                    ui::TextId::DeletingFailed,
                                                    ui::TextId::SynchronizationError,
                                                    ui::TextId::FolderCreationFailed,
                                                    ui::TextId::RequestingSharedFoldersFailed,
                                                    ui::TextId::MountingASharedFolderFailed,
                                                    ui::TextId::UnsharingASharedFolderFailed};
constexpr ui::TextId kErrorTextsSyncErrorTitle = ui::TextId::SynchronizationError;
constexpr ui::TextId kErrorTextsNotReachableTitle = ui::TextId::DropboxNotReachable;
constexpr ui::TextId kErrorTextsDuplicateMacTitle = ui::TextId::DuplicateMacAddress;
constexpr ui::TextId kErrorTextsServerErrorTitle = ui::TextId::DropboxServerError;
constexpr ui::TextId kErrorTextsProjectConflictTitle = ui::TextId::ProjectConflict;
constexpr ui::TextId kErrorTextsCameraConflictTitle = ui::TextId::CameraConflict;

// Descriptions by code, 0 to 42; none where a code has its own rule.
constexpr std::optional<ui::TextId> kErrorTextsDescriptions[] = {
    ui::TextId::AnUnknownErrorOccurred,
    ui::TextId::FollowingMacAddressUsedSeveral,
    ui::TextId::AppNotRegisteredDropboxAnymore,
    ui::TextId::AppsDropboxAuthorizationInvalid,
    ui::TextId::ProjectsSynchronizationFileRemovedDelete,
    ui::TextId::SynchronizationFilesOutdated,
    ui::TextId::ProjectsSynchronizationFileFolderMust,
    ui::TextId::ThereNotEnoughStorageSpaceLocal,
    ui::TextId::MaximumNumberProjectsReached,
    ui::TextId::AnUnknownErrorOccurred,
    ui::TextId::InvalidParameterPassedDropbox, // 0-10
    ui::TextId::DropboxNotReachableCheckNetwork,
    ui::TextId::ADropboxServerErrorOccurred,
    ui::TextId::AnUnknownErrorOccurred,
    ui::TextId::ProjectCouldNotImportedDropbox,
    std::nullopt,
    ui::TextId::ThereNotEnoughStorageSpaceCloud,
    ui::TextId::NothingWasFoundAtTheGivenPath,
    ui::TextId::ContraryExpectationsNoFileFound,
    ui::TextId::ContraryExpectationsNoFolder,
    ui::TextId::FileNotUploadedBecauseFolderSame, // 11-20
    ui::TextId::FileCannotTransferredBecause,
    ui::TextId::ThePathRootParameterIsInvalid,
    ui::TextId::IncorrectPathPassedDropbox,
    ui::TextId::SharedFolderShallMountedAlready,
    ui::TextId::SharedFolderShallMountedInside,
    ui::TextId::SharedFolderNotMountableErrorMay,
    ui::TextId::TheIdOfTheSharedFolderIsInvalid,
    ui::TextId::NotMemberSharedFolder,
    ui::TextId::YourEMailAddressIsNotVerified,
    ui::TextId::TheSharedFolderIsUnmounted, // 21-30
    ui::TextId::DoNotRightsPerformAction,
    ui::TextId::ThereTooManyFilesFolderPerform,
    ui::TextId::FileNameNotAllowedDetected,
    ui::TextId::RequiredParentFolderCouldNot,
    ui::TextId::DoNotRightsPerformAction,
    ui::TextId::ThereNotEnoughStorageSpaceCloud,
    ui::TextId::TeamFolderInvolvedActionNot,
    ui::TextId::SomethingWentWrongJobDropboxsEnd,
    ui::TextId::TheJobIdIsInvalid,
    ui::TextId::AppCurrentlyRateLimitedDropbox, // 31-40
    ui::TextId::AppCurrentlyRateLimitedDropbox,
    ui::TextId::AnUnknownErrorOccurred, // 41-42
};

std::u16string errorTextsDetail(const CloudErrorEntry& entry) {
    const std::size_t length = strnlen(entry.detail, sizeof(entry.detail));
    if (length == 0) {
        return {}; // the converter answers U+FFFD for no input
    }
    std::u16string out(length + 1, u'\0');
    out.resize(utils::convertUtf8ToUtf16(entry.detail, length, out.data(), out.size() * sizeof(char16_t)) /
               sizeof(char16_t));
    return out;
}

ui::TextId errorTextsTitle(const CloudErrorEntry& entry, const CloudErrorFilter& filter) {
    switch (entry.code) {
    case 1:
        return kErrorTextsDuplicateMacTitle;
    case 4:
    case 5:
    case 6:
        return kErrorTextsSyncErrorTitle;
    case 11:
        return kErrorTextsNotReachableTitle;
    case 12:
        return kErrorTextsServerErrorTitle;
    case 15:
        return entry.itemUUID == filter.projectUUID ? kErrorTextsProjectConflictTitle
                                                    : kErrorTextsCameraConflictTitle;
    default:
        break;
    }
    if (entry.category >= 0 &&
        entry.category < static_cast<std::int32_t>(std::size(kErrorTextsCategoryTitles))) {
        return kErrorTextsCategoryTitles[entry.category];
    }
    return kErrorTextsCategoryTitles[0];
}

} // namespace

CloudErrorRowTexts cloudErrorRowTexts(const CloudErrorEntry& entry, const CloudErrorFilter& filter) {
    CloudErrorRowTexts texts;
    texts.title = ui::localized(errorTextsTitle(entry, filter));
    if (entry.code == 15) {
        ui::TextId id = ui::TextId::OneMoreCamerasShowConflictsSolve;
        if (entry.itemUUID == filter.projectUUID) {
            id = ui::TextId::ProjectNotMatchingCorresponding;
        } else if (filter.itemMode) {
            id = ui::TextId::CameraNotMatchingCorresponding;
        }
        texts.description = std::u16string(ui::localized(id));
        return texts;
    }
    // Codes outside the table (13 among them, which no producer adds) read as an unknown error.
    ui::TextId id = ui::TextId::AnUnknownErrorOccurred;
    if (entry.code >= 0 && entry.code < static_cast<std::int32_t>(std::size(kErrorTextsDescriptions)) &&
        entry.code != 13) {
        id = kErrorTextsDescriptions[entry.code].value_or(id);
    }
    if (entry.code == 8 || entry.code == 14) {
        texts.description = ui::formatLocalizedString(id, errorTextsDetail(entry));
    } else {
        texts.description = std::u16string(ui::localized(id));
    }
    return texts;
}
