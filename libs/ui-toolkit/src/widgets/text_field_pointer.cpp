// The pointer side of UITextField: press, drag, tap, pan and the auto-scroll while a drag stays outside the
// text area.
#include "ui/event.h"
#include "ui/on_screen_keyboard.h"
#include "ui/run_loop.h"
#include "ui/text_context.h"
#include "ui/text_field.h"
#include "ui/view_manager.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr float kPointerPanDistance = 20;
constexpr float kPointerGrabDistance = 40;
constexpr float kPointerScrollSpeed = 0.25f; // points per millisecond
constexpr float kPointerWidthSlack = 5;

bool isWordSeparator(char16_t c) {
    return c == u' ' || c == u'\t';
}

} // namespace

void UITextField::selectFromPoints(math::vec2 anchor, math::vec2 current) {
    const UIRect insets = getInnerWidths();
    const float dx = scrollOffset_ - padding_.left - insets.left;
    const float dy = -padding_.top - insets.top;
    storage_->selectByPoints(anchor.x + dx, anchor.y + dy, current.x + dx, current.y + dy);
    if (editing_) {
        refreshCaret();
        setNeedsDisplay(false);
    }
}

bool UITextField::hitTestRange(float x0, float, float x1, float, std::int32_t* start, std::int32_t* end) {
    rebuildLayoutIfDirty();
    if (!textLayout_) {
        return false;
    }
    UITextContext* text = textLayout_->context();
    const UIRect area = getTextArea();
    const float middle = (area.bottom - area.top) / 2;
    const std::int32_t n = getTextLength();
    const std::int32_t first = text->hitTestTextLayout(textLayout_->get(), x0, middle, nullptr);
    const std::int32_t second =
        x1 != x0 ? text->hitTestTextLayout(textLayout_->get(), x1, middle, nullptr) : first;
    if (first < 0 || second < 0) {
        return false;
    }
    *start = std::min(first, n);
    *end = std::min(second, n);
    return true;
}

bool UITextField::getTextRangeScreenRect(std::int32_t start, std::int32_t end, UIRect* pixels) {
    *pixels = {0, 0, 0, 0};
    rebuildLayoutIfDirty();
    if (!textLayout_) {
        return false;
    }
    UIRect glyphs{0, 0, 0, 0};
    if (!glyphRect(start, end - start + 1, &glyphs)) {
        return true;
    }
    const UIRect insets = getInnerWidths();
    const float dx = insets.left + padding_.left - scrollOffset_;
    const float dy = padding_.top + insets.top;
    const math::vec2 topLeft = convertToWindow({glyphs.left + dx, glyphs.top + dy});
    const math::vec2 bottomRight = convertToWindow({glyphs.right + dx, glyphs.bottom + dy});
    UIViewManager* manager = getUIViewManager();
    const math::vec2 a = manager != nullptr ? manager->convertToScreen(topLeft) : topLeft;
    const math::vec2 b = manager != nullptr ? manager->convertToScreen(bottomRight) : bottomRight;
    *pixels = {a.y, a.x, b.y, b.x};
    return true;
}

bool UITextField::onPointerDown(const UIEvent& event) {
    math::vec2 local{0, 0};
    if (!isPointerInside(event, &local, 0)) {
        return false;
    }
    restartCaretBlink();
    pressPoint_ = local;
    currentPoint_ = local;
    pointerState_ = PointerState::None;
    lastDeviceKind_ = static_cast<std::int32_t>(event.pointer.deviceKind);
    if (event.pointer.deviceKind == UIPointerDevice::Mouse) {
        pointerState_ = PointerState::DragEnd;
        selectFromPoints(pressPoint_, pressPoint_);
        if (event.firstPointer().clickCount == 2) {
            setSelection(0, -1);
        }
    } else if (!isEmpty()) {
        if (contentType_ != Masked || isFirstResponder()) {
            pointerState_ = PointerState::TouchPending;
        }
    } else if (isFirstResponder()) {
        pointerState_ = PointerState::DragCaret;
    }
    dismissSelectionPopup();
    pointerDownPending_ = true;
    return true;
}

