#pragma once

#include "app/app_fwd.h"
#include "io/io_fwd.h"

#include <cstdint>

// The preferences record of the user settings: where the main window was (in the layout of a window
// placement record: length, flags, show command, minimised and maximised positions and the normal
// rectangle), the view mode it had, the usage mode, the date-format locale and clock, the updater's state
// and the revisions of the legal documents and what's-new notes the user accepted or dismissed. Kept inside
// "user.settings" as the container "stup".
//
// The normal rectangle's right and bottom are kept at scale 1 (96 dpi): a window saved at scale 2 with a
// width of 1536 pixels is stored 768 wide and opens 768 wide at scale 1.
//
// Thread: main thread only.

namespace app {

inline constexpr std::uint32_t kPlacementRecordLength = 44;
// Show commands of the placement record.
inline constexpr std::uint32_t kShowNormal = 1;
inline constexpr std::uint32_t kShowMinimized = 2;
inline constexpr std::uint32_t kShowMaximized = 3;
inline constexpr std::uint32_t kMinimize = 6;

struct UserPreferences {
    static constexpr std::uint32_t kLocaleCapacity = 129;

    std::uint8_t viewState = 0;        // 0 windowed, 1 maximised, 2 full screen
    std::uint32_t placementLength = 0; // 0: no placement stored
    std::uint32_t placementFlags = 0;
    std::uint32_t showCommand = 0;
    std::int32_t minPosition[2] = {};
    std::int32_t maxPosition[2] = {};
    std::int32_t normalRect[4] = {}; // left, top, right, bottom
    std::uint8_t usageMode = 0;      // 0 automatic, 1 desktop, 2 tablet
    char dateLocale[kLocaleCapacity] = {};
    std::uint8_t clockFormat = 0; // 0 the locale's, 1 12-hour, 2 24-hour
    // The updater reads and writes these two (seconds since 1970 for the time).
    bool automaticChecks = true;
    std::uint32_t lastCheckTime = 0;
    std::uint32_t acceptedLegalRevision = 0;
    std::uint32_t whatsNewRevision = 0;

    // Inside the container "stup" (the caller enters it). read is true when the placement record was
    // complete; the other records are read whatever became of it.
    bool read(io::Unarchiver& archive);
    bool write(io::Archiver& archive) const;
};

// The window's placement and view mode into the record.
void saveWindowPlacement(UserPreferences& preferences, const ui::UIWindowSDL& window);
// A stored placement is applied when it fits a display (a minimised one opens as a normal window), then the
// date-format locale and the clock format when they are set. The window's minimum size bounds the frame.
void restoreWindowPlacement(const UserPreferences& preferences, ui::UIWindowSDL& window);

} // namespace app
