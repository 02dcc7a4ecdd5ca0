#include "ui/text_field.h"
#include "ui/font_styles.h"

#include "tsf_text_storage.h"
#include "ui/button.h"
#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/icon_glyphs.h"
#include "ui/on_screen_keyboard.h"
#include "ui/platform_metrics.h"
#include "ui/run_loop.h"
#include "ui/style.h"
#include "ui/text_context.h"
#include "ui/text_context_provider.h"
#include "ui/text_field_selection_helper.h"
#include "ui/view_manager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace ui {

namespace {

constexpr char16_t kTextFieldBulletGlyph = 0xE411; // icon 84
constexpr char16_t kTextFieldClearGlyph[] = u"\uE216";
constexpr char16_t kTextFieldMaskedGlyph[] = u"\uE2B2";
constexpr char16_t kTextFieldRevealedGlyph[] = u"\uE2B3";
constexpr float kTextFieldButtonRoom = 30;
constexpr float kTextFieldCaretSlack = 5;
constexpr float kTextFieldTitleSize = 10;
constexpr std::uint32_t kTextFieldCacheIdle = 0x40000;
constexpr std::uint32_t kTextFieldCursorIBeam = 1;
constexpr std::uint32_t kTextFieldErrorPalette = 24;

// The storage of a field whose text-services document could not be made: an empty text that stays empty,
// so the field shows its placeholder and takes no input instead of failing.
class TextFieldNullStorage final : public IUITextFieldStorage {
public:
    const char16_t* getText() const override { return u""; }
    std::int32_t getLength() const override { return 0; }
    bool setText(const char16_t*, bool) override { return false; }
    void insertText(const char16_t*) override {}
    void activate() override {}
    void deactivate() override {}
    bool handleEditCommand(std::int32_t, char16_t, bool) override { return false; }
    void selectByPoints(float, float, float, float) override {}
    void setSelection(std::int32_t, std::int32_t) override {}
    void selectAll() override {}
    bool copySelectedText(char16_t* buffer, std::int32_t capacity, std::int32_t* length) override {
        if (buffer != nullptr && capacity > 0) {
            buffer[0] = 0;
        }
        *length = 0;
        return false;
    }
    std::int32_t getMaxLength() const override { return 0; }
    void setMaxLength(std::int32_t) override {}
    std::int32_t getSelectionStart() const override { return 0; }
    std::int32_t getSelectionEnd() const override { return 0; }
    void moveCaretToEnd() override {}
    void moveCaretToStart() override {}
    bool isCaretAtEnd() const override { return false; }
    std::int32_t getCaretPosition() const override { return 0; }
    void drawText(UIDrawContext&, TextLayout*, math::vec2, const UIColor&, const UIColor&,
                  const UIRect&) override {}
};

TextFieldNullStorage& textFieldNullStorage() {
    static TextFieldNullStorage storage;
    return storage;
}

// The clear and reveal buttons look alike: an icon glyph in the button style of kind 0.
void styleTextFieldButton(UIButton& button) {
    UIStyle::applyButtonStyle(&button, 0, 12);
    button.setTextColor({0.322f, 0.373f, 0.420f, 1}, kButtonStateNormal);
    button.setTextColor({0, 0.557f, 0.812f, 1}, kButtonStateHover);
    button.setTextColor({0, 0.337f, 0.569f, 1}, kButtonStatePressed);
    button.setFont(ui::kFontSymbol24, 0, kButtonStateAll);
}

bool isTextFieldWhitespace(char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\r';
}

} // namespace

// ---- shared layouts

UITextLayout::~UITextLayout() {
    if (context_ != nullptr && layout_ != nullptr) {
        context_->destroyTextLayout(layout_);
    }
}

std::shared_ptr<UITextLayout> makeSharedTextLayout(UITextContext* context, TextLayout* layout) {
    if (layout == nullptr) {
        return {};
    }
    return std::make_shared<UITextLayout>(context, layout);
}

// ---- construction and style

const UITextFieldStyle& UITextField::getDefaultStyle() {
    static const UITextFieldStyle style = [] {
        UITextFieldStyle s;
        s.background = shadeColor(s.borderColor, 0);
        s.textColor = UIStyle::getColor(37);
        s.placeholderColor = UIStyle::getColor(39);
        s.editingBackground = shadeColor(s.borderColor, 0);
        s.activeColor = UIStyle::getColor(22);
        s.editingTextColor = UIStyle::getColor(23);
        s.highlightColor = UIStyle::getColor(22);
        return s;
    }();
    return style;
}

