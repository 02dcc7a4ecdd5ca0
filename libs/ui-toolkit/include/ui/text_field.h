#pragma once
// UITextField: the single-line text input of the toolkit. It draws its text (or the bullets of a masked
// password), placeholder, optional title, selection and blinking caret; turns keys, characters and pointer
// gestures into editing; scrolls text wider than itself; offers clear and reveal buttons and the selection
// popup; and reports changes through four callbacks.
//
// The text itself lives in a storage object (IUITextFieldStorage, ui/text_field_storage.h) inside the
// window's text services, so that input methods edit the text the field draws. Positions are UTF-16 units.
//
// Editing: the field edits while it is the first responder. Pointer: a mouse press places the caret and a
// drag selects; a touch press becomes a tap (caret to the nearer word boundary, or the word) or, after 20
// points sideways, a pan. A drag outside the text area scrolls at 0.25 points per millisecond through the
// view manager's run loop.
//
// Caret: while editing, the caret blinks (UIPlatformMetrics::caretBlinkTime) until the field has had no
// key, edit, press or focus for UIPlatformMetrics::caretBlinkTimeout; then it stays shown and the field asks
// for no more frames. The next input starts the blinking again.
//
// Thread: main thread only.

#include "sys/clock.h"
#include "ui/run_loop_item.h"
#include "ui/text_field_storage.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"
#include "utils/string.h"

#include <cstdint>
#include <memory>

struct TextLayout;

namespace ui {

// One text layout and the text context that made it; the last owner destroys the layout.
class UITextLayout {
public:
    UITextLayout(UITextContext* context, TextLayout* layout) : context_(context), layout_(layout) {}
    ~UITextLayout();
    UITextLayout(const UITextLayout&) = delete;
    UITextLayout& operator=(const UITextLayout&) = delete;
    TextLayout* get() const { return layout_; }
    UITextContext* context() const { return context_; }

private:
    UITextContext* context_;
    TextLayout* layout_;
};

// Empty for a null layout.
std::shared_ptr<UITextLayout> makeSharedTextLayout(UITextContext* context, TextLayout* layout);

struct UITextFieldStyle {
    std::uint32_t borderEdges = 8;
    UIColor borderColor{0.749f, 0.753f, 0.761f, 1};
    UIColor background;
    UIColor textColor;
    UIColor placeholderColor;
    UIColor editingBackground;
    UIColor activeColor;
    UIColor editingTextColor;
    UIColor highlightColor;
    UIColor selectedTextColor{1, 1, 1, 1};
    std::int32_t textFont = 1;
    std::int32_t placeholderFont = 1;
};

class UITextField : public UIView, public IUIRunLoopItem {
public:
    enum ContentType : std::int32_t { Plain = 0, Masked = 1 };
    static constexpr std::uint32_t kClearButton = 1;
    static constexpr std::uint32_t kRevealButton = 2;
    enum class PointerState : std::int32_t {
        None = 0,
        DragEnd = 1,
        DragCaret = 2,
        TouchPending = 3,
        Panning = 4
    };

    UITextField(math::vec2 position, UISize size, std::int32_t contentType, std::uint32_t flags);
    ~UITextField() override;

    static const UITextFieldStyle& getDefaultStyle();

    // ---- callbacks
    utils::FixedFunction<void(UITextField&)> textDidChange;
    utils::FixedFunction<bool(UITextField&, const UIEvent&, bool shift)> shouldReturn;
    utils::FixedFunction<void(UITextField&)> didBeginEditing;
    utils::FixedFunction<void(UITextField&)> didEndEditing;

    // ---- colours
    void setTextColor(const UIColor& color);
    void setPlaceholderColor(const UIColor& color);
    void setActiveColor(const UIColor& color);
    void setEditingBackgroundColor(const UIColor& color);
    void setEditingTextColor(const UIColor& color);