void UITextField::onPointerMove(const UIEvent& event) {
    if (pointerState_ == PointerState::None) {
        return;
    }
    const math::vec2 local = convertFromWindow(event.firstPointer().position());
    const float dx = local.x - currentPoint_.x;
    currentPoint_ = local;
    const UIRect insets = getInnerWidths();
    const float left = padding_.left + insets.left;
    const float right = getSize().width - padding_.right - insets.right;
    if (pointerState_ == PointerState::DragEnd || pointerState_ == PointerState::DragCaret) {
        if (local.x < left || local.x > right) {
            UIViewManager* manager = getUIViewManager();
            UIRunLoop* loop = manager != nullptr ? manager->getRunLoop() : nullptr;
            if (loop != nullptr && loop->isRegistered(this)) {
                return;
            }
            registerAutoScroll();
        }
        const math::vec2 limited{std::clamp(local.x, left, right), local.y};
        const math::vec2 anchor = pointerState_ == PointerState::DragEnd ? pressPoint_ : local;
        selectFromPoints(anchor, limited);
        if (dx != 0) {
            refreshMagnifier();
        }
        return;
    }
    if (pointerState_ == PointerState::TouchPending &&
        std::fabs(local.x - pressPoint_.x) > kPointerPanDistance) {
        panStart(local.x);
    }
    if (pointerState_ == PointerState::Panning) {
        const UIRect area = getTextArea();
        const float usable = area.right - area.left - kPointerWidthSlack;
        scrollOffset_ = std::max(0.0f, std::min(scrollOffset_ - dx, textExtent_[2] - usable));
        setNeedsDisplay(false);
    }
}

void UITextField::panStart(float x) {
    const std::int32_t s0 = getSelectionStart();
    const std::int32_t s1 = getSelectionEnd();
    pointerState_ = PointerState::Panning;
    const UIRect area = getTextArea();
    const float usable = area.right - area.left - kPointerWidthSlack;
    if (usable > textExtent_[2] && s0 == s1) {
        pointerState_ = PointerState::DragCaret;
        showSelectionPopup(true);
    }
    UIRect rect{0, 0, 0, 0};
    const float o = glyphRect(s0, 1, &rect) ? rect.left : 0;
    const float t = s0 != s1 && glyphRect(s1, 1, &rect) ? rect.left : o;
    const float left = padding_.left + getInnerWidths().left;
    const float p = scrollOffset_ + x - left;
    const bool selected = s0 != s1;
    if (std::fabs(p - o) < kPointerGrabDistance) {
        if (selected) {
            pressPoint_.x = t - scrollOffset_ + left;
        }
        pointerState_ = selected ? PointerState::DragEnd : PointerState::DragCaret;
        showSelectionPopup(true);
    } else if (std::fabs(p - t) < kPointerGrabDistance) {
        if (selected) {
            pressPoint_.x = o - scrollOffset_ + left;
        }
        pointerState_ = selected ? PointerState::DragEnd : PointerState::DragCaret;
        showSelectionPopup(true);
    }
}

void UITextField::onPointerUp(const UIEvent& event) {
    const PointerState state = pointerState_;
    bool popup = state == PointerState::DragEnd || state == PointerState::DragCaret;
    if (state == PointerState::TouchPending) {
        tapPopup_ = false;
        tapUp(event);
        popup = tapPopup_;
    }
    if (editing_) {
        refreshCaret();
        setNeedsDisplay(false);
    }
    if (event.pointer.deviceKind != UIPointerDevice::Mouse && popup) {
        showSelectionPopup(false);
    }
    pointerState_ = PointerState::None;
    pointerDownPending_ = false;
    if (keyboardPollPending_) {
        keyboardPollPending_ = false;
        pollKeyboard();
    }
    if (editing_) {
        refreshCaret();
    }
}

