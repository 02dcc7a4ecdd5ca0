#include "app/settings/user_preferences.h"

#include "app/platform/ui_window_sdl.h"
#include "io/archiver.h"
#include "ui/date_format.h"
#include "utils/four_cc.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace app {

namespace {

constexpr std::uint32_t kPrefsViewState = utils::fourCC("wnst");
constexpr std::uint32_t kPrefsUsageMode = utils::fourCC("winm");
constexpr std::uint32_t kPrefsPlacement = utils::fourCC("wipl");
constexpr std::uint32_t kPrefsLength = utils::fourCC("wple");
constexpr std::uint32_t kPrefsFlags = utils::fourCC("wpfl");
constexpr std::uint32_t kPrefsShow = utils::fourCC("wpsc");
constexpr std::uint32_t kPrefsMinPosition = utils::fourCC("wpmi");
constexpr std::uint32_t kPrefsMaxPosition = utils::fourCC("wpma");
constexpr std::uint32_t kPrefsNormalRect = utils::fourCC("wpnp");
constexpr std::uint32_t kPrefsLocale = utils::fourCC("dtls");
constexpr std::uint32_t kPrefsClock = utils::fourCC("dthf");
constexpr std::uint32_t kPrefsAutoUpdate = utils::fourCC("aupd");
constexpr std::uint32_t kPrefsLastCheck = utils::fourCC("laup");
constexpr std::uint32_t kPrefsLegal = utils::fourCC("lrev");
constexpr std::uint32_t kPrefsWhatsNew = utils::fourCC("lwhn");
constexpr std::uint8_t kPrefsArrayType = io::kArchiveInteger | io::kArchiveExtraWordBit;
// A restored window shows at least this much of itself on some display (pixels).
constexpr int kPrefsVisible = 48;
constexpr int kPrefsMaxExtent = 32768;

// An array of 32-bit values with its element count as the extra word; another count or size is damage.
bool prefsReadArray(io::Unarchiver& archive, std::uint32_t tag, std::int32_t* values, std::uint32_t count) {
    std::int32_t read[4] = {};
    std::uint32_t size = 0;
    std::uint32_t extra = 0;
    if (!archive.readDataWithExtra(tag, read, sizeof read, &size, &extra) || extra != count ||
        size != count * sizeof(std::int32_t)) {
        return false;
    }
    std::memcpy(values, read, size);
    return true;
}

int prefsOverlap(int start, int length, int boundsStart, int boundsLength) {
    return std::min(boundsStart + boundsLength, start + length) - std::max(boundsStart, start);
}

// Moves `frame` into the usable area of the display that shows most of it, shrunk to that area where it is
// larger (never below the window's minimum size): a placement saved on a larger or another screen comes back
// whole on this one. False when no display shows a corner of at least kPrefsVisible pixels each way.
bool prefsFitIntoADisplay(SDL_Rect& frame, int minWidth, int minHeight) {
    int best = -1;
    std::int64_t bestArea = 0;
    for (int display = 0; display < SDL_GetNumVideoDisplays(); ++display) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(display, &bounds) != 0) {
            continue;
        }
        const int across = prefsOverlap(frame.x, frame.w, bounds.x, bounds.w);
        const int down = prefsOverlap(frame.y, frame.h, bounds.y, bounds.h);
        const std::int64_t area = static_cast<std::int64_t>(across) * down;
        if (across >= kPrefsVisible && down >= kPrefsVisible && area > bestArea) {
            best = display;
            bestArea = area;
        }
    }
    SDL_Rect usable{};
    if (best < 0) {
        return false;
    }
    if (SDL_GetDisplayUsableBounds(best, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        (void)SDL_GetDisplayBounds(best, &usable);
    }
    frame.w = std::max(std::min(frame.w, usable.w), minWidth);
    frame.h = std::max(std::min(frame.h, usable.h), minHeight);
    frame.x = std::max(usable.x, std::min(frame.x, usable.x + usable.w - frame.w));
    frame.y = std::max(usable.y, std::min(frame.y, usable.y + usable.h - frame.h));
    return true;
}

} // namespace

bool UserPreferences::write(io::Archiver& archive) const {
    bool ok =
        archive.writeValue(kPrefsViewState, viewState) && archive.writeValue(kPrefsUsageMode, usageMode) &&
        archive.beginContainer(kPrefsPlacement, 1) &&
        archive.writeValue(kPrefsLength, placementLength, io::kArchiveInteger) &&
        archive.writeValue(kPrefsFlags, placementFlags, io::kArchiveInteger) &&
        archive.writeValue(kPrefsShow, showCommand, io::kArchiveInteger) &&
        archive.writeDataWithExtra(kPrefsMinPosition, 2, minPosition, sizeof minPosition, kPrefsArrayType) &&
        archive.writeDataWithExtra(kPrefsMaxPosition, 2, maxPosition, sizeof maxPosition, kPrefsArrayType) &&
        archive.writeDataWithExtra(kPrefsNormalRect, 4, normalRect, sizeof normalRect, kPrefsArrayType);
    ok = archive.endContainer() && ok;
    char locale[kLocaleCapacity];
    std::memcpy(locale, dateLocale, sizeof locale);
    locale[kLocaleCapacity - 1] = 0;
    return ok && archive.writeString(kPrefsLocale, locale) && archive.writeValue(kPrefsClock, clockFormat) &&
           archive.writeBool(kPrefsAutoUpdate, automaticChecks) &&
           archive.writeValue(kPrefsLastCheck, lastCheckTime, io::kArchiveInteger) &&
           archive.writeValue(kPrefsLegal, acceptedLegalRevision, io::kArchiveInteger) &&
           archive.writeValue(kPrefsWhatsNew, whatsNewRevision, io::kArchiveInteger);
}

