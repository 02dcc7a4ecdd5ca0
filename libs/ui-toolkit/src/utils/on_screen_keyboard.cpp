#include "ui/on_screen_keyboard.h"

#include "ui/button.h"
#include "ui/event.h"
#include "ui/on_screen_keyboard_view.h"

namespace ui {

namespace {

OnScreenKeyboard*& onScreenKeyboardInstance() {
    static OnScreenKeyboard* instance = nullptr;
    return instance;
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
    KV_ASSERT_OWNER_THREAD(thread_);
    if (keyboardView_) {
        keyboardView_->removeFromParent(true);
        keyboardView_.reset();
    }
    host_ = host;
    scale_ = scale > 0 ? scale : 1;
    lastLocation_ = {0, 0, 0, 0};
}

bool OnScreenKeyboard::isShown() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return keyboardView_ && keyboardView_->getParent() != nullptr && !keyboardView_->isHidden();
}

void OnScreenKeyboard::pollOSKLocation() {
    KV_ASSERT_OWNER_THREAD(thread_);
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
    KV_ASSERT_OWNER_THREAD(thread_);
    focused_ = false;
    if (keyboardView_) {
        keyboardView_->setHidden(true);
    }
    report({0, 0, 0, 0});
}

bool OnScreenKeyboard::handlePointerEvent(const UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!isPointerClassEvent(event.type) || event.pointer.pointerCount == 0) {
        return false;
    }
    const math::vec2 point = event.firstPointer().position();
    if (event.type == UET_PointerDown) {
        if (!isShown() || !keyboardView_->containsWindowPoint(point)) {
            return false;
        }
        pressedKey_ = keyboardView_->keyAt(point);
        if (const std::shared_ptr<UIButton> key = pressedKey_.lock()) {
            key->onPointerDown(event);
        }
        return true;
    }
    const std::shared_ptr<UIButton> key = pressedKey_.lock();
    if (!key) {
        return false;
    }
    if (event.type == UET_PointerUp) {
        pressedKey_.reset();
        key->onPointerUp(event);
    } else if (event.type == UET_PointerCancel) {
        pressedKey_.reset();
        key->onPointerCancel(event);
    }
    return true;
}

UIRect OnScreenKeyboard::currentLocation() const {
    const std::shared_ptr<UIView> host = host_.lock();
    if (!host || !isShown()) {
        return {0, 0, 0, 0};
    }
    // From the host's geometry: the keyboard view's own window position waits for the next layout pass.
    const math::vec2 position = keyboardView_->getPosition();
    const UISize size = keyboardView_->getSize();
    const math::vec2 topLeft = host->convertToWindow(position);
    const math::vec2 bottomRight = host->convertToWindow({position.x + size.width, position.y + size.height});
    return {topLeft.y * scale_, topLeft.x * scale_, bottomRight.y * scale_, bottomRight.x * scale_};
}

// Reports a change of location only; a rectangle whose top is 0 counts as hidden.
void OnScreenKeyboard::report(const UIRect& location) {
    if (location == lastLocation_) {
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
