#pragma once
// An older on/off control that is a plain view, not a button: it draws a text or one icon-font glyph (one
// for off, one for on), keeps three looks of its own (normal, on, highlighted) with a glyph colour, a
// background and a border each, and toggles on a click, on Space or Return, or on a tap on a linked view
// (typically the label of a form row). Every user change is reported through one callback.
//
// Thread: main thread only.

#include "ui/gesture_environment.h"
#include "ui/style_targets.h"
#include "ui/view.h"
#include "utils/fixed_function.h"
#include "utils/string.h"

#include <cstdint>
#include <memory>

namespace ui {

class UIToggleButtonLegacy : public UIView, public IUILegacyToggleStyleTarget {
public:
    // Null event: the change came from a key or from setOn.
    using ChangeCallback = utils::FixedFunction<void(UIToggleButtonLegacy*, const UIEvent*)>;

    struct Border {
        uint32_t edgeMask = 0; // 1 left, 2 right, 4 top, 8 bottom
        UIColor color;
        float width = 1.0f;
        bool widthInDevicePixels = true;
    };

    // Kinds 0 to 2 pick the glyph pair.
    UIToggleButtonLegacy(math::vec2 position, UISize size, int32_t kind);
    ~UIToggleButtonLegacy() override;

    UIRect onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                            const UIRect& innerWidths) override;
    void onDraw(UIDrawContext& context) override;
    void onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                       const UIRect& innerWidths) override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    bool onPointerHover(const UIEvent& event) override;
    void onPointerCancel(const UIEvent& event) override;
    bool onCharacter(const UIEvent& event) override;
    bool onKeyDown(const UIEvent& event) override;
    void onEnabledChanged(bool enabled) override;
    bool onBecomeFirstResponder(UIView* previous) override;
    void onResignFirstResponder() override;

    bool isOn() const { return on_; }
    void setOn(bool on, bool notify);
    // State 0 normal, 1 on, 2 highlighted; above 2 all three.
    void setGlyphColor(int32_t state, const UIColor& color) override;
    void setBackgroundColor(int32_t state, const UIColor& color) override;
    void setBorder(int32_t state, const Border& border);
    void setTextAlignment(int32_t alignment);
    void setVerticalAlignment(int32_t alignment);
    // A non-empty text is drawn instead of the glyph.
    void setText(const char16_t* text);
    // Only turned on by the user, never off.
    void setStayOn(bool stayOn) { stayOn_ = stayOn; }
    void setFontStyle(int32_t fontStyle);
    // {top, left, bottom, right}.
    void setTextInsets(const UIRect& insets);
    // Taps on the view toggle this one; removes every recogniser of the previously linked view. The toggle
    // must already be owned by a shared pointer.
    void setLinkedView(const std::shared_ptr<UIView>& view, UIGestureEnvironment environment = {});
    std::shared_ptr<UIView> getLinkedView() const { return linkedView_.lock(); }

    // 1 while on, else 2 while hovered or focused, else 0.
    int currentStateIndex() const;

    ChangeCallback changeCallback;

private:
    void click(const UIEvent* event);
    bool firstPointerInside(const UIEvent& event) const;

    bool pressed_ = false;
    UIColor glyphColors_[3];
    UIColor backgroundColors_[3];
    Border borders_[3];
    utils::InlineWString<16> text_;
    bool on_ = false;
    bool hovered_ = false;
    char16_t offGlyph_ = 0;
    char16_t onGlyph_ = 0;
    bool stayOn_ = false;
    int32_t fontStyle_ = 18;
    int32_t horizontalAlignment_ = 2;
    int32_t verticalAlignment_ = 2;
    UIRect textInsets_;
    std::weak_ptr<UIView> linkedView_;
};

} // namespace ui
