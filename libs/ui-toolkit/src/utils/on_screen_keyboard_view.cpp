#include "ui/on_screen_keyboard_view.h"
#include "ui/font_styles.h"

#include "ui/button.h"
#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/style_targets.h"
#include "ui/view_manager.h"
#include "utils/string.h"

namespace ui {

namespace {

constexpr int kKeyboardRows = 5;
constexpr float kKeyboardGap = 4;
constexpr char16_t kKeyboardShift[] = u"Shift";
constexpr char16_t kKeyboardBackspace[] = u"Backspace";
constexpr char16_t kKeyboardSpace[] = u"Space";
constexpr char16_t kKeyboardEnter[] = u"Enter";
constexpr const char16_t* kKeyboardLetterRows[] = {u"1234567890", u"qwertyuiop", u"asdfghjkl", u"zxcvbnm"};

bool isKeyboardTitle(const UIButton& key, const char16_t* title) {
    return utils::compareStrings(key.getText().c_str(), title) == 0;
}

char16_t keyboardUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

char16_t keyboardLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

} // namespace

UIOnScreenKeyboardView::UIOnScreenKeyboardView(math::vec2 position, UISize size) : UIView(position, size) {
    setBackgroundColor({0.85f, 0.86f, 0.88f, 1});
    for (int row = 0; row < 4; ++row) {
        if (row == 3) {
            addKey(kKeyboardShift, row, 1.5f);
        }
        for (const char16_t* c = kKeyboardLetterRows[row]; *c != 0; ++c) {
            const char16_t title[2] = {*c, 0};
            addKey(title, row, 1);
        }
        if (row == 3) {
            addKey(kKeyboardBackspace, row, 1.5f);
        }
    }
    addKey(kKeyboardSpace, 4, 6);
    addKey(kKeyboardEnter, 4, 2);
    arrangeKeys();
}

void UIOnScreenKeyboardView::addKey(const char16_t* title, int row, float weight) {
    auto key = makeSharedView<UIButton>("onscre0-2#UIButton", math::vec2{0, 0}, UISize{10, 10}, title);
    key->setFont(ui::kFontRegularLarge, 0, kButtonStateAll);
    key->setBackgroundColor({1, 1, 1, 1}, kButtonStateAll);
    key->setBackgroundColor({0.75f, 0.77f, 0.8f, 1}, kButtonStatePressed);
    // Dark titles: the buttons' own title colour is white, which vanishes on the white keys.
    key->setTextColor({0.1f, 0.1f, 0.12f, 1}, kButtonStateAll);
    // The keys type into the focused view: they never take the focus from it.
    key->setTakesKeyboardFocus(false);
    key->onClicked = [this](UIButton* button, const UIEvent&) { pressKey(*button); };
    addChild(key);
    keys_[keyCount_++] = {key, row, weight};
}

UIButton* UIOnScreenKeyboardView::findKey(const char16_t* title) const {
    for (int i = 0; i < keyCount_; ++i) {
        if (utils::compareStrings(keys_[i].button->getText().c_str(), title) == 0) {
            return keys_[i].button.get();
        }
        const char16_t* own = keys_[i].button->getText().c_str();
        if (own[0] != 0 && own[1] == 0 && title[0] != 0 && title[1] == 0 &&
            keyboardLower(own[0]) == keyboardLower(title[0])) {
            return keys_[i].button.get();
        }
    }
    return nullptr;
}

std::shared_ptr<UIButton> UIOnScreenKeyboardView::keyAt(math::vec2 windowPoint) const {
    for (int i = 0; i < keyCount_; ++i) {
        if (keys_[i].button->containsWindowPoint(windowPoint)) {
            return keys_[i].button;
        }
    }
    return {};
}

void UIOnScreenKeyboardView::arrangeKeys() {
    const UISize size = getSize();
    const float rowHeight = (size.height - kKeyboardGap) / kKeyboardRows;
    for (int row = 0; row < kKeyboardRows; ++row) {
        float total = 0;
        for (int i = 0; i < keyCount_; ++i) {
            total += keys_[i].row == row ? keys_[i].weight : 0;
        }
        const float unit = total > 0 ? (size.width - kKeyboardGap) / total : 0;
        float x = kKeyboardGap;
        for (int i = 0; i < keyCount_; ++i) {
            if (keys_[i].row != row) {
                continue;
            }
            const float width = keys_[i].weight * unit - kKeyboardGap;
            keys_[i].button->setPosition({x, kKeyboardGap + row * rowHeight});
            keys_[i].button->setSize({width, rowHeight - kKeyboardGap});
            x += width + kKeyboardGap;
        }
    }
}

void UIOnScreenKeyboardView::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    arrangeKeys();
}

void UIOnScreenKeyboardView::onDraw(UIDrawContext&) {}

void UIOnScreenKeyboardView::setShifted(bool shifted) {
    shifted_ = shifted;
    for (int i = 0; i < keyCount_; ++i) {
        const char16_t* title = keys_[i].button->getText().c_str();
        if (title[0] != 0 && title[1] == 0) {
            const char16_t next[2] = {shifted ? keyboardUpper(title[0]) : keyboardLower(title[0]), 0};
            keys_[i].button->setText(next);
        }
    }
}

void UIOnScreenKeyboardView::pressKey(const UIButton& key) {
    if (isKeyboardTitle(key, kKeyboardShift)) {
        setShifted(!shifted_);
        return;
    }
    UIViewManager* manager = getUIViewManager();
    UIView* target = manager != nullptr ? manager->getFirstResponder() : nullptr;
    if (target == nullptr) {
        return;
    }
    if (isKeyboardTitle(key, kKeyboardBackspace) || isKeyboardTitle(key, kKeyboardEnter)) {
        const UIKeyCode code = isKeyboardTitle(key, kKeyboardEnter) ? UIKeyCode::Enter : UIKeyCode::Backspace;
        target->onKeyDown(UIEvent::makeKey(UET_KeyDown, code, 0));
        return;
    }
    const char16_t unit = isKeyboardTitle(key, kKeyboardSpace) ? u' ' : key.getText().c_str()[0];
    target->onCharacter(UIEvent::makeCharacter(UET_Character, unit));
    if (shifted_) {
        setShifted(false);
    }
}

} // namespace ui
