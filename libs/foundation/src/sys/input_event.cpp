#include "sys/input_event.h"

#include "utils/assert.h"

#include <algorithm>

namespace sys {

std::uint64_t InputEvent::getPoints(InputPoint* out, std::uint64_t capacity) const {
    if (kind >= kInputKindFirstTouch && kind <= kInputKindLastTouch) {
        // A count outside the array (the window layer filled it from the system's message) is cut to it.
        const std::int16_t stored = std::clamp<std::int16_t>(pointCount, 0, kMaxTouchPoints);
        const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(stored), capacity);
        std::copy_n(touchPoints, count, out);
        return count;
    }
    if (kind == kInputKindMouse) {
        KV_CHECK(capacity >= 1);
        out[0] = mouse;
        return 1;
    }
    return 0;
}

bool mouseButtonsSwapped() {
    // The X server and the compositors apply a left-handed button mapping before events reach the
    // program, so the buttons SDL reports are already the logical ones.
    return false;
}

} // namespace sys
