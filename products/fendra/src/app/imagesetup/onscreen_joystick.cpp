#include "imagesetup/onscreen_joystick.h"

#include "common/app_colours.h"
#include "ui/draw_context.h"
#include "ui/event.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr UIColor kJoystickOutline = appRgb(206, 209, 215);
constexpr UIColor kJoystickOutlineActive = appRgb(151, 156, 164);
constexpr UIColor kJoystickHighlight = appRgb(235, 237, 240);
constexpr UIColor kJoystickKnob = appRgb(57, 192, 255);
constexpr UIColor kJoystickKnobActive = appRgb(0, 154, 237);
constexpr UIColor kJoystickWhite = appRgb(255, 255, 255);

UIRect joystickCircle(math::vec2 centre, float radius) {
    return {centre.y - radius, centre.x - radius, centre.y + radius, centre.x + radius};
}

} // namespace

OnscreenJoystick::OnscreenJoystick(math::vec2 position, UISize size) : UIView(position, size) {
    recenter();
}

OnscreenJoystick::~OnscreenJoystick() = default;

float OnscreenJoystick::padLeft() const {
    const UISize size = getSize();
    return (size.width - (size.height + kZoomBarWidth)) / 2;
}

void OnscreenJoystick::recenter() {
    const UISize size = getSize();
    const float r = size.height / 2;
    hitTest({padLeft() + r, r}, true, Pad, ui::UIPointerDevice::Mouse);
    hitTest({padLeft() + size.height + kZoomBarWidth / 2, r}, true, ZoomBar, ui::UIPointerDevice::Mouse);
    activeRegion_ = None;
}

OnscreenJoystick::Hit OnscreenJoystick::hitTest(math::vec2 point, bool apply, int region,
                                                ui::UIPointerDevice device) {
    const UISize size = getSize();
    const float h = size.height;
    const float r = h / 2;
    const float left = padLeft();
    const float grab = kKnobRadius + (device == ui::UIPointerDevice::Touch ? kTouchExtra : 0);
    const float x = point.x;
    const float y = point.y;
    if (region == Pad || (region == None && x >= left && x <= left + h && y >= 0 && y <= h)) {
        const float dx = x - (left + r);
        const float dy = y - r;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (region == Pad || d < grab) {
            const float s = d < r ? 1 / r : 1 / d;
            if (apply) {
                padKnobRect_ = joystickCircle({left + r + dx * s * r, r + dy * s * r}, kKnobRadius);
                if (onPadMoved) {
                    onPadMoved(dx * s, dy * s);
                }
                setNeedsDisplay(false);
            }
            return {Pad, 0};
        }
        if (d > r - kRimWidth && d < r) {
            int zone = 0;
            if (std::fabs(dy) > std::fabs(dx)) {
                zone = dy < 0 ? 3 : 4;
            } else {
                zone = dx < 0 ? 1 : 2;
            }
            if (apply && onStep) {
                onStep(zone);
            }
            return {None, zone};
        }
        return {};
    }
    const float zx = left + h + kZoomBarWidth / 2;
    if (region == ZoomBar ||
        (region == None && x >= left + h && x <= left + h + kZoomBarWidth && y >= 0 && y <= h)) {
        if (region == ZoomBar || (std::fabs(y - h / 2) < grab && std::fabs(x - zx) < grab)) {
            const float t = std::clamp(y / h, 0.0f, 1.0f);
            if (apply) {
                zoomKnobRect_ = joystickCircle({zx, t * h}, kKnobRadius);
                if (onZoomMoved) {
                    onZoomMoved(2 * t - 1);
                }
                setNeedsDisplay(false);
            }
            return {ZoomBar, 0};
        }
        int zone = 0;
        if (y < kRimWidth) {
            zone = 5;
            if (apply && onStep) {
                onStep(5);
            }
        }
        if (y > h - kRimWidth) {
            zone = 6;
            if (apply && onStep) {
                onStep(6);
            }
        }
        return {None, zone};
    }
    return {};
}

