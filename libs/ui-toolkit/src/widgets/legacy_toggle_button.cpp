#include "ui/legacy_toggle_button.h"

#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/icon_glyphs.h"
#include "ui/style.h"
#include "ui/tap_gesture_recognizer.h"
#include "utils/assert.h"
#include "widgets/widget_text.h"

namespace ui {

namespace {

struct LegacyToggleGlyphColors {
    UIColor colors[3];
};

const LegacyToggleGlyphColors& legacyToggleGlyphColors() {
    static const LegacyToggleGlyphColors colors{
        {UIStyle::getColor(0), UIStyle::getColor(0), UIStyle::getColor(1)}};
    return colors;
}

UIRect legacyToggleBorderWidths(const UIToggleButtonLegacy::Border& border) {
    if (border.edgeMask == 0) {
        return {};
    }
    return {(border.edgeMask & 4) != 0 ? border.width : 0, (border.edgeMask & 1) != 0 ? border.width : 0,
            (border.edgeMask & 8) != 0 ? border.width : 0, (border.edgeMask & 2) != 0 ? border.width : 0};
}

} // namespace

UIToggleButtonLegacy::UIToggleButtonLegacy(math::vec2 position, UISize size, int32_t kind)
    : UIView(position, size) {
    KV_CHECK_MSG(kind >= 0 && kind <= 2, "unknown legacy toggle kind %d", kind);
    if (kind == 2) {
        offGlyph_ = u'\uE070';
        onGlyph_ = u'\uE0A3';
    } else {
        offGlyph_ = getIconGlyph(kind == 0 ? 0 : 2)[0];
        onGlyph_ = getIconGlyph(kind == 0 ? 1 : 3)[0];
    }
    for (int i = 0; i < 3; ++i) {
        glyphColors_[i] = legacyToggleGlyphColors().colors[i];
        backgroundColors_[i] = UIColor{0, 0, 0, 0};
    }
    setCacheRenderMode(CRM_BitmapRedrawOnResize);
    setRenderFlags(1, true, 0);
}

UIToggleButtonLegacy::~UIToggleButtonLegacy() = default;

int UIToggleButtonLegacy::currentStateIndex() const {
    if (on_) {
        return kLegacyToggleOn;
    }
    return hovered_ || isFirstResponder() ? kLegacyToggleHighlighted : kLegacyToggleNormal;
}

// ---- settings

void UIToggleButtonLegacy::setOn(bool on, bool notify) {
    if (on == on_) {
        return;
    }
    on_ = on;
    setNeedsDisplay(false);
    if (notify && changeCallback) {
        changeCallback(this, nullptr);
    }
}

void UIToggleButtonLegacy::setGlyphColor(int32_t state, const UIColor& color) {
    for (int i = 0; i < 3; ++i) {
        if (state > 2 || state == i) {
            glyphColors_[i] = color;
        }
    }
    setNeedsDisplay(false);
}

void UIToggleButtonLegacy::setBackgroundColor(int32_t state, const UIColor& color) {
    for (int i = 0; i < 3; ++i) {
        if (state > 2 || state == i) {
            backgroundColors_[i] = color;
        }
    }
    setNeedsDisplay(false);
}

void UIToggleButtonLegacy::setBorder(int32_t state, const Border& border) {
    for (int i = 0; i < 3; ++i) {
        if (state > 2 || state == i) {
            borders_[i] = border;
        }
    }
    setNeedsDisplay(false);
}

void UIToggleButtonLegacy::setTextAlignment(int32_t alignment) {
    horizontalAlignment_ = alignment;
    setNeedsDisplay(false);
}

void UIToggleButtonLegacy::setVerticalAlignment(int32_t alignment) {
    verticalAlignment_ = alignment;
    setNeedsDisplay(false);
}

void UIToggleButtonLegacy::setText(const char16_t* text) {
    if (!widgetTextEquals(text_, text)) {
        text_ = text != nullptr ? text : u"";
        setNeedsDisplay(false);
    }
}

void UIToggleButtonLegacy::setFontStyle(int32_t fontStyle) {
    fontStyle_ = fontStyle;
    setNeedsDisplay(false);
}

void UIToggleButtonLegacy::setTextInsets(const UIRect& insets) {
    textInsets_ = insets;
    setNeedsDisplay(false);
}

void UIToggleButtonLegacy::setLinkedView(const std::shared_ptr<UIView>& view,
                                         UIGestureEnvironment environment) {
    if (const std::shared_ptr<UIView> previous = linkedView_.lock()) {
        previous->removeAllEventRecognizers();
    }
    if (view) {
        const std::weak_ptr<UIView> weakSelf = weak_from_this();
        auto tap = std::make_shared<UITapGestureRecognizer>(
            [weakSelf](UIEventRecognizer*, const UIEvent& event) {
                if (const std::shared_ptr<UIView> self = weakSelf.lock()) {
                    static_cast<UIToggleButtonLegacy*>(self.get())->click(&event);
                }
            },
            1, environment);
        view->addEventRecognizer(tap);
        view->setUserInteractionMode(UIM_UserInteractionEnabled);
    }
    linkedView_ = view;
}

// ---- input

void UIToggleButtonLegacy::click(const UIEvent* event) {
    if (stayOn_ && on_) {
        return;
    }
    on_ = !on_;
    setNeedsDisplay(false);
    if (changeCallback) {
        changeCallback(this, event);
    }
}

bool UIToggleButtonLegacy::firstPointerInside(const UIEvent& event) const {
    return event.pointer.pointerCount > 0 && containsWindowPoint(event.firstPointer().position());
}

bool UIToggleButtonLegacy::onPointerDown(const UIEvent& event) {
    if (!firstPointerInside(event)) {
        return false;
    }
    setNeedsDisplay(false);
    pressed_ = true;
    return true;
}

void UIToggleButtonLegacy::onPointerUp(const UIEvent& event) {
    const bool wasPressed = pressed_;
    if (pressed_ && firstPointerInside(event)) {
        click(&event);
    }
    if (wasPressed) {
        setNeedsDisplay(false);
    }
    pressed_ = false;
}

bool UIToggleButtonLegacy::onPointerHover(const UIEvent& event) {
    const bool inside = isPointerInside(event, nullptr, 0);
    if (inside != hovered_) {
        hovered_ = inside;
        setNeedsDisplay(false);
    }
    return inside;
}

void UIToggleButtonLegacy::onPointerCancel(const UIEvent&) {
    pressed_ = false;
    hovered_ = false;
    setNeedsDisplay(false);
}

bool UIToggleButtonLegacy::onCharacter(const UIEvent& event) {
    const bool character = event.type == UET_Character || event.type == UET_CharacterUnhandled;
    const int32_t code = character ? event.character.unit : static_cast<int32_t>(event.key.keyCode);
    if (code == static_cast<int32_t>(UIKeyCode::Space) || code == static_cast<int32_t>(UIKeyCode::Enter)) {
        const bool next = stayOn_ ? true : !on_;
        if (next != on_) {
            on_ = next;
            setNeedsDisplay(false);
            if (changeCallback) {
                changeCallback(this, nullptr);
            }
        }
        return true;
    }
    return code == 32;
}

bool UIToggleButtonLegacy::onKeyDown(const UIEvent& event) {
    return onCharacter(event);
}

void UIToggleButtonLegacy::onEnabledChanged(bool enabled) {
    if (const std::shared_ptr<UIView> linked = linkedView_.lock()) {
        linked->setEnabled(enabled);
    }
}

bool UIToggleButtonLegacy::onBecomeFirstResponder(UIView* previous) {
    setNeedsDisplay(true);
    return UIView::onBecomeFirstResponder(previous);
}

void UIToggleButtonLegacy::onResignFirstResponder() {
    setNeedsDisplay(true);
}

// ---- drawing

UIRect UIToggleButtonLegacy::onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes&,
                                              const UIRect&) {
    const int state = currentStateIndex();
    const UISize size = context.getCurrentSize();
    if (backgroundColors_[state].a > 0) {
        context.fillRect({0, 0, size.height, size.width}, backgroundColors_[state]);
    }
    return legacyToggleBorderWidths(borders_[state]);
}