    // ---- text and selection
    const char16_t* getText() const { return storage_->getText(); }
    std::int32_t getTextLength() const { return storage_->getLength(); }
    bool isEmpty() const { return getTextLength() == 0; }
    void setText(const char16_t* text, bool notify);
    // Empties the field and overwrites the memory its text was kept in (passwords); no notification.
    void clearSecurely();
    void setPlaceholder(const char16_t* text);
    const char16_t* getPlaceholder() const { return placeholder_.c_str(); }
    void setTitle(const char16_t* text);
    const char16_t* getTitle() const { return title_.c_str(); }
    void setMaxLength(std::int32_t length) { storage_->setMaxLength(length); }
    std::int32_t getMaxLength() const { return storage_->getMaxLength(); }
    void setSecureTextEntry();
    void setPasswordRevealHidden(bool hidden);
    void setTrimsWhitespace(bool trims);
    void setTruncatesWhenIdle(bool truncates) { truncatesWhenIdle_ = truncates; }
    void setShowsPlaceholder(bool shows) { showsPlaceholder_ = shows; }
    void setSummonsKeyboard(bool summons) { summonsKeyboard_ = summons; }
    // A field that opens with a value to replace: taking the focus selects all its text, by a press too (the
    // press places no caret), so that typing replaces the value. Other fields select all only when the
    // focus comes from the keyboard.
    void setSelectsAllOnFocus(bool selects) { selectsAllOnFocus_ = selects; }
    bool getSummonsKeyboard() const { return summonsKeyboard_; }
    void setSelection(std::int32_t start, std::int32_t end);
    std::int32_t getSelectionStart() const { return storage_->getSelectionStart(); }
    std::int32_t getSelectionEnd() const { return storage_->getSelectionEnd(); }
    std::int32_t getCaretPosition() const { return storage_->getCaretPosition(); }
    void moveCaretToEnd();
    void flashError();
    // Copies the selection to the clipboard (and with cut deletes it); answers the units written with the
    // terminator, 0 for a password field, revealed or not.
    std::int32_t copySelection(char16_t* buffer, std::int32_t capacity, bool cut);
    bool paste();
    UIRect getCaretRect();
    UIRect getTextRect() const;
    // The text area's left, top, width and height in view coordinates.
    UIRect getTextArea() const;

    // ---- state
    std::int32_t getContentType() const { return contentType_; }
    // A password field: created masked or made secure; its text never leaves it through the clipboard.
    bool isSecure() const { return secure_; }
    bool isEditing() const { return editing_; }
    float getScrollOffset() const { return scrollOffset_; }
    float getTextWidth() const { return textExtent_[2]; }
    float getPulse() const { return pulse_; }
    PointerState getPointerState() const { return pointerState_; }
    const UIRect& getPadding() const { return padding_; }
    UIButton* getClearButton() const { return clearButton_.get(); }
    UIButton* getRevealButton() const { return revealButton_.get(); }
    IUITextFieldStorage& storage() { return *storage_; }
    // Whether the caret shows at `nowMs` for a blink time (the caret is on in the second half of each
    // period of twice the blink time).
    static bool isCaretVisibleAt(std::uint64_t nowMs, std::uint32_t blinkMs);
    // Where the caret's blink reads the time: the counter unless a test gives a clock of its own.
    void setClock(const sys::TickClock& clock) { clock_ = clock; }

    // ---- the selection popup (ui/text_field_selection_helper.h)
    bool showSelectionPopup(bool magnifier);
    void dismissSelectionPopup();

    // ---- pointer selection
    void selectFromPoints(math::vec2 anchor, math::vec2 current);

    // ---- what the storage calls
    bool getTextRangeScreenRect(std::int32_t start, std::int32_t end, UIRect* pixels);
    bool hitTestRange(float x0, float y0, float x1, float y1, std::int32_t* start, std::int32_t* end);
    void onStorageTextChanged() {
        restartCaretBlink();
        markTextChanged(true);
    }
    void onStorageInvalidated();

    // ---- UIView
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
    void onEnabledChanged(bool enabled) override;
    UIRect getContentBounds() const override;
    bool onBecomeFirstResponder(UIView* previous) override;
    void onResignFirstResponder() override;