UITextField::UITextField(math::vec2 position, UISize size, std::int32_t contentType, std::uint32_t flags)
    : UIView(position, size), contentType_(contentType) {
    const UITextFieldStyle& style = getDefaultStyle();
    textColor_ = style.textColor;
    placeholderColor_ = style.placeholderColor;
    editingBackground_ = style.editingBackground;
    activeColor_ = style.activeColor;
    editingTextColor_ = style.editingTextColor;
    highlightColor_ = style.highlightColor;
    selectedTextColor_ = style.selectedTextColor;
    setBackgroundColor(style.background);
    setBorder(style.borderColor, style.borderEdges, 1);
    trimsWhitespace_ = contentType != Masked;
    secure_ = contentType == Masked;
    setUserInteractionMode(UIM_UserInteractionEnabled | UIM_EvenWhenDisabled);
    // Tab reaches every field while it is enabled; the caret shows the focus.
    setTakesKeyboardFocus(true);
    setShowsFocusRing(false);
    setCursor(kTextFieldCursorIBeam);
    setRenderFlags(1, true, 0);
    setCacheRenderMode(kTextFieldCacheIdle);
    if ((flags & kClearButton) != 0) {
        buildClearButton();
    }
    if ((flags & kRevealButton) != 0 && contentType == Masked) {
        buildRevealButton();
    }
    storage_ = createTextFieldStorage(utils::defaultHeap(), this);
    ownsStorage_ = storage_ != nullptr;
    if (storage_ == nullptr) {
        storage_ = &textFieldNullStorage();
    }
    if (contentType == Masked) {
        storage_->setContentType(kContentTypePassword);
    }
}

UITextField::~UITextField() {
    if (UIViewManager* manager = getUIViewManager()) {
        if (UIRunLoop* loop = manager->getRunLoop()) {
            loop->removeItem(this);
            loop->removeCallback(&UITextField::caretBlinkTick, this);
        }
    }
    if (ownsStorage_) {
        destroyTextFieldStorage(storage_);
    }
}

void UITextField::buildClearButton() {
    const UISize size = getSize();
    clearButton_ = makeSharedView<UIButton>("textfi0-1#UIButton",
                                            math::vec2{size.width - 30 - padding_.right / 2 + 2, 2},
                                            UISize{26, size.height - 4}, kTextFieldClearGlyph);
    styleTextFieldButton(*clearButton_);
    clearButton_->setTakesKeyboardFocus(false); // components of the field, which keeps the focus
    clearButton_->setTextAlignment(1);
    clearButton_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepRight);
    clearButton_->setHidden(true);
    // A press on the clear button moves the first responder to it for the press; the field keeps editing.
    clearButton_->onPressed = [this](UIButton*, const UIEvent&) { clearButtonPressed_ = true; };
    clearButton_->onReleased = [this](UIButton*, const UIEvent&) { clearButtonPressed_ = false; };
    clearButton_->onClicked = [this](UIButton*, const UIEvent&) {
        clearButtonPressed_ = false;
        onClearTapped();
    };
    addChild(clearButton_);
    padding_.right += kTextFieldButtonRoom;
}

void UITextField::buildRevealButton() {
    revealButton_ = makeSharedView<UIButton>("textfi1-9#UIButton", math::vec2{padding_.left + 2, 2},
                                             UISize{26, getSize().height - 4}, kTextFieldMaskedGlyph);
    styleTextFieldButton(*revealButton_);
    revealButton_->setTakesKeyboardFocus(false);
    revealButton_->onClicked = [this](UIButton*, const UIEvent&) { onRevealTapped(); };
    addChild(revealButton_);
    padding_.left += kTextFieldButtonRoom;
}

void UITextField::setTextColor(const UIColor& color) {
    textColor_ = color;
    setNeedsDisplay(false);
}

void UITextField::setPlaceholderColor(const UIColor& color) {
    placeholderColor_ = color;
    setNeedsDisplay(false);
}

void UITextField::setActiveColor(const UIColor& color) {
    activeColor_ = color;
    setNeedsDisplay(false);
}

void UITextField::setEditingBackgroundColor(const UIColor& color) {
    editingBackground_ = color;
    setNeedsDisplay(false);
}

void UITextField::setEditingTextColor(const UIColor& color) {
    editingTextColor_ = color;
    setNeedsDisplay(false);
}