void UITextField::tapUp(const UIEvent& event) {
    rebuildLayoutIfDirty();
    if (!textLayout_) {
        return;
    }
    const math::vec2 local = convertFromWindow(event.firstPointer().position());
    const UIRect insets = getInnerWidths();
    const float left = padding_.left + insets.left;
    const float x = local.x + scrollOffset_ - left;
    const UIRect area = getTextArea();
    const std::int32_t n = getTextLength();
    std::int32_t m = textLayout_->context()->hitTestTextLayout(textLayout_->get(), x,
                                                               (area.bottom - area.top) / 2, nullptr);
    if (m < 0) {
        return;
    }
    m = std::min(m, n);
    const char16_t* text = getText();
    std::int32_t b = 0;
    std::int32_t e = n;
    if (contentType_ != Masked) {
        e = m;
        while (e < n && !isWordSeparator(text[e])) {
            ++e;
        }
        b = m;
        while (b > 0 && !isWordSeparator(text[b - 1])) {
            --b;
        }
        if (b > m) {
            b = m;
        }
    }
    UIRect rect{0, 0, 0, 0};
    const float leftOfB = glyphRect(b, 1, &rect) ? rect.left : 0;
    float rightOfE = leftOfB;
    if (e > 0 && glyphRect(e - 1, 1, &rect)) {
        rightOfE = rect.right;
    }
    const std::int32_t boundary = std::fabs(x - leftOfB) > std::fabs(rightOfE - x) ? e : b;
    const std::int32_t start = getSelectionStart();
    const std::int32_t end = getSelectionEnd();
    const std::int32_t caret = getCaretPosition();
    if (caret == start && boundary == caret) {
        storage_->setSelection(b, e);
        tapPopup_ = true;
    } else {
        tapPopup_ = start == b && end == e && caret == end && start != end;
        storage_->setSelection(boundary, boundary);
    }
    if (editing_) {
        refreshCaret();
        setNeedsDisplay(false);
    }
}

bool UITextField::onPointerHover(const UIEvent& event) {
    return isPointerInside(event, nullptr, 0);
}

void UITextField::onPointerCancel(const UIEvent& event) {
    if (event.type == UET_PointerHover || event.type == UET_PointerLeave) {
        return;
    }
    resignFirstResponder();
    dismissSelectionPopup();
    pointerState_ = PointerState::None;
    pointerDownPending_ = false;
}

void UITextField::registerAutoScroll() {
    UIViewManager* manager = getUIViewManager();
    if (UIRunLoop* loop = manager != nullptr ? manager->getRunLoop() : nullptr) {
        loop->addItem(this);
    }
}

std::int32_t UITextField::onRunLoopUpdate(std::uint32_t elapsedMs, std::uint64_t) {
    if (pointerState_ == PointerState::None) {
        return kUnregister;
    }
    const UIRect insets = getInnerWidths();
    const float left = padding_.left + insets.left;
    const float top = padding_.top + insets.top;
    const UIRect area = getTextArea();
    const float usable = area.right - area.left - kPointerWidthSlack;
    const float x = currentPoint_.x;
    const float before = scrollOffset_;
    const float step = kPointerScrollSpeed * static_cast<float>(elapsedMs);
    math::vec2 edge{left, top};
    if (x < left) {
        if (scrollOffset_ <= 0) {
            return kUnregister;
        }
        scrollOffset_ = std::max(0.0f, scrollOffset_ - step);
    } else if (x > usable && usable <= textExtent_[2] - scrollOffset_) {
        scrollOffset_ = std::min(scrollOffset_ + step, textExtent_[2] - usable);
        edge = {left + (area.right - area.left), top};
    } else {
        return kUnregister;
    }
    pressPoint_.x -= scrollOffset_ - before;
    selectFromPoints(pointerState_ == PointerState::DragCaret ? edge : pressPoint_, edge);
    setNeedsDisplay(false);
    refreshMagnifier();
    return kKeepRunning;
}

void UITextField::refreshMagnifier() {
    if (lastDeviceKind_ != static_cast<std::int32_t>(UIPointerDevice::Mouse)) {
        showSelectionPopup(true);
    }
}

} // namespace ui
