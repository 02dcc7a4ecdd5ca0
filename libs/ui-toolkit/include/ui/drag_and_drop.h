#pragma once

#include "math/types.h"
#include "ui/any_data.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <memory>
#include <string>
#include <vector>

// One drag-and-drop operation of the window's view manager, filled in by the code that starts it (a table
// view dragging a row, the window when files are dragged onto it) and shared with the view manager while it
// runs. Positions are in window points unless named otherwise.

namespace ui {

struct UIDragAndDropData {
    math::vec2 position{0, 0}; // the pointer's latest position
    math::vec2 dropPoint{0,
                         0}; // where the image lands after a drop, in the target's coordinates; (0, 0): none
    std::shared_ptr<UIView> source;
    std::shared_ptr<AnyData> payload;
    std::shared_ptr<UIView> image; // empty: made from a screenshot of the source
    math::vec2 imageOffset{0, 0};  // added to the image's position relative to the pointer
    math::vec2 grabPoint{0, 0};    // where the source was grabbed, in the source's coordinates
    bool trackTargets = true;      // false: the image only follows the pointer
    bool lockX = false;
    bool lockY = false;
    utils::FixedFunction<void(bool animateBack)> onEnd;      // ended without a completed drop
    utils::FixedFunction<bool(UIView* target)> acceptTarget; // optional veto of a target
    utils::FixedFunction<void(UIView* target)> onDropped;    // the target accepted the drop
};

// Files dragged onto the window from outside: their paths, in the order the platform gave them.
class UIDragAndDropDataURI final : public AnyData {
public:
    std::vector<std::string> paths;
};

} // namespace ui