// ---- text and selection

void UITextField::clearSecurely() {
    storage_->wipeText();
    markTextChanged(false);
}

void UITextField::setText(const char16_t* text, bool notify) {
    revealUpdate(true);
    if (storage_->setText(text, false)) {
        markTextChanged(notify);
    }
}

void UITextField::setPlaceholder(const char16_t* text) {
    const char16_t* value = text != nullptr ? text : u"";
    if (utils::compareStrings(value, placeholder_.c_str()) == 0) {
        return;
    }
    placeholderLayout_.reset();
    placeholder_ = value;
    markDirty();
}

void UITextField::setTitle(const char16_t* text) {
    title_ = text != nullptr ? text : u"";
    titleDirty_ = true;
    if (revealButton_) {
        revealButton_->setPosition({13, padding_.top + 3});
    }
    setNeedsDisplay(false);
}

void UITextField::setSecureTextEntry() {
    if (contentType_ == Masked) {
        return;
    }
    secure_ = true;
    if (revealButton_) {
        revealButton_->setText(kTextFieldMaskedGlyph);
    }
    contentType_ = Masked;
    storage_->setContentType(kContentTypePassword);
    markTextChanged(false);
}

void UITextField::setPasswordRevealHidden(bool hidden) {
    if (hidden != revealAutoHide_) {
        revealAutoHide_ = hidden;
        revealUpdate(hidden);
    }
}

void UITextField::setTrimsWhitespace(bool trims) {
    if (trims != trimsWhitespace_) {
        trimsWhitespace_ = trims;
        setNeedsDisplay(false);
    }
}

void UITextField::setSelection(std::int32_t start, std::int32_t end) {
    storage_->setSelection(start, end);
    if (!layoutDirty_) {
        setNeedsDisplay(false);
        scrollToCaret(true);
    } else if (editing_) {
        refreshCaret();
    }
}

void UITextField::moveCaretToEnd() {
    const float before = scrollOffset_;
    storage_->moveCaretToEnd();
    scrollToCaret(true);
    if (editing_) {
        refreshCaret();
    }
    if (before != scrollOffset_) {
        setNeedsDisplay(false);
    }
}

void UITextField::flashError() {
    pulse_ = 1;
    setNeedsDisplay(false);
}

UIRect UITextField::getCaretRect() {
    rebuildLayoutIfDirty();
    UIRect rect{0, 0, 0, 0};
    if (!glyphRect(storage_->getCaretPosition(), 1, &rect)) {
        return {0, 0, 0, 0};
    }
    return rect;
}

UIRect UITextField::getTextArea() const {
    const UIRect insets = borderInsets();
    const UISize size = getSize();
    const float left = insets.left + padding_.left;
    const float top = insets.top + padding_.top;
    const float width = size.width - left - insets.right - padding_.right;
    const float height = size.height - top - insets.bottom - padding_.bottom;
    return {top, left, top + height, left + width};
}

UIRect UITextField::getTextRect() const {
    return getTextArea();
}

bool UITextField::isCaretVisibleAt(std::uint64_t nowMs, std::uint32_t blinkMs) {
    const std::uint32_t blink = UIPlatformMetrics::caretBlinkTimeFromReported(blinkMs);
    return nowMs % (2ull * blink) > blink;
}

// ---- the text-change rule and the layouts

void UITextField::markTextChanged(bool notify) {
    markDirty();
    if (notify && textDidChange) {
        textDidChange(*this);
    }
}

void UITextField::markDirty() {
    layoutDirty_ = true;
    setNeedsDisplay(false);
    dismissSelectionPopup();
    if (getTextLength() < 2) {
        revealUpdate(false);
    }
}

void UITextField::onStorageInvalidated() {
    layoutDirty_ = true;
    setNeedsDisplay(false);
}

UITextContext* UITextField::textContext() const {
    return getUITextContext();
}

UIRect UITextField::borderInsets() const {
    return getInnerWidths();
}

TextLayout* UITextField::layoutText(UITextContext& text, const char16_t* units, std::int32_t count,
                                    std::int32_t font, float maxWidth, bool ellipsis) const {
    const UIRect area = getTextArea();
    TextLayoutParams params;
    params.horizontalAlign = TextLayoutAlign::Start;
    params.verticalAlign = TextLayoutAlign::Center;
    params.maxWidth = maxWidth;
    params.maxHeight = std::max(area.bottom - area.top, 0.0f);
    params.flags = TextLayoutFlags::SingleLine | (ellipsis ? TextLayoutFlags::Ellipsis : 0u);
    return text.createTextLayout(units, static_cast<std::uint32_t>(count), text.getFont(font, 0), params);
}