bool OnscreenJoystick::onPointerDown(const ui::UIEvent& event) {
    math::vec2 local{};
    if (!isPointerInside(event, &local, 0)) {
        return false;
    }
    lastHit_ = hitTest(local, true, None, event.pointer.deviceKind);
    activeRegion_ = lastHit_.region;
    if (activeRegion_ != None) {
        becomeFirstResponder();
    }
    return true;
}

void OnscreenJoystick::onPointerMove(const ui::UIEvent& event) {
    if (event.pointer.pointerCount == 0 || activeRegion_ == None) {
        return;
    }
    lastHit_ = hitTest(convertFromWindow(event.firstPointer().position()), true, activeRegion_,
                       event.pointer.deviceKind);
}

void OnscreenJoystick::onPointerUp(const ui::UIEvent&) {
    recenter();
    lastHit_ = {};
}

void OnscreenJoystick::onPointerCancel(const ui::UIEvent& event) {
    onPointerUp(event);
}

bool OnscreenJoystick::onPointerHover(const ui::UIEvent& event) {
    math::vec2 local{};
    if (isPointerInside(event, &local, 0)) {
        const Hit hit = hitTest(local, false, None, event.pointer.deviceKind);
        if (!(hit == lastHit_)) {
            lastHit_ = hit;
            setNeedsDisplay(false);
        }
        return true;
    }
    if (!(lastHit_ == Hit{})) {
        lastHit_ = {};
        setNeedsDisplay(false);
    }
    return false;
}

void OnscreenJoystick::onLayout(const ui::UILayoutRecord& record) {
    UIView::onLayout(record);
    if (activeRegion_ == None) {
        recenter();
    }
}

void OnscreenJoystick::onDraw(UIDrawContext& context) {
    const UISize size = getSize();
    const float h = size.height;
    const float r = h / 2;
    const float left = padLeft();
    const math::vec2 centre{left + r, r};
    const bool padDragged = activeRegion_ == Pad;
    const bool barDragged = activeRegion_ == ZoomBar;
    const UIColor padOutline = padDragged ? kJoystickOutlineActive : kJoystickOutline;
    const UIColor barColor = barDragged ? kJoystickOutlineActive : kJoystickOutline;
    const UIRect pad = joystickCircle(centre, r);
    constexpr float pi = std::numbers::pi_v<float>;
    if (!padDragged) {
        if (lastHit_.zone >= 1 && lastHit_.zone <= 4) {
            // Left, right, up, down sectors (y downwards).
            constexpr float middles[] = {pi, 0, 1.5f * pi, 0.5f * pi};
            const float middle = middles[lastHit_.zone - 1];
            context.fillArc(pad, middle - pi / 4, middle + pi / 4, kJoystickHighlight, r, 0);
        }
        const UIRect inner = joystickCircle(centre, r - kRimWidth);
        context.fillAndStrokeEllipse(inner, padOutline, kJoystickWhite, 2);
        for (int i = 0; i < 4; ++i) {
            const float a = pi / 4 + i * pi / 2;
            const math::vec2 dir{std::cos(a), std::sin(a)};
            context.drawLine({centre.x + dir.x * (r - kRimWidth), centre.y + dir.y * (r - kRimWidth)},
                             {centre.x + dir.x * r, centre.y + dir.y * r}, padOutline, 2);
        }
    }
    context.strokeEllipse(pad, padOutline, 2);
    context.fillEllipse(padKnobRect_,
                        padDragged || lastHit_.region == Pad ? kJoystickKnobActive : kJoystickKnob);

    const float zx = left + h + kZoomBarWidth / 2;
    const float inset = barDragged ? 0 : 10;
    context.drawLine({zx - 1, inset}, {zx - 1, h - inset}, barColor, 2);
    context.fillEllipse(zoomKnobRect_,
                        barDragged || lastHit_.region == ZoomBar ? kJoystickKnobActive : kJoystickKnob);
    if (!barDragged) {
        for (int zone : {5, 6}) {
            const UIRect marker = joystickCircle({zx, zone == 5 ? 5.0f : h - 5}, 5);
            if (lastHit_.zone == zone) {
                context.fillAndStrokeEllipse(marker, barColor, kJoystickHighlight, 2);
            } else {
                context.strokeEllipse(marker, barColor, 2);
            }
        }
    }
}