bool UserPreferences::read(io::Unarchiver& archive) {
    bool placement = false;
    if (archive.readValue(kPrefsViewState, &viewState) && archive.readValue(kPrefsUsageMode, &usageMode) &&
        archive.beginSingleContainer(kPrefsPlacement)) {
        std::uint32_t length = 0;
        std::uint32_t flags = 0;
        std::uint32_t show = 0;
        std::int32_t minimum[2] = {};
        std::int32_t maximum[2] = {};
        std::int32_t normal[4] = {};
        placement = archive.readValue(kPrefsLength, &length) && archive.readValue(kPrefsFlags, &flags) &&
                    archive.readValue(kPrefsShow, &show) &&
                    prefsReadArray(archive, kPrefsMinPosition, minimum, 2) &&
                    prefsReadArray(archive, kPrefsMaxPosition, maximum, 2) &&
                    prefsReadArray(archive, kPrefsNormalRect, normal, 4);
        archive.endContainer();
        if (placement) {
            placementLength = length;
            placementFlags = flags;
            showCommand = show;
            std::memcpy(minPosition, minimum, sizeof minimum);
            std::memcpy(maxPosition, maximum, sizeof maximum);
            std::memcpy(normalRect, normal, sizeof normal);
        }
    }
    if (!archive.readString(kPrefsLocale, dateLocale, kLocaleCapacity)) {
        dateLocale[0] = 0;
    }
    if (!archive.readValue(kPrefsClock, &clockFormat)) {
        clockFormat = 0;
    }
    std::uint8_t automatic = 1;
    archive.readValue(kPrefsAutoUpdate, &automatic);
    automaticChecks = automatic != 0;
    archive.readValue(kPrefsLastCheck, &lastCheckTime);
    archive.readValue(kPrefsLegal, &acceptedLegalRevision);
    archive.readValue(kPrefsWhatsNew, &whatsNewRevision);
    return placement;
}

void saveWindowPlacement(UserPreferences& preferences, const ui::UIWindowSDL& window) {
    const ui::UIWindowFrame frame = window.getNormalFrame();
    const ui::UIWindowModeState state = window.getWindowMode();
    const float toScaleOne = 1.0f / std::max(window.getScale(), 0.25f);
    preferences.placementLength = kPlacementRecordLength;
    preferences.placementFlags = 0;
    preferences.showCommand =
        state.minimised ? kShowMinimized : (state.mode == 1 ? kShowMaximized : kShowNormal);
    preferences.normalRect[0] = frame.x;
    preferences.normalRect[1] = frame.y;
    preferences.normalRect[2] =
        frame.x + static_cast<std::int32_t>(static_cast<float>(frame.width) * toScaleOne);
    preferences.normalRect[3] =
        frame.y + static_cast<std::int32_t>(static_cast<float>(frame.height) * toScaleOne);
    if (state.mode >= 0 && state.mode <= 2) {
        preferences.viewState = static_cast<std::uint8_t>(state.mode);
    }
}

void restoreWindowPlacement(const UserPreferences& preferences, ui::UIWindowSDL& window) {
    if (preferences.placementLength != 0) {
        const float scale = std::max(window.getScale(), 0.25f);
        const std::int64_t width =
            static_cast<std::int64_t>(preferences.normalRect[2]) - preferences.normalRect[0];
        const std::int64_t height =
            static_cast<std::int64_t>(preferences.normalRect[3]) - preferences.normalRect[1];
        const auto scaledWidth = static_cast<std::int64_t>(static_cast<float>(width) * scale);
        const auto scaledHeight = static_cast<std::int64_t>(static_cast<float>(height) * scale);
        int minWidth = 0;
        int minHeight = 0;
        SDL_GetWindowMinimumSize(window.getSdlWindow(), &minWidth, &minHeight);
        const int x = preferences.normalRect[0];
        const int y = preferences.normalRect[1];
        SDL_Rect frame{x, y, static_cast<int>(scaledWidth), static_cast<int>(scaledHeight)};
        if (scaledWidth >= minWidth && scaledHeight >= minHeight && scaledWidth <= kPrefsMaxExtent &&
            scaledHeight <= kPrefsMaxExtent && x > -kPrefsMaxExtent && x < kPrefsMaxExtent &&
            y > -kPrefsMaxExtent && y < kPrefsMaxExtent && prefsFitIntoADisplay(frame, minWidth, minHeight)) {
            window.setFrame(frame.x, frame.y, frame.w, frame.h);
            // A window that was minimised opens as a normal one.
            if (preferences.showCommand == kShowMaximized) {
                window.setWindowMode(1);
            }
        }
    }
    // Desktop usage keeps the desktop presentation, tablet usage the tablet's; anything else is automatic.
    window.setPresentationMode(preferences.usageMode == 1 ? 2 : (preferences.usageMode == 2 ? 1 : 0));
    if (preferences.dateLocale[0] != 0) {
        char locale[UserPreferences::kLocaleCapacity];
        std::memcpy(locale, preferences.dateLocale, sizeof locale);
        locale[sizeof locale - 1] = 0;
        ui::setDateLocaleIndex(ui::matchDateLocale(locale));
    }
    if (preferences.clockFormat != 0) {
        ui::setUse24Hour(preferences.clockFormat == 2);
    }
}

} // namespace app