void UITextField::rebuildLayoutIfDirty() {
    if (!layoutDirty_) {
        return;
    }
    if (UITextContext* text = textContext()) {
        rebuildLayout(*text);
    }
}

void UITextField::rebuildLayout(UITextContext& text) {
    const UIRect area = getTextArea();
    const float areaWidth = area.right - area.left;
    const std::int32_t n = getTextLength();
    TextLayout* layout = nullptr;
    if (contentType_ == Masked) {
        utils::InlineWString<64> bullets;
        bullets.resize(n);
        std::fill_n(bullets.data(), n, kTextFieldBulletGlyph);
        bullets.data()[n] = 0;
        layout = layoutText(text, bullets.c_str(), n, ui::kFontSymbol24, FLT_MAX, false);
    } else {
        const bool truncated = !editing_ && truncatesWhenIdle_;
        layout = layoutText(text, getText(), n, getDefaultStyle().textFont, truncated ? areaWidth : FLT_MAX,
                            truncated);
    }
    textLayout_ = makeSharedTextLayout(&text, layout);
    const TextLayoutMetrics metrics = text.getTextLayoutMetrics(layout);
    textExtent_[0] = metrics.x;
    textExtent_[1] = metrics.y;
    textExtent_[2] = metrics.width;
    textExtent_[3] = metrics.height;
    layoutDirty_ = false;
    scrollToCaret(false);
    if (!placeholderLayout_ && !placeholder_.empty()) {
        placeholderLayout_ =
            makeSharedTextLayout(&text, layoutText(text, placeholder_.c_str(), placeholder_.length(),
                                                   getDefaultStyle().placeholderFont, areaWidth, true));
    }
}

void UITextField::rebuildTitleLayout(UITextContext& text) {
    titleDirty_ = false;
    titleLayout_.reset();
    if (title_.empty()) {
        return;
    }
    const UISize size = getSize();
    TextLayoutParams params;
    params.maxWidth = size.width - padding_.left;
    params.maxHeight = size.height - padding_.top - padding_.bottom;
    params.flags = TextLayoutFlags::SingleLine | TextLayoutFlags::Ellipsis;
    titleLayout_ = makeSharedTextLayout(
        &text, text.createTextLayout(title_.c_str(), static_cast<std::uint32_t>(title_.length()),
                                     text.getFont(ui::kFontMedium, kTextFieldTitleSize), params));
}

bool UITextField::glyphRect(std::int32_t first, std::int32_t count, UIRect* rect) const {
    if (!textLayout_) {
        return false;
    }
    // An empty layout writes the caret's rectangle at its start without counting it.
    UIRect found{0, 0, -1, -1};
    const int written =
        textLayout_->context()->getGlyphPositions(textLayout_->get(), first, count, &found, 1);
    if (written <= 0 && found.bottom <= found.top) {
        return false;
    }
    *rect = found;
    return true;
}

void UITextField::scrollToCaret(bool redraw) {
    UIRect caret{0, 0, 0, 0};
    if (!glyphRect(storage_->getCaretPosition(), 1, &caret)) {
        return;
    }
    const UIRect area = getTextArea();
    const float w = area.right - area.left - kTextFieldCaretSlack;
    const float c = caret.left;
    const float t = std::max(textExtent_[2], c);
    float s = scrollOffset_;
    if (c < s) {
        s = c;
    } else if (c >= s + w) {
        s = c - w;
    } else if (s > 0 && w > t - s) {
        s = t - w;
    }
    if (w > t) {
        s = 0;
    }
    scrollOffset_ = s;
    caret_[0] = c - s;
    caret_[1] = caret.top;
    caret_[2] = caret.bottom - caret.top;
    if (redraw) {
        setNeedsDisplay(false);
    }
}

void UITextField::refreshCaret() {
    const UIRect caret = getCaretRect();
    caret_[0] = caret.left - scrollOffset_;
    caret_[1] = caret.top;
    caret_[2] = caret.bottom - caret.top;
}

// ---- drawing

