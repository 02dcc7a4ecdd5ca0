#include "cloud/cloud_error_texts.h"

#include "ui/localized_format.h"
#include "ui/localized_strings.h"
#include "utils/unicode.h"

#include <cstring>
#include <iterator>

namespace {

// Titles of the categories 0 to 8 ("Unknown error" to "Unsharing a shared folder failed").
constexpr int kErrorTextsCategoryTitles[] = {544, 545, 546, 547, 548, 549, 550, 551, 552};
constexpr int kErrorTextsSyncErrorTitle = 548;
constexpr int kErrorTextsNotReachableTitle = 553;
constexpr int kErrorTextsDuplicateMacTitle = 554;
constexpr int kErrorTextsServerErrorTitle = 555;
constexpr int kErrorTextsProjectConflictTitle = 556;
constexpr int kErrorTextsCameraConflictTitle = 557;

// Descriptions by code, 0 to 42; -1 where a code has its own rule or none.
constexpr int kErrorTextsDescriptions[] = {
    508, 501, 502, 515, 503, 504, 505, 506, 507, 508, 509, // 0-10
    510, 511, 508, 513, -1,  512, 517, 518, 519, 520,      // 11-20
    521, 523, 524, 525, 526, 527, 528, 529, 530, 532,      // 21-30
    533, 534, 535, 536, 533, 512, 537, 540, 542, 543,      // 31-40
    543, 508,                                              // 41-42
};

std::u16string errorTextsString(ui::TextId id) {
    return ui::getLocalizedString(ui::getCurrentLanguage(), id);
}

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

int errorTextsTitle(const CloudErrorEntry& entry, const CloudErrorFilter& filter) {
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
    texts.title = errorTextsString(errorTextsTitle(entry, filter));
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
        id = kErrorTextsDescriptions[entry.code];
    }
    if (entry.code == 8 || entry.code == 14) {
        texts.description = ui::formatLocalizedString(id, errorTextsDetail(entry));
    } else {
        texts.description = std::u16string(ui::localized(id));
    }
    return texts;
}