    // ---- IUIRunLoopItem: the auto-scroll
    std::int32_t onRunLoopUpdate(std::uint32_t elapsedMs, std::uint64_t msSinceStart) override;

protected:
    // The text-change rule: layout dirty, redraw, popup dismissed, the short-text reveal rule, then
    // textDidChange when notify is set.
    void markTextChanged(bool notify);

private:
    UITextContext* textContext() const;
    UIRect borderInsets() const;
    float titleShift() const { return titleLayout_ ? 8.0f : 0.0f; }
    void markDirty();
    void rebuildLayoutIfDirty();
    void rebuildLayout(UITextContext& text);
    void rebuildTitleLayout(UITextContext& text);
    TextLayout* layoutText(UITextContext& text, const char16_t* units, std::int32_t count, std::int32_t font,
                           float maxWidth, bool ellipsis) const;
    bool glyphRect(std::int32_t first, std::int32_t count, UIRect* rect) const;
    void scrollToCaret(bool redraw);
    void refreshCaret();
    void drawCaret(UIDrawContext& context, float shift, bool shown);
    std::uint64_t caretClockMs() const;
    // The caret at `nowMs` while editing: blinking, or shown for good once the blink has timed out.
    bool isCaretShownAt(std::uint64_t nowMs) const;
    bool hasCaretBlinkTimedOut(std::uint64_t nowMs) const;
    // Input: the blink's time-out counts again from now.
    void restartCaretBlink();
    // While the caret blinks, a run-loop callback redraws the field when its blink phase changes; once the
    // caret has been drawn shown after the time-out, the callback leaves the run loop.
    void watchCaretBlink();
    static std::int32_t caretBlinkTick(void* object, std::uint32_t elapsedMs, std::uint64_t msSinceStart);
    void drawPulse(UIDrawContext& context);
    void revealUpdate(bool hide);
    void setMasked(bool masked);
    void trimWhitespace();
    void buildClearButton();
    void buildRevealButton();
    void onClearTapped();
    void onRevealTapped();
    bool isMouseMode() const;
    void pollKeyboard();
    void registerAutoScroll();
    void tapUp(const UIEvent& event);
    void panStart(float x);
    void refreshMagnifier();

    float scrollOffset_ = 0;
    bool layoutDirty_ = false;
    bool titleDirty_ = false;
    UIColor textColor_;
    UIColor placeholderColor_;
    UIColor editingBackground_;
    UIColor activeColor_;
    UIColor editingTextColor_;
    UIColor highlightColor_;
    UIColor selectedTextColor_;
    float pulse_ = 0;
    bool keyboardPollPending_ = false;
    std::shared_ptr<UITextLayout> textLayout_;
    std::shared_ptr<UITextLayout> placeholderLayout_;
    std::shared_ptr<UITextLayout> titleLayout_;
    float textExtent_[4] = {0, 0, 0, 0};
    IUITextFieldStorage* storage_ = nullptr;
    utils::InlineWString<64> title_;
    utils::InlineWString<64> placeholder_;
    float caret_[3] = {0, 0, 0};
    bool clearButtonOnlyWhileEditing_ = true;
    bool trimsWhitespace_ = true;
    bool truncatesWhenIdle_ = true;
    bool editing_ = false;
    bool drawnCaretVisible_ = false;
    sys::TickClock clock_;
    std::uint64_t caretBlinkSinceMs_ = 0;
    bool revealAutoHide_ = true;
    bool showsPlaceholder_ = true;
    bool summonsKeyboard_ = true;
    bool selectsAllOnFocus_ = false;
    bool secure_ = false;
    PointerState pointerState_ = PointerState::None;
    math::vec2 pressPoint_{0, 0};
    math::vec2 currentPoint_{0, 0};
    bool pointerDownPending_ = false;
    bool tapPopup_ = false;
    bool clearButtonPressed_ = false;
    bool ownsStorage_ = false;
    std::int32_t lastDeviceKind_ = 0;
    UIRect padding_{5.2f, 16, 8, 16};
    std::int32_t contentType_;
    std::shared_ptr<UIButton> clearButton_;
    std::shared_ptr<UIButton> revealButton_;
};

} // namespace ui
