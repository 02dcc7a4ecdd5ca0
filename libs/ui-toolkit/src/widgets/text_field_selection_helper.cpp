#include "ui/text_field_selection_helper.h"
#include "ui/font_styles.h"

#include "ui/button.h"
#include "ui/clipboard.h"
#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/text_context.h"
#include "ui/text_field.h"

#include <algorithm>

namespace ui {

namespace {

constexpr float kPopupButtonHeight = 40;
constexpr float kPopupCaretGap = 10;
constexpr char16_t kPopupBulletGlyph = 0xE411;
constexpr UIColor kPopupBlue{0.635f, 0.729f, 0.824f, 1};

std::shared_ptr<UITextFieldSelectionHelper>& sharedSelectionHelper() {
    static std::shared_ptr<UITextFieldSelectionHelper> helper;
    return helper;
}

} // namespace

UITextFieldSelectionHelper::UITextFieldSelectionHelper()
    : UIFirstResponderPopupContent(math::vec2{0, 0}, UISize{140, 40}) {
    buttonBar_ = makeSharedUIView("textfi0-4#UIView", {0, 0}, {100, 44});
    addChild(buttonBar_);
    buildButton(SelectAll, "textfi0-5#UIButton", TextId::SelectAll);
    buildButton(Paste, "textfi0-6#UIButton", TextId::Paste);
    buildButton(Copy, "textfi0-7#UIButton", TextId::Copy);
    buildButton(Cut, "textfi0-8#UIButton", TextId::Cut);
}

UITextFieldSelectionHelper::~UITextFieldSelectionHelper() = default;

const std::shared_ptr<UITextFieldSelectionHelper>& UITextFieldSelectionHelper::shared() {
    std::shared_ptr<UITextFieldSelectionHelper>& helper = sharedSelectionHelper();
    if (!helper) {
        helper = makeSharedView<UITextFieldSelectionHelper>("textfi0-3#UITextFieldSelectionHelper");
    }
    return helper;
}

void UITextFieldSelectionHelper::destroyShared() {
    std::shared_ptr<UITextFieldSelectionHelper>& helper = sharedSelectionHelper();
    if (!helper) {
        return;
    }
    helper->releaseSurfaceCache(true);
    helper->removeAllChildren(false);
    helper->compactChildren(true);
    helper.reset();
}

void UITextFieldSelectionHelper::buildButton(int index, const char* identifier, TextId titleId) {
    auto button = makeSharedView<UIButton>(identifier, math::vec2{0, 0}, UISize{100, kPopupButtonHeight},
                                           localized(titleId));
    UIStyle::applyButtonStyle(button.get(), 6, 1);
    button->setTakesKeyboardFocus(false); // acts on the field that keeps the focus
    button->setFont(ui::kFontRegularSmall, 0, kButtonStateAll);
    const UIRect content = button->measureText(false, 0);
    if (content.right > content.left) {
        button->setSize({content.right - content.left, kPopupButtonHeight});
    }
    button->onPressed = [this](UIButton*, const UIEvent&) {
        if (auto owner = owner_.lock()) {
            owner->setSummonsKeyboard(false);
        }
    };
    button->onClicked = [this, index](UIButton*, const UIEvent&) { runAction(index); };
    buttons_[index] = button;
    buttonBar_->addChild(button);
}

void UITextFieldSelectionHelper::runAction(int index) {
    const std::shared_ptr<UITextField> owner = owner_.lock();
    if (!owner) {
        return;
    }
    owner->becomeFirstResponder();
    owner->setSummonsKeyboard(true);
    if (index != SelectAll) {
        owner->storage().setSelection(savedStart_, savedEnd_);
    }
    switch (index) {
    case SelectAll:
        owner->setSelection(0, -1);
        owner->showSelectionPopup(false);
        break;
    case Paste:
        owner->paste();
        break;
    case Copy:
        owner->copySelection(nullptr, 0, false);
        break;
    case Cut:
        owner->copySelection(nullptr, 0, true);
        break;
    default:
        break;
    }
}

bool UITextFieldSelectionHelper::update(bool magnifier) {
    const std::shared_ptr<UITextField> owner = owner_.lock();
    if (!owner) {
        return false;
    }
    const std::int32_t n = owner->getTextLength();
    savedStart_ = owner->getSelectionStart();
    savedEnd_ = owner->getSelectionEnd();
    bool result = false;
    if (magnifier) {
        buttonBar_->setHidden(true);
        result = n != 0;
    } else {
        const bool shown[4] = {
            n > 0 && (savedStart_ != 0 || savedEnd_ != n),  // select all
            !owner->isSecure() && savedStart_ != savedEnd_, // copy
            hasClipboardText(kClipboardFormatText),         // paste
            !owner->isSecure() && savedStart_ != savedEnd_, // cut
        };
        float x = 0;
        for (int index : {SelectAll, Paste, Cut, Copy}) {
            UIButton& button = *buttons_[index];
            button.setHidden(!shown[index]);
            if (shown[index]) {
                button.setPosition({x, 0});
                x += button.getSize().width;
            }
        }
        if (x > 0) {
            buttonBar_->setHidden(false);
            buttonBar_->setSize({x, kPopupButtonHeight});
        }
        result = x > 0;
    }
    place();
    return result;
}

void UITextFieldSelectionHelper::place() {
    const std::shared_ptr<UITextField> owner = owner_.lock();
    if (!owner) {
        return;
    }
    const UISize size =
        buttonBar_->isHidden() ? UISize{magnifier_.right, magnifier_.bottom} : buttonBar_->getSize();
    setSize(size);
    const UIRect area = owner->getTextArea();
    const UIRect caret = owner->getCaretRect();
    const float x =
        std::max(area.left, std::min(area.left + caret.left - owner->getScrollOffset(), area.right));
    anchor_ = {x - size.width / 2, area.top + caret.top - (size.height + kPopupCaretGap)};
    setNeedsDisplay(false);
    setNeedsLayout(true);
    placed_ = true;
}

void UITextFieldSelectionHelper::rebuildMagnifier(UIDrawContext& context) {
    const std::shared_ptr<UITextField> owner = owner_.lock();
    UITextContext* text = context.textContext();
    if (!placed_ || !owner || text == nullptr) {
        return;
    }
    highlight_ = {0, 0, -1, -1};
    const std::int32_t n = owner->getTextLength();
    if (n == 0) {
        leftLayout_.reset();
        rightLayout_.reset();
        return;
    }
    utils::InlineWString<64> units(owner->getText());
    if (owner->getContentType() == UITextField::Masked) {
        std::fill_n(units.data(), n, kPopupBulletGlyph);
    }
    const std::int32_t start = owner->getSelectionStart();
    const std::int32_t end = owner->getSelectionEnd();
    const std::int32_t p = std::clamp(owner->getCaretPosition(), 0, n);
    const std::int32_t a = p == start ? end : start;
    TextLayoutParams params;
    params.verticalAlign = TextLayoutAlign::Center;
    params.maxWidth = magnifier_.right;
    params.maxHeight = magnifier_.bottom;
    params.flags = TextLayoutFlags::SingleLine;
    const UIFont* font = text->getFont(ui::kFontRegularLarge, 0);
    leftLayout_ = makeSharedTextLayout(
        text, text->createTextLayout(units.c_str(), static_cast<std::uint32_t>(p), font, params));
    rightLayout_ = makeSharedTextLayout(
        text, text->createTextLayout(units.c_str() + p, static_cast<std::uint32_t>(n - p), font, params));
    const float c = magnifier_.right / 2;
    leftOffset_ = -text->getTextLayoutMetrics(leftLayout_ ? leftLayout_->get() : nullptr).width;
    UIRect rect{0, 0, 0, 0};
    if (a < p && leftLayout_ && text->getGlyphPositions(leftLayout_->get(), a, p - a, &rect, 1) > 0) {
        highlight_ = {rect.top, rect.left + c - 2 + leftOffset_, rect.bottom,
                      rect.right + c - 2 + leftOffset_};
    } else if (p < a && rightLayout_ &&
               text->getGlyphPositions(rightLayout_->get(), 0, a - p, &rect, 1) > 0) {
        highlight_ = {rect.top, rect.left + c + 2, rect.bottom, rect.right + c + 2};
    }
}

void UITextFieldSelectionHelper::onDraw(UIDrawContext& context) {
    if (!buttonBar_->isHidden() || context.textContext() == nullptr) {
        return;
    }
    rebuildMagnifier(context);
    if (!leftLayout_ && !rightLayout_) {
        return;
    }
    const float c = magnifier_.right / 2;
    context.fillAndStrokeRect(magnifier_, {0.882f, 0.882f, 0.886f, 1}, {1, 1, 1, 1}, 1);
    context.pushClipRect({1, 1, magnifier_.bottom - 1, magnifier_.right - 1});
    if (highlight_.right > highlight_.left) {
        context.fillRect(highlight_, kPopupBlue);
    }
    context.fillRect({5, c - 1, 35, c + 1}, kPopupBlue);
    const float black[4] = {0, 0, 0, 1};
    if (leftLayout_) {
        context.textContext()->drawTextLayout(leftLayout_->get(), c - 2 + leftOffset_, 0, black, &context);
    }
    if (rightLayout_) {
        context.textContext()->drawTextLayout(rightLayout_->get(), c + 2, 0, black, &context);
    }
    context.popClip();
}

bool UITextFieldSelectionHelper::onEvent(const UIEvent& event) {
    if (event.type == UET_WindowClosing) {
        releaseGraphicsResources();
    }
    return false;
}

void UITextFieldSelectionHelper::releaseGraphicsResources() {
    leftLayout_.reset();
    rightLayout_.reset();
    buttonBar_->releaseSurfaceCache(true);
}

} // namespace ui
