#pragma once
// The toolkit's push button and the base of every button kind: a title in a per-state font and colour over
// a per-state background, border and shadow. It follows the pointer through six visual states, reports
// presses, clicks and releases through callbacks, can act as a toggle, and is activated from the keyboard
// with Space or Enter. The title is laid out lazily and again only when something that affects it changed.
//
// Call flow: pointer and key handlers apply a visual state (setState), which copies the state's look onto
// the view and redraws; the callbacks run synchronously inside the handlers, the selection callback only
// from setSelected with notify.
//
// Thread: main thread only.

#include "ui/animatable.h"
#include "ui/event.h"
#include "ui/style_targets.h"
#include "ui/text_layouter.h"
#include "ui/view.h"
#include "utils/fixed_function.h"
#include "utils/string.h"

#include <cstdint>

namespace ui {

class UIButton : public UIView, public virtual IUIButtonStyleTarget {
public:
    enum class Behavior : int32_t { Push = 0, ToggleSelectedState = 1, KeepSelectedState = 2 };

    using EventCallback = utils::FixedFunction<void(UIButton*, const UIEvent&)>;
    using SelectionCallback = utils::FixedFunction<void(UIButton*)>;

    struct TextAttributes {
        UIColor color;
        int32_t fontStyle = 0;
        float fontSize = 0; // 0: the style's own size
    };
    struct ShadowAttributes {
        UIColor color{0, 0, 0, 0.25f};
        float offsetX = 0;
        float offsetY = 0;
        float blur = 0;
        float spread = 0;
    };
    struct BorderAttributes {
        UIColor color;
        uint32_t edges = 0; // 1 left, 2 right, 4 top, 8 bottom
        float width = 0;
    };

    static constexpr int kStateCount = 6;
    // Index of a state bit in the per-state tables: 1, 2, 4, 8, 16, 32 give 0 to 5, anything else 0.
    static int stateIndex(uint32_t state);

    UIButton(math::vec2 position, UISize size, const char16_t* text);
    ~UIButton() override;

    // The window's help button (46 x 32, the help glyph), placed just left of the caption buttons. A click
    // shows or hides the help overlay for `view` (held weakly), for the screen on top once it is gone.
    static std::shared_ptr<UIButton> makeHelpButton(const std::shared_ptr<UIView>& view);
    // A window close button (46 x 32, the close glyph, red while hovered or pressed). A click calls the
    // function `action` holds at that time, or asks the window to close (UIWindow::requestClose) when
    // `action` is null or holds none; the owner may change the function later.
    static std::shared_ptr<UIButton> makeCloseButton(const char* identifier,
                                                     std::shared_ptr<utils::FixedFunction<void()>> action);

