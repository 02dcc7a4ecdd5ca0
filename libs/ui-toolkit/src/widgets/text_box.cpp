#include "ui/text_box.h"

#include "ui/label.h"
#include "utils/unicode.h"

#include <cstring>
#include <string>

namespace ui {

namespace {

// Space above and below text that does not fit.
constexpr float kTextBoxScrollMargin = 20.0f;
// Text at least this much shorter than the box is centred.
constexpr float kTextBoxCentreSlack = 4.0f;

std::u16string textBoxFromUtf8(const char* utf8) {
    if (utf8 == nullptr) {
        return {};
    }
    const std::size_t bytes = std::strlen(utf8);
    std::u16string text(bytes, u'\0');
    const std::size_t written = utils::convertUtf8ToUtf16(utf8, bytes, text.data(), bytes * 2);
    text.resize(written / 2);
    return text;
}

} // namespace

UITextBox::UITextBox(math::vec2 position, UISize size, const char* text) : UIScrollView(position, size) {
    const std::u16string wide = textBoxFromUtf8(text);
    label_ = makeSharedView<UILabel>("textbo0-1#UILabel", position, size, wide.c_str());
    label_->setMultiline(true);
    UIScrollView::addChild(label_);
    if (text != nullptr) {
        layoutLabel();
    }
}

UITextBox::~UITextBox() {
    label_.reset();
}

void UITextBox::setText(const char* utf8) {
    label_->setText(textBoxFromUtf8(utf8).c_str());
    setNeedsLayout(false);
}

void UITextBox::setTextAlignment(int32_t alignment) {
    label_->setTextAlignment(alignment);
    layoutLabel();
}

void UITextBox::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    layoutLabel();
}

UIRect UITextBox::getContentBounds() const {
    return label_->measureContent(true, label_->getSize().width);
}

void UITextBox::layoutLabel() {
    const UISize size = getSize();
    const float m = horizontalMargin_;
    const float width = size.width - 2 * m;
    label_->setSize({width, label_->getSize().height});
    const float textHeight = label_->measureContent(true, width).height();
    const float y = size.height - textHeight >= kTextBoxCentreSlack ? (size.height - textHeight) / 2
                                                                    : kTextBoxScrollMargin;
    label_->setPosition({m, y});
    label_->setSize({width, textHeight});
    setContentSize({size.width, 2 * y + textHeight});
    setContentOffset({0, 0}, false, true);
}

} // namespace ui