UIRect UITextField::onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                                     const UIRect& innerWidths) {
    UIViewDrawAttributes used = attributes;
    if (editing_) {
        used.background = editingBackground_;
        used.border = activeColor_;
    }
    UIRect insets = UIView::onDrawBackground(context, used, innerWidths);
    insets.top = 0;
    insets.bottom = 0;
    return insets;
}

void UITextField::onDraw(UIDrawContext& context) {
    UITextContext* text = textContext();
    if (text == nullptr) {
        text = context.textContext();
    }
    if (text == nullptr) {
        return;
    }
    if (titleDirty_) {
        rebuildTitleLayout(*text);
    }
    const float shift = titleShift();
    if (titleLayout_) {
        const float black[4] = {0, 0, 0, context.getAlpha()};
        text->drawTextLayout(titleLayout_->get(), 16, padding_.top, black, &context);
    }
    if (layoutDirty_) {
        rebuildLayout(*text);
    }
    const UISize size = getSize();
    const UIRect insets = borderInsets();
    const float originX = insets.left + padding_.left;
    const float originY = insets.top + padding_.top + shift;
    context.pushClipRect({0, padding_.left, size.height + 1, size.width - padding_.right + 1});
    UIRect selection{0, 0, -1, -1};
    const std::int32_t start = getSelectionStart();
    const std::int32_t end = getSelectionEnd();
    if (editing_ && start != end && glyphRect(start, end - start, &selection)) {
        selection = {selection.top + originY, selection.left + originX - scrollOffset_,
                     selection.bottom + originY, selection.right + originX - scrollOffset_};
        context.fillRect(selection, highlightColor_);
    }
    if (isEmpty() && showsPlaceholder_ && placeholderLayout_) {
        const UIColor& color = editing_ ? activeColor_ : placeholderColor_;
        const float rgba[4] = {color.r, color.g, color.b, color.a * context.getAlpha()};
        text->drawTextLayout(placeholderLayout_->get(), originX, originY, rgba, &context);
    } else if (textLayout_) {
        storage_->drawText(context, textLayout_->get(), {originX - scrollOffset_, originY},
                           editing_ ? selectedTextColor_ : textColor_,
                           editing_ ? editingTextColor_ : textColor_, selection);
    }
    const std::uint64_t nowMs = caretClockMs();
    const bool caretShown = isCaretShownAt(nowMs);
    drawCaret(context, shift, caretShown);
    context.popClip();
    if (editing_) {
        drawPulse(context);
        drawnCaretVisible_ = caretShown;
        if (!hasCaretBlinkTimedOut(nowMs)) {
            watchCaretBlink();
        }
    }
}

std::uint64_t UITextField::caretClockMs() const {
    return sys::ticksToMilliseconds(clock_.ticks());
}

bool UITextField::hasCaretBlinkTimedOut(std::uint64_t nowMs) const {
    return nowMs - caretBlinkSinceMs_ >= UIPlatformMetrics::caretBlinkTimeout();
}

bool UITextField::isCaretShownAt(std::uint64_t nowMs) const {
    return hasCaretBlinkTimedOut(nowMs) || isCaretVisibleAt(nowMs, UIPlatformMetrics::caretBlinkTime());
}

void UITextField::restartCaretBlink() {
    caretBlinkSinceMs_ = caretClockMs();
    if (editing_) {
        watchCaretBlink();
    }
}

void UITextField::watchCaretBlink() {
    UIViewManager* manager = getUIViewManager();
    if (UIRunLoop* loop = manager != nullptr ? manager->getRunLoop() : nullptr) {
        (void)loop->addCallback(&UITextField::caretBlinkTick, this);
    }
}

std::int32_t UITextField::caretBlinkTick(void* object, std::uint32_t, std::uint64_t) {
    auto* field = static_cast<UITextField*>(object);
    if (!field->editing_) {
        return 1;
    }
    const std::uint64_t nowMs = field->caretClockMs();
    // Only a change of the caret's phase asks for a frame: twice a second, not every pass.
    if (field->isCaretShownAt(nowMs) != field->drawnCaretVisible_) {
        field->setNeedsDisplay(false);
        return 0;
    }
    // Drawn shown after the time-out: nothing changes until the next input.
    return field->hasCaretBlinkTimedOut(nowMs) ? 1 : 0;
}

