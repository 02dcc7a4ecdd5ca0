#include "platform/window_placement.h"

#include "io/archiver.h"
#include "io/atomic_file_rw_stream.h"
#include "io/io_manager.h"
#include "io/stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "platform/ui_window_sdl.h"
#include "utils/four_cc.h"
#include "utils/string.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace app {

namespace {

constexpr char kPlacementFile[] = "window.placement";
constexpr std::uint32_t kPlacementMagic = utils::fourCC("wplc");
constexpr std::uint32_t kPlacementRecord = utils::fourCC("plac");
constexpr std::uint32_t kPlacementHeaderSize = 12;
// A restored window shows at least this much of itself on some display (pixels).
constexpr int kPlacementVisible = 48;

struct PlacementHeader {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t offset;
};

} // namespace

bool loadWindowPlacement(io::IOManager& io, WindowPlacement* placement) {
    utils::InlineString<1024> path;
    if (!io.pathInLocation(io::kLocationApplicationData, kPlacementFile, path)) {
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    io::FileRWStream stream(file, true);
    PlacementHeader header{};
    if (stream.read(&header, sizeof header) != sizeof header || header.magic != kPlacementMagic ||
        header.offset < kPlacementHeaderSize || !stream.seek(header.offset, io::kSeekSet)) {
        return false;
    }
    io::TaggedUnarchiver archive(&stream);
    std::int32_t values[5] = {};
    std::uint32_t size = 0;
    if (!archive.readData(kPlacementRecord, values, sizeof values, &size) || size != sizeof values) {
        return false;
    }
    *placement = WindowPlacement{values[0], values[1], values[2], values[3], values[4]};
    return true;
}

bool saveWindowPlacement(io::IOManager& io, const WindowPlacement& placement) {
    utils::InlineString<1024> path;
    if (!io.pathInLocation(io::kLocationApplicationData, kPlacementFile, path)) {
        return false;
    }
    io::AtomicFileRWStream stream(&io, path.c_str(), "wb");
    const PlacementHeader header{kPlacementMagic, 1, kPlacementHeaderSize};
    if (!stream.isOpen() || stream.write(&header, sizeof header) != sizeof header) {
        return false;
    }
    const std::int32_t values[5] = {placement.x, placement.y, placement.width, placement.height,
                                    placement.mode};
    io::TaggedArchiver archive(&stream);
    return archive.writeData(kPlacementRecord, values, sizeof values, io::kArchiveRaw) && stream.close();
}

WindowPlacement readWindowPlacement(const ui::UIWindowSDL& window) {
    WindowPlacement placement;
    const ui::UIWindowModeState state = window.getWindowMode();
    placement.mode = state.mode == 1 ? 1 : 0;
    const ui::UIWindowFrame frame = window.getFrame();
    placement.x = frame.x;
    placement.y = frame.y;
    placement.width = frame.width;
    placement.height = frame.height;
    return placement;
}

bool applyWindowPlacement(ui::UIWindowSDL& window, const WindowPlacement& placement, std::int32_t minWidth,
                          std::int32_t minHeight) {
    if (placement.width < minWidth || placement.height < minHeight || placement.width > 32768 ||
        placement.height > 32768) {
        return false;
    }
    bool visible = false;
    for (int display = 0; display < SDL_GetNumVideoDisplays() && !visible; ++display) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(display, &bounds) != 0) {
            continue;
        }
        const int right = std::min(bounds.x + bounds.w, placement.x + placement.width);
        const int bottom = std::min(bounds.y + bounds.h, placement.y + placement.height);
        visible = right - std::max(bounds.x, placement.x) >= kPlacementVisible &&
                  bottom - std::max(bounds.y, placement.y) >= kPlacementVisible;
    }
    if (!visible) {
        return false;
    }
    window.setFrame(placement.x, placement.y, placement.width, placement.height);
    if (placement.mode == 1) {
        window.setWindowMode(1);
    }
    return true;
}

} // namespace app
