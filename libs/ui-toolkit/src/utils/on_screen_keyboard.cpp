#include "ui/on_screen_keyboard.h"

#include "ui/on_screen_keyboard_view.h"

namespace ui {

namespace {

OnScreenKeyboard*& onScreenKeyboardInstance() {
    static OnScreenKeyboard* instance = nullptr;
    return instance;
}

bool sameKeyboardRect(const UIRect& a, const UIRect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

} // namespace

OnScreenKeyboard& OnScreenKeyboard::getInstance() {
    OnScreenKeyboard*& instance = onScreenKeyboardInstance();
    if (instance == nullptr) {
        instance = new OnScreenKeyboard();
    }
    return *instance;
}

void OnScreenKeyboard::destroyInstance() {
    OnScreenKeyboard*& instance = onScreenKeyboardInstance();
    delete instance;
    instance = nullptr;
}

OnScreenKeyboard::OnScreenKeyboard() = default;

OnScreenKeyboard::~OnScreenKeyboard() {
    if (keyboardView_) {
        keyboardView_->removeFromParent(true);
    }
}

void OnScreenKeyboard::attach(const std::shared_ptr<UIView>& host, float scale) {
    if (keyboardView_) {
        keyboardView_->removeFromParent(true);
        keyboardView_.reset();
    }
    host_ = host;
    scale_ = scale > 0 ? scale : 1;
    lastLocation_ = {0, 0, 0, 0};
}

bool OnScreenKeyboard::isShown() const {
    return keyboardView_ && keyboardView_->getParent() != nullptr && !keyboardView_->isHidden();
}

void OnScreenKeyboard::pollOSKLocation() {
    focused_ = true;
    const std::shared_ptr<UIView> host = host_.lock();
    if (!host) {
        return;
    }
    const UISize size = host->getSize();
    const float height = UIOnScreenKeyboardView::kKeyboardHeight;
    if (!keyboardView_) {
        keyboardView_ = makeSharedView<UIOnScreenKeyboardView>("onscre0-1#UIOnScreenKeyboardView",
                                                               math::vec2{0, size.height - height},
                                                               UISize{size.width, height});
    }
    if (keyboardView_->getParent() != host.get()) {
        host->addChild(keyboardView_);
    }
    keyboardView_->setPosition({0, size.height - height});
    keyboardView_->setSize({size.width, height});
    keyboardView_->setHidden(false);
    keyboardView_->bringToFront();
    report(currentLocation());
}

void OnScreenKeyboard::notifyFocusLost() {
    focused_ = false;
    if (keyboardView_) {
        keyboardView_->setHidden(true);
    }
    report({0, 0, 0, 0});
}

UIRect OnScreenKeyboard::currentLocation() const {
    if (!isShown()) {
        return {0, 0, 0, 0};
    }
    const UIRect frame = keyboardView_->getWindowFrame();
    return {frame.top * scale_, frame.left * scale_, frame.bottom * scale_, frame.right * scale_};
}

// Reports a change of location only; a rectangle whose top is 0 counts as hidden.
void OnScreenKeyboard::report(const UIRect& location) {
    if (sameKeyboardRect(location, lastLocation_)) {
        return;
    }
    lastLocation_ = location;
    if (location.top != 0) {
        if (showing) {
            showing(location);
        }
    } else if (hiding) {
        hiding();
    }
}

} // namespace ui
