#include "ui/search_bar.h"
#include "ui/font_styles.h"

#include "ui/event.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"

namespace ui {

namespace {

constexpr std::uint32_t kSearchGlyphIcon = 116;

} // namespace

UISearchBar::UISearchBar(math::vec2 position, UISize size) : UIView(position, size) {
    const float w = size.width;
    const float h = size.height;
    textField_ = makeSharedView<UITextField>("search0-1#UITextField", math::vec2{h, 0}, UISize{w - h, h},
                                             UITextField::Plain,
                                             UITextField::kClearButton | UITextField::kRevealButton);
    textField_->setEditingBackgroundColor({0, 0, 0, 0});
    textField_->setPlaceholder(localized(TextId::Search));
    textField_->setAutoresizingMask(ui::kResizeStretch);
    textField_->setTrimsWhitespace(false);
    textField_->textDidChange = [this](UITextField&) { textChanged(); };
    textField_->shouldReturn = [this](UITextField&, const UIEvent& event, bool) {
        return returnPressed(event);
    };
    addChild(textField_);

    glyphLabel_ = makeSharedView<UILabel>("search0-2#UILabel", math::vec2{2, 0}, UISize{h, h},
                                          getIconGlyph(kSearchGlyphIcon));
    glyphLabel_->setFont(ui::kFontIcon20, 0);
    glyphLabel_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
    glyphLabel_->setVerticalAlignment(2);
    addChild(glyphLabel_);
    setColor(color_);
}

UISearchBar::~UISearchBar() = default;

void UISearchBar::setColor(const UIColor& color) {
    color_ = color;
    textField_->setBackgroundColor({0, 0, 0, 0});
    textField_->setBorder(color, 8, 1);
    textField_->setPlaceholderColor(color);
    glyphLabel_->setTextColor(color);
}

void UISearchBar::setEditingTextColor(const UIColor& color) {
    textField_->setEditingTextColor(color);
    setNeedsDisplay(false);
}

void UISearchBar::notifyDelegate() {
    if (delegate_ != nullptr) {
        delegate_->searchTextChanged(searchText_, false);
    }
}

void UISearchBar::textChanged() {
    if (delegate_ == nullptr || utils::compareStrings(textField_->getText(), searchText_.c_str()) == 0) {
        return;
    }
    searchText_ = textField_->getText();
    delegate_->searchTextChanged(searchText_, false);
}

bool UISearchBar::returnPressed(const UIEvent& event) {
    if (event.type == UET_KeyDown && event.key.keyCode == UIKeyCode::Escape) {
        textField_->setText(u"", true);
        searchText_.clear();
    }
    if (delegate_ != nullptr) {
        delegate_->searchTextChanged(searchText_, true);
    }
    return true;
}

bool UISearchBar::onEvent(const UIEvent& event) {
    if (typingCaptureOff_ != 0) {
        return false;
    }
    const bool character = event.type == UET_CharacterUnhandled;
    const bool backspace = event.type == UET_KeyDownUnhandled && event.key.keyCode == UIKeyCode::Backspace;
    if (!character && !backspace) {
        return false;
    }
    textField_->becomeFirstResponder();
    textField_->moveCaretToEnd();
    return character ? textField_->onCharacter(event) : textField_->onKeyDown(event);
}

bool UISearchBar::onKeyDown(const UIEvent& event) {
    if (event.key.keyCode != UIKeyCode::Escape) {
        return false;
    }
    textField_->setText(u"", true);
    textField_->resignFirstResponder();
    return true;
}

} // namespace ui
