// The window's table of recent pointers (tap counts, previous positions, the kind that is pressed) and the
// input-idle countdown that shows and hides the tooltip of a resting pointer.

#include "app/platform/ui_window_sdl.h"

#include "platform/ui_window_sdl_input.h"
#include "sys/clock.h"
#include "utils/profiler.h"

namespace ui {

namespace {

// The countdown's values (ms): the rest after hovering that shows the tooltip, the hover while it is shown
// that hides it, and the rest after such a hide that shows it again.
constexpr std::int64_t kSdlWindowIdleHide = -250;
constexpr std::int64_t kSdlWindowIdleAgain = 200;

std::int64_t sdlWindowSquaredDistance(std::int16_t ax, std::int16_t ay, std::int16_t bx, std::int16_t by) {
    const std::int64_t dx = std::int64_t(ax) - bx;
    const std::int64_t dy = std::int64_t(ay) - by;
    return dx * dx + dy * dy;
}

} // namespace

UIPointerEntry UIWindowSDL::trackPointer(std::uint64_t id, UIPointerPhase phase, float x, float y,
                                         std::uint32_t ms, UIPointerDevice kind, std::int16_t contactSize) {
    const std::int16_t px = sdl_window::coordinate(x / scale_);
    const std::int16_t py = sdl_window::coordinate(y / scale_);
    const std::uint64_t now = sys::millisecondsToTicks(ms);
    UIPointerEntry entry{id, phase, px, py, px, py, 1, contactSize, now, now};
    trackTap(entry, kind);
    lastPointer_ = {static_cast<float>(px), static_cast<float>(py)};
    return entry;
}

// Presses count as taps of one series while each follows the last within the double-click time and
// within 30 points plus the contact size of it; a new pointer (a second finger) continues the series of
// the pointer that pressed there last.
void UIWindowSDL::trackTap(UIPointerEntry& entry, UIPointerDevice kind) {
    const std::int64_t interval = UIPlatformMetrics::doubleClickTicks();
    const std::int64_t radius = std::int64_t(entry.contactSize) + 30;
    const std::int64_t radius2 = radius * radius;
    const auto now = static_cast<std::int64_t>(entry.timestamp);
    PointerTrack* track = nullptr;
    for (PointerTrack& candidate : pointers_) {
        if (candidate.used && candidate.id == entry.id) {
            track = &candidate;
            break;
        }
    }
    if (track != nullptr) {
        if (entry.phase == UIPointerPhase::Down) {
            const bool inSeries =
                now - static_cast<std::int64_t>(track->pressTime) < interval &&
                sdlWindowSquaredDistance(track->pressX, track->pressY, entry.x, entry.y) < radius2;
            track->tapCount = inSeries ? static_cast<std::int16_t>(track->tapCount + 1) : 1;
            entry.clickCount = track->tapCount;
        } else if (entry.phase == UIPointerPhase::Up) {
            entry.clickCount = track->tapCount;
            track->downKind = 0;
        }
        entry.prevX = track->x;
        entry.prevY = track->y;
        entry.prevTimestamp = track->sampleTime;
    } else {
        std::int16_t before = 0;
        if (entry.phase == UIPointerPhase::Down) {
            for (const PointerTrack& other : pointers_) {
                if (other.used && static_cast<std::int64_t>(other.pressTime) >= now - interval &&
                    sdlWindowSquaredDistance(other.x, other.y, entry.x, entry.y) <= radius2) {
                    before = other.tapCount;
                    break;
                }
            }
        }
        // The entry sampled longest ago makes room.
        track = &pointers_[0];
        std::int64_t oldest = 0;
        for (PointerTrack& candidate : pointers_) {
            const std::int64_t age = now - static_cast<std::int64_t>(candidate.sampleTime);
            if (!candidate.used || age > oldest) {
                track = &candidate;
                if (!candidate.used) {
                    break;
                }
                oldest = age;
            }
        }
        *track = PointerTrack{};
        track->used = true;
        track->id = entry.id;
        track->pressTime = entry.timestamp;
        track->tapCount = static_cast<std::int16_t>(before + 1);
        entry.clickCount = track->tapCount;
    }
    track->x = entry.x;
    track->y = entry.y;
    track->sampleTime = entry.timestamp;
    track->phase = entry.phase;
    if (entry.phase == UIPointerPhase::Down) {
        track->pressTime = entry.timestamp;
        track->pressX = entry.x;
        track->pressY = entry.y;
        track->downKind = static_cast<std::int32_t>(kind);
    }
}

bool UIWindowSDL::anotherKindIsDown(UIPointerDevice kind) const {
    for (const PointerTrack& track : pointers_) {
        if (track.used && track.downKind != 0 && track.downKind != static_cast<std::int32_t>(kind)) {
            return true;
        }
    }
    return false;
}

// ---- input idle

// Hovering also ends the frame around the focused view that Tab turns on.
void UIWindowSDL::noteInputForIdle(const UIEvent& event) {
    const EventType type = event.type;
    if (type == UET_PointerHover) {
        idleCountdown_ = idleCountdown_ > 0 ? UIPlatformMetrics::inputIdleTimeout() : kSdlWindowIdleHide;
        if (focusHighlight_) {
            focusHighlight_ = false;
            forceRedraw_ = true;
        }
    } else if (type == UET_PointerDown || type == UET_KeyDown || type == UET_PointerLeave) {
        idleCountdown_ = 0;
    }
    if (type == UET_KeyDown && event.key.keyCode == UIKeyCode::Tab) {
        focusHighlight_ = true;
        root_->setNeedsLayout(false);
        forceRedraw_ = true;
    }
}

void UIWindowSDL::updateInputIdleTiming(std::uint32_t elapsedMs) {
    const auto elapsed = static_cast<std::int64_t>(elapsedMs);
    if (idleCountdown_ == idleNotified_) {
        return;
    }
    if (idleCountdown_ <= 0) {
        idleCountdown_ += elapsed;
        if (idleCountdown_ >= 0) {
            notifyInputIdle(false);
            // Hidden by a press or a key: it stays hidden until the next hover; hidden by hovering: it may
            // come again once the pointer rests.
            idleCountdown_ = idleCountdown_ == elapsed ? 0 : kSdlWindowIdleAgain;
            idleNotified_ = 0;
        }
    } else if (idleCountdown_ >= 1) {
        idleCountdown_ -= elapsed;
        if (idleCountdown_ < 1) {
            if (notifyInputIdle(true)) {
                idleCountdown_ = idleNotified_ = idleCountdown_ - 1;
            } else {
                idleCountdown_ = idleNotified_ = 1;
            }
        }
    }
}

bool UIWindowSDL::notifyInputIdle(bool idle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("Window::notifyInputIdle");
    if (!idle) {
        inputIdle_ = false;
        viewManager_->hideToolTip();
        return true;
    }
    const PointerTrack* latest = nullptr;
    for (const PointerTrack& track : pointers_) {
        if (track.used && (latest == nullptr || track.sampleTime > latest->sampleTime)) {
            latest = &track;
        }
    }
    if (latest == nullptr) {
        return false;
    }
    inputIdle_ = viewManager_->updateToolTip({static_cast<float>(latest->x), static_cast<float>(latest->y)});
    return inputIdle_;
}

} // namespace ui