void UITextField::drawCaret(UIDrawContext& context, float shift, bool shown) {
    if (!editing_ || pointerState_ == PointerState::TouchPending || pointerState_ == PointerState::Panning) {
        return;
    }
    if (!shown) {
        return;
    }
    const UIRect insets = borderInsets();
    const float x = insets.left + padding_.left + caret_[0];
    const float y = insets.top + padding_.top + caret_[1] + shift;
    context.drawLine({x, y}, {x, y + caret_[2]}, highlightColor_, std::max(1.0f, 2 * context.getScale()));
}

void UITextField::drawPulse(UIDrawContext& context) {
    if (pulse_ <= 0) {
        return;
    }
    const float g = pulse_ <= 0.5f ? 2 * pulse_ : 1 - 2 * (pulse_ - 0.5f);
    const UISize size = getSize();
    context.strokeRect({0, 0, size.height, size.width}, UIStyle::getColor(kTextFieldErrorPalette),
                       -3 * g * g);
    pulse_ = std::max(0.0f, pulse_ - context.getFrameTime() * 1.25f);
    setNeedsDisplay(false);
}

void UITextField::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    textLayout_.reset();
    placeholderLayout_.reset();
    markDirty();
    if (!title_.empty()) {
        titleDirty_ = true;
    }
}

bool UITextField::onEvent(const UIEvent& event) {
    if (event.type == UET_WindowClosing) {
        textLayout_.reset();
        placeholderLayout_.reset();
        markDirty();
        UITextFieldSelectionHelper::shared()->releaseSurfaceCache(true);
    }
    return false;
}

void UITextField::onEnabledChanged(bool enabled) {
    const UITextFieldStyle& style = getDefaultStyle();
    if (enabled) {
        setBackgroundColor(style.background);
        textColor_ = style.textColor;
        setBorder(style.borderColor, style.borderEdges, 1);
    } else {
        setBackgroundColor(shadeColor(style.background, 0));
        textColor_ = shadeColor(style.textColor, 2);
        setBorder(style.borderColor, 0, 1);
    }
    setNeedsDisplay(false);
}

UIRect UITextField::getContentBounds() const {
    const UIRect insets = borderInsets();
    return {0, 0, getSize().height,
            padding_.left + insets.left + textExtent_[2] + padding_.right + insets.right};
}

// ---- keys and characters

bool UITextField::onKeyDown(const UIEvent& event) {
    restartCaretBlink();
    const bool extend = (event.key.modifiers & kModifierShift) != 0;
    const bool ctrlOnly = event.key.modifiers == kModifierControl;
    bool handled = true;
    switch (event.key.keyCode) {
    case UIKeyCode::Backspace:
        storage_->handleEditCommand(7, 0, false);
        break;
    case UIKeyCode::Delete:
        storage_->handleEditCommand(8, 0, false);
        break;
    case UIKeyCode::Left:
    case UIKeyCode::Right:
    case UIKeyCode::Home:
    case UIKeyCode::End: {
        const std::int32_t command = event.key.keyCode == UIKeyCode::Left    ? 3
                                     : event.key.keyCode == UIKeyCode::Right ? 4
                                     : event.key.keyCode == UIKeyCode::Home  ? 5
                                                                             : 6;
        storage_->handleEditCommand(command, 0, extend);
        markDirty();
        break;
    }
    case UIKeyCode::Enter:
    case UIKeyCode::Escape:
        // Without a hook of its own the field only ends editing and leaves the key to the screen, whose
        // default or cancel button it presses next; a hook answers for the key itself.
        handled = static_cast<bool>(shouldReturn);
        if (!shouldReturn || shouldReturn(*this, event, extend)) {
            resignFirstResponder();
        }
        break;
    case UIKeyCode::A:
        handled = ctrlOnly;
        if (handled) {
            storage_->selectAll();
            markDirty();
        }
        break;
    case UIKeyCode::V:
        handled = ctrlOnly && paste();
        break;
    case UIKeyCode::X:
        handled = ctrlOnly && copySelection(nullptr, 0, true) != 0;
        break;
    case UIKeyCode::C:
        handled = ctrlOnly && copySelection(nullptr, 0, false) != 0;
        break;
    default:
        handled = false;
        break;
    }
    if (handled) {
        dismissSelectionPopup();
    }
    return handled;
}

bool UITextField::onCharacter(const UIEvent& event) {
    restartCaretBlink();
    const bool extend = false;
    if (!storage_->handleEditCommand(0, event.character.unit, extend)) {
        return false;
    }
    dismissSelectionPopup();
    return true;
}

// ---- focus