void UIToggleButtonLegacy::onDraw(UIDrawContext& context) {
    if (context.textContext() == nullptr) {
        return;
    }
    const int state = currentStateIndex();
    const UISize size = context.getCurrentSize();
    const UIRect rect{textInsets_.top, textInsets_.left, size.height - textInsets_.bottom,
                      size.width - textInsets_.right};
    const char16_t glyph[1] = {on_ ? onGlyph_ : offGlyph_};
    const char16_t* shown = text_.empty() ? glyph : text_.c_str();
    const auto length = static_cast<std::uint32_t>(text_.empty() ? 1 : text_.length());
    context.drawText(shown, length, rect, fontStyle_, glyphColors_[state], horizontalAlignment_,
                     verticalAlignment_, 0);
}

void UIToggleButtonLegacy::onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes&, const UIRect&) {
    const int state = currentStateIndex();
    const Border& border = borders_[state];
    if (border.edgeMask == 0) {
        return;
    }
    // The strips are the state's own border, the same widths the background reserved.
    const UIRect widths = legacyToggleBorderWidths(border);
    const float strips[4] = {widths.top, widths.left, widths.bottom, widths.right};
    const UISize size = context.getCurrentSize();
    const UIColor color = border.color.a > 0 ? border.color : glyphColors_[state];
    const float factor = border.widthInDevicePixels ? context.getPixelSize() : 1.0f;
    context.drawBorder({0, 0, size.height, size.width}, color, strips, factor);
}

} // namespace ui