    // ---- view operations
    UIRect onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                            const UIRect& innerWidths) override;
    void onDraw(UIDrawContext& context) override;
    void onLayout(const UILayoutRecord& record) override;
    bool onEvent(const UIEvent& event) override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerMove(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    bool onPointerHover(const UIEvent& event) override;
    void onPointerCancel(const UIEvent& event) override;
    bool onCharacter(const UIEvent& event) override;
    bool onKeyDown(const UIEvent& event) override;
    bool onKeyboardActivate(const UIEvent& event) override;
    void onEnabledChanged(bool enabled) override;
    void releaseGraphicsResources() override;
    UIRect getContentBounds() const override;
    void onResignFirstResponder() override;

    // ---- button operations
    virtual void onDrawWithAttributes(UIDrawContext& context, const UIColor& titleColor);
    virtual void setText(const char16_t* text);
    // {top, left, bottom, right}.
    virtual void setContentInsets(const UIRect& insets);
    virtual UIRect getContentInsets() const { return contentInsets_; }
    virtual void updateTextLayout(UISize size, bool iconFlag);
    virtual void onStateChanged(uint32_t) {}
    virtual void onSelectedChanged(bool) {}
    virtual void updateIconLayout(bool) {}

    // ---- style (every state in the mask; the current one is applied again)
    void setBackgroundColor(const UIColor& color, uint32_t stateMask) override;
    void setTextColor(const UIColor& color, uint32_t stateMask) override;
    void setFont(int32_t fontStyle, float fontSize, uint32_t stateMask) override;
    void setBorderForStates(uint32_t stateMask, const UIColor& color, uint32_t edges, float width) override;
    // All six states.
    void setBorder(const UIColor& color, uint32_t edges, float width);
    void setShadow(math::vec2 offset, float blur, float spread, const UIColor& color, uint32_t stateMask);
    void setTextAlignment(int32_t horizontal) override;
    void setVerticalAlignment(int32_t vertical) override;
    void setMultiline(bool multiLine);
    void setBorderFitsText(bool fits) override;
    void setOpaqueBackground(bool opaque) override { setRenderFlags(1, opaque, 0); }
    // 0 the view's rectangle, 1 an ellipse filling the bounds.
    void setBackgroundShape(int32_t shape);

    // ---- state
    const utils::WString& getText() const { return text_; }
    uint32_t getState() const { return state_; }
    const TextAttributes& getTextAttributes(uint32_t state) const {
        return textAttributes_[stateIndex(state)];
    }
    UIColor getBackgroundColorForState(uint32_t state) const {
        return backgrounds_[stateIndex(state)].target();
    }
    bool isSelected() const { return selected_; }
    bool isPressed() const { return pressed_; }
    void setBehavior(Behavior behavior) { behavior_ = behavior; }
    // Whether Space presses the focused button (Enter always does). A button that leaves its screen takes
    // Enter only: a space typed where the user thought a text field was must not leave the screen.
    void setPressedBySpace(bool pressed) { pressedBySpace_ = pressed; }
    // An integer the owner chooses (radio groups select by it).
    void setTag(int32_t tag) { tag_ = tag; }
    int32_t getTag() const { return tag_; }
    Behavior getBehavior() const { return behavior_; }
    // Only for the two toggle behaviours (a fatal check otherwise).
    void setSelected(bool selected, bool notify);
    void refreshState() { setState(state_, true); }
    void setState(uint32_t state, bool force);
    int32_t getTextAlignment() const { return request_.horizontalAlignment; }
    int32_t getVerticalAlignment() const { return request_.verticalAlignment; }
    const UIRect& getIconInsets() const { return iconInsets_; }
    TextLayout* getTextLayout() const { return textLayout_; }
    // The horizontal offset of a layout for the title's alignment in a view of this size.
    math::vec2 getTextOffset(UISize size, TextLayout* layout) const;
    UIRect measureText(bool constrainToWidth, float widthLimit) const;

    EventCallback onPressed;
    EventCallback onClicked;
    EventCallback onReleased;
    SelectionCallback onSelectionChanged;

protected:
    void markTextDirty() { textDirty_ = true; }
    // Stores a state's title colour without applying the state.
    void storeTextColor(uint32_t state, const UIColor& color) {
        textAttributes_[stateIndex(state)].color = color;
    }
    void setIconInsets(const UIRect& insets) { iconInsets_ = insets; }
    UITextContext* textContext() const { return textContext_; }
    const UITextLayoutRequest& textRequest() const { return request_; }
    const UITextLayouter& textLayouter() const { return layouter_; }

private:
    bool acceptsPointer() const;
    bool pointerInside(const UIEvent& event) const;
    void releaseTextLayout();
    void activateFromKey();
    UIEvent makeKeyClickEvent() const;

    utils::InlineWString<24> text_;
    UITextContext* textContext_;
    bool pressed_ = false;
    TextLayout* textLayout_ = nullptr;
    bool textDirty_ = true;
    animatable<UIColor> backgrounds_[kStateCount];
    TextAttributes textAttributes_[kStateCount];
    ShadowAttributes shadows_[kStateCount];
    BorderAttributes borders_[kStateCount];
    bool borderFitsText_ = false;
    int32_t backgroundShape_ = 0;
    UITextLayouter layouter_;
    UITextLayoutRequest request_;
    UIRect contentInsets_;
    UIRect iconInsets_;
    uint32_t state_ = 1;
    Behavior behavior_ = Behavior::Push;
    bool pressedBySpace_ = true;
    bool selected_ = false;
    int32_t tag_ = 0;
};

} // namespace ui
