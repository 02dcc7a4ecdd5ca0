#include "ui/animation.h"
#include "ui/button.h"
#include "ui/navigation_controller.h"
#include "ui/notification_center.h"
#include "ui/text_field_selection_helper.h"
#include "ui/tool_tip.h"
#include "ui/view_controller.h"
#include "ui/view_manager_impl.h"
#include "ui/window.h"
#include "utils/profiler.h"

namespace ui {

namespace {

constexpr float kKeyboardShiftSeconds = 0.3f;
// Space left between the focused view's bottom and the keyboard's top, in client pixels.
constexpr float kKeyboardMarginPixels = 20.0f;

} // namespace

void UIViewManagerImpl::notifyOSKVisiblityChanged(bool visible, const UIRect* keyboard) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("UIViewManager::notifyOSKVisiblityChanged");
    // The caller may pass the stored rectangle itself; keep a copy before it is replaced. The stored
    // "no keyboard known" rectangle (bottom above top) is no keyboard to avoid.
    const UIRect given = keyboard != nullptr ? *keyboard : UIRect{};
    const bool known = keyboard != nullptr && given.bottom >= given.top;
    float target = insets_.top;
    if (visible) {
        if (const std::shared_ptr<UIView> focused = firstResponder_.lock()) {
            const math::vec2 current = contentView_->getPosition();
            const UIRect frame = focused->getWindowFrame();
            const float restBottom = frame.bottom + (insets_.top - current.y);
            keyboardRect_ = UIRect{0, 0, -1, -1};
            if (known && restBottom > 0) {
                keyboardRect_ = given;
                const float scale = getWindowScale();
                if (scale != 0) {
                    const float keyboardTop = given.top / scale - kKeyboardMarginPixels;
                    if (restBottom * scale > keyboardTop) {
                        target += (keyboardTop - restBottom * scale) / scale;
                    }
                }
            }
        } else if (known) {
            keyboardRect_ = given; // for the view that takes the focus while the keyboard is up
        }
        keyboardVisible_ = true;
    } else {
        keyboardVisible_ = false;
    }
    const float current = contentView_->getPosition().y;
    if (current != target) {
        UIEvent shift;
        shift.type = UET_KeyboardShift;
        shift.handled = 0;
        shift.keyboardShift.shiftKind = current >= 0 ? 0 : ((!visible || target == 0) ? 2 : 1);
        shift.keyboardShift.keyboardRect = keyboard != nullptr ? &keyboardRect_ : nullptr;
        shift.keyboardShift.deltaY = target - current;
        UIAnimation::animate(
            UIAnimation::manager(), kKeyboardShiftSeconds,
            [this, target, &shift](UIAnimationController*) {
                const bool contentInherits = contentView_->getInheritsSafeAreaInsets();
                const bool modalInherits = modalLayer_->getInheritsSafeAreaInsets();
                contentView_->setInheritsSafeAreaInsets(false);
                modalLayer_->setInheritsSafeAreaInsets(false);
                contentView_->setPosition({insets_.left, target});
                modalLayer_->setPosition({insets_.left, target});
                contentView_->setInheritsSafeAreaInsets(contentInherits);
                modalLayer_->setInheritsSafeAreaInsets(modalInherits);
                broadcastEvent(shift);
            },
            {}, UIEasing::CubicOut);
    }
    keyboardCheckPending_ = false;
}

void UIViewManagerImpl::shutdown() {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIAnimation::manager().stopAnimationsForOwner(this);
    for (;;) {
        resignFirstResponder(nullptr);
        if (modalStack_.empty()) {
            break;
        }
        ModalEntry entry = std::move(modalStack_.back());
        modalStack_.pop_back();
        beginDismissal(entry);
        finishDismissal(entry);
        if (modalStack_.empty()) {
            passPreferredStyle();
        }
    }
    if (rootViewController_) {
        rootViewController_->popAllViewControllers(0);
    }
    if (root_) {
        root_->compactChildren(true);
    }
}

void UIViewManagerImpl::teardown() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!root_) {
        return;
    }
    shutdown();
    if (const std::shared_ptr<UINavigationController> controller = std::move(rootViewController_)) {
        controller->hideAndUnload();
    }
    UIAnimation::manager().stopAnimationsForOwner(this);
    if (toolTip_) {
        toolTip_->removeFromParent(true);
        toolTip_.reset();
    }
    helpOverlay_.reset();
    if (helpButton_) {
        helpButton_->removeFromParent(true);
        helpButton_.reset();
    }
    if (closeButton_) {
        closeButton_->removeFromParent(true);
        closeButton_.reset();
    }
    if (popup_) {
        popup_->removeFromParent(true);
        popup_.reset();
        UITextFieldSelectionHelper::destroyShared();
    }
    if (drag_ && drag_->image) {
        drag_->image->removeFromParent(true);
    }
    drag_.reset();
    dropTarget_.reset();
    captionView_.reset();
    root_.reset();
    contentView_.reset();
    modalLayer_.reset();
    notificationCenter_.reset();
    overlayLayer_.reset();
}

} // namespace ui