bool UITextField::onBecomeFirstResponder(UIView* previous) {
    UIView::onBecomeFirstResponder(previous);
    if (editing_ || !isEnabled()) {
        return true;
    }
    editing_ = true;
    pulse_ = 0;
    restartCaretBlink();
    if (didBeginEditing) {
        didBeginEditing(*this);
    }
    storage_->activate();
    refreshCaret();
    setNeedsDisplay(false);
    markDirty();
    if (!isMouseMode() && summonsKeyboard_) {
        if (!pointerDownPending_ || previous != nullptr) {
            pollKeyboard();
        } else {
            keyboardPollPending_ = true;
        }
    }
    setCacheRenderMode(CRM_None);
    if (clearButton_ && clearButtonOnlyWhileEditing_) {
        clearButton_->setHidden(false);
    }
    if (selectsAllOnFocus_ && pointerDownPending_) {
        pointerState_ = PointerState::None; // the press that brought the focus neither drags nor taps
    }
    if (contentType_ == Masked || !pointerDownPending_ || selectsAllOnFocus_) {
        storage_->setSelection(0, -1);
        if (!layoutDirty_) {
            scrollToCaret(true);
        } else {
            refreshCaret();
        }
    }
    return true;
}

void UITextField::onResignFirstResponder() {
    if (clearButtonPressed_) {
        return;
    }
    editing_ = false;
    if (trimsWhitespace_) {
        trimWhitespace();
    }
    markDirty();
    if (didEndEditing) {
        didEndEditing(*this);
    }
    setCacheRenderMode(kTextFieldCacheIdle);
    storage_->deactivate();
    if (summonsKeyboard_ && !pointerDownPending_) {
        keyboardPollPending_ = false;
    }
    if (clearButton_ && clearButtonOnlyWhileEditing_) {
        clearButton_->setHidden(true);
    }
    storage_->moveCaretToStart();
    const float before = scrollOffset_;
    scrollOffset_ = 0;
    if (before != 0) {
        setNeedsDisplay(false);
    }
    dismissSelectionPopup();
}

void UITextField::trimWhitespace() {
    const char16_t* text = getText();
    const std::int32_t n = getTextLength();
    utils::InlineWString<64> kept;
    for (std::int32_t i = 0; i < n; ++i) {
        if (!isTextFieldWhitespace(text[i])) {
            kept.append(text[i]);
        }
    }
    std::int32_t first = 0;
    std::int32_t last = kept.length();
    while (first < last && kept.c_str()[first] == u' ') {
        ++first;
    }
    while (last > first && kept.c_str()[last - 1] == u' ') {
        --last;
    }
    if (last - first == n) {
        return;
    }
    utils::InlineWString<64> trimmed;
    trimmed.assign(kept.c_str() + first, last - first);
    setText(trimmed.c_str(), false);
}

bool UITextField::isMouseMode() const {
    UIViewManager* manager = getUIViewManager();
    return manager == nullptr || (manager->getInputCapabilities() & 2) != 0;
}

void UITextField::pollKeyboard() {
    OnScreenKeyboard::getInstance().pollOSKLocation();
}

// ---- reveal and clear buttons

void UITextField::setMasked(bool masked) {
    contentType_ = masked ? Masked : Plain;
    if (revealButton_) {
        revealButton_->setText(masked ? kTextFieldMaskedGlyph : kTextFieldRevealedGlyph);
    }
    if (masked) {
        storage_->setContentType(kContentTypePassword);
    }
    layoutDirty_ = true;
    setNeedsDisplay(false);
    dismissSelectionPopup();
}

void UITextField::revealUpdate(bool hide) {
    if (!revealButton_) {
        return;
    }
    if (!revealAutoHide_) {
        if (revealButton_->isHidden()) {
            revealButton_->setHidden(false);
            padding_.left += kTextFieldButtonRoom;
        }
        return;
    }
    if (revealButton_->isHidden() == hide) {
        return;
    }
    revealButton_->setHidden(hide);
    padding_.left += hide ? -kTextFieldButtonRoom : kTextFieldButtonRoom;
    setMasked(true);
}

void UITextField::onRevealTapped() {
    setMasked(contentType_ != Masked);
}

void UITextField::onClearTapped() {
    revealUpdate(true);
    if (storage_->setText(u"", false)) {
        markTextChanged(true);
    }
    revealUpdate(false);
    rebuildLayoutIfDirty();
    becomeFirstResponder();
}

} // namespace ui
