#pragma once

#include <cstdint>

// Where the main window was when the application ended, restored at the next start: the windowed frame
// (x, y, width, height in pixels) and whether it was maximised. Kept in "window.placement" in the
// application's data folder, in the settings files' layout (a 12-byte header {magic "wplc", u32 version 1,
// u32 offset 12} followed by a tagged archive with one record), replaced atomically. A missing, damaged or
// foreign file, a frame below the minimum size or one that shows on no display is ignored: the window then
// keeps the place it opened at.
//
// Thread: main thread only.

namespace io {
class IOManager;
}
namespace ui {
class UIWindowSDL;
}

namespace app {

struct WindowPlacement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t mode = 0; // 0 windowed, 1 maximised
};

bool loadWindowPlacement(io::IOManager& io, WindowPlacement* placement);
bool saveWindowPlacement(io::IOManager& io, const WindowPlacement& placement);

// The window's current placement (its windowed frame, whatever its mode).
WindowPlacement readWindowPlacement(const ui::UIWindowSDL& window);
// Applies a loaded placement when it fits: at least minWidth x minHeight and overlapping a display by at
// least a caption's height. True when it was applied.
bool applyWindowPlacement(ui::UIWindowSDL& window, const WindowPlacement& placement, std::int32_t minWidth,
                          std::int32_t minHeight);

} // namespace app
