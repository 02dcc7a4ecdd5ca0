#include "ui/help_overlay.h"

#include "ui/animation.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/view.h"
#include "ui/view_manager.h"

namespace ui {

namespace {

constexpr float kHelpOverlayBalloonPadding = 6;
constexpr float kHelpOverlayBalloonGap = 4;
constexpr float kHelpOverlayOutlineWidth = 2;

// The overlay's surface: takes every press inside it and hides the overlay when the press ends inside.
class HelpOverlaySurface final : public UIView {
public:
    explicit HelpOverlaySurface(std::weak_ptr<UIViewController> owner)
        : UIView({0, 0}, {0, 0}), owner_(std::move(owner)) {}

    bool onPointerDown(const UIEvent& event) override { return isEventInside(event, false); }
    void onPointerUp(const UIEvent& event) override {
        if (!isPointerInside(event, nullptr, 0)) {
            return;
        }
        if (const std::shared_ptr<UIViewController> owner = owner_.lock()) {
            static_cast<UIHelpOverlay&>(*owner).hide();
        }
    }

private:
    std::weak_ptr<UIViewController> owner_;
};

template<class Visit>
void helpOverlayVisitVisible(UIView& view, const Visit& visit) {
    if (!view.isVisible(false)) {
        return;
    }
    visit(view);
    const auto& children = view.getChildren();
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i].sort_index >= 0 && children[i].view) {
            const std::shared_ptr<UIView> child = children[i].view;
            helpOverlayVisitVisible(*child, visit);
        }
    }
}

} // namespace

UIHelpOverlay::UIHelpOverlay() = default;

UIHelpOverlay::~UIHelpOverlay() {
    UIAnimation::manager().stopAnimationsForOwner(this);
}

std::shared_ptr<UIView> UIHelpOverlay::onLoadView() {
    auto view = makeSharedView<HelpOverlaySurface>("helpov0-1#UIView", weak_from_this());
    view->setAutoresizingMask(15);
    view->setUserInteractionMode(UIM_UserInteractionBlocking);
    return view;
}

void UIHelpOverlay::onUnloadView() {
    clearHints();
    UIViewController::onUnloadView();
}

void UIHelpOverlay::viewWillDisappear(UIViewController*) {
    if (!shown_) {
        return;
    }
    shown_ = false;
    if (callback_) {
        callback_(*this, false);
    }
}

void UIHelpOverlay::showForView(const std::shared_ptr<UIView>& view, const UIRect& frame, bool explicitView) {
    if (shown_) {
        hide();
        return;
    }
    UIViewManager* manager = getUIViewManager();
    const std::shared_ptr<UIView> overlay = getView();
    // Still fading out from the last showing: it leaves its layer when the dismissal completes.
    if (manager == nullptr || !overlay || overlay->getParent() != nullptr) {
        return;
    }
    target_ = view;
    explicitView_ = explicitView;
    UIAnimation::manager().stopAnimationsForOwner(this);
    overlay->setSize({frame.width(), frame.height()});
    const std::shared_ptr<UIViewController> self = shared_from_this();
    if (UIViewController* root = manager->getRootViewController()) {
        root->presentModalViewController(self, 0, nullptr);
    } else {
        manager->presentModalViewController(self, nullptr, 0, nullptr);
    }
    UIView* parent = overlay->getParent();
    if (parent == nullptr || !manager->isTopModalViewController(this)) {
        return;
    }
    shown_ = true;
    overlay->setPosition(parent->convertFromWindow({frame.left, frame.top}));
    overlay->setBackgroundColor(UIColor{0, 0, 0, kBackgroundAlpha});
    overlay->setAlpha(0);
    placeHints(*overlay, {frame.left, frame.top});
    if (contentProvider_) {
        contentProvider_(*this, view.get());
    }
    UIAnimation::animate(
        UIAnimation::manager(), kFadeSeconds, [&overlay](UIAnimationController*) { overlay->setAlpha(1); },
        {}, UIEasing::CubicInOut, 0, this);
    if (callback_) {
        callback_(*this, true);
    }
}

void UIHelpOverlay::hide() {
    UIViewManager* manager = getUIViewManager();
    if (!shown_ || manager == nullptr || !manager->isTopModalViewController(this)) {
        return;
    }
    const std::shared_ptr<UIView> overlay = getView();
    manager->dismissModalViewController(true);
    UIAnimation::manager().stopAnimationsForOwner(this);
    UIAnimation::animate(
        UIAnimation::manager(), kFadeSeconds, [&overlay](UIAnimationController*) { overlay->setAlpha(0); },
        {}, UIEasing::CubicInOut, 0, this);
}

void UIHelpOverlay::setContentProvider(const ContentProvider& provider) {
    contentProvider_ = nullptr;
    contentProvider_ = provider;
}

void UIHelpOverlay::setCallback(const Callback& callback) {
    callback_ = nullptr;
    callback_ = callback;
}

void UIHelpOverlay::clearHints() {
    for (const std::shared_ptr<UIView>& view : hintBalloons_) {
        view->removeFromParent(true);
    }
    for (const std::shared_ptr<UIView>& view : outlines_) {
        view->removeFromParent(true);
    }
    hintBalloons_.clear();
    outlines_.clear();
}

// Every visible view of the target's subtree that has hints gets an outline and a balloon.
void UIHelpOverlay::placeHints(UIView& overlay, math::vec2 overlayOrigin) {
    clearHints();
    const std::shared_ptr<UIView> target = target_.lock();
    if (!target) {
        return;
    }
    helpOverlayVisitVisible(*target, [&](UIView& subject) {
        const char16_t* hints[kMaxHintsPerView] = {};
        const int count = subject.getHelpHints(hints, kMaxHintsPerView);
        if (count <= 0) {
            return;
        }
        const UIRect frame = subject.getWindowFrame();
        addHint(overlay,
                UIRect{frame.top - overlayOrigin.y, frame.left - overlayOrigin.x,
                       frame.bottom - overlayOrigin.y, frame.right - overlayOrigin.x},
                hints, count < kMaxHintsPerView ? count : kMaxHintsPerView);
    });
}

// An outline around the subject and, under it (above it near the bottom edge), a balloon with one hint per
// line.
void UIHelpOverlay::addHint(UIView& overlay, const UIRect& subject, const char16_t* const* hints, int count) {
    auto outline = makeSharedUIView("helpov0-2#UIView", {subject.left, subject.top},
                                    {subject.width(), subject.height()});
    outline->setBorder(UIColor{1, 1, 1, 1}, 15, kHelpOverlayOutlineWidth);
    outline->setUserInteractionMode(UIM_UserInteractionDisabled);
    overlay.addChild(outline);
    outlines_.push_back(outline);

    std::u16string text;
    for (int i = 0; i < count; ++i) {
        if (hints[i] == nullptr) {
            continue;
        }
        if (!text.empty()) {
            text += u'\n';
        }
        text += hints[i];
    }
    auto balloon = makeSharedView<UILabel>("helpov0-3#UILabel", math::vec2{0, 0}, UISize{0, 0}, text.c_str());
    balloon->setMultiline(true);
    balloon->setTextColor(UIColor{1, 1, 1, 1});
    balloon->setBackgroundColor(UIColor{0.13f, 0.13f, 0.13f, 0.92f});
    // Measured without the padding, which the insets add around the text.
    const UIRect bounds = balloon->measureContent(false, 0);
    balloon->setInsets(UIRect{kHelpOverlayBalloonPadding, kHelpOverlayBalloonPadding,
                              kHelpOverlayBalloonPadding, kHelpOverlayBalloonPadding});
    const UISize size{bounds.width() + 2 * kHelpOverlayBalloonPadding,
                      bounds.height() + 2 * kHelpOverlayBalloonPadding};
    const UISize area = overlay.getSize();
    float y = subject.bottom + kHelpOverlayBalloonGap;
    if (y + size.height > area.height) {
        y = subject.top - kHelpOverlayBalloonGap - size.height;
    }
    float x = subject.left;
    if (x + size.width > area.width) {
        x = area.width - size.width;
    }
    balloon->setPosition({x < 0 ? 0 : x, y < 0 ? 0 : y});
    balloon->setSize(size);
    balloon->setUserInteractionMode(UIM_UserInteractionDisabled);
    overlay.addChild(balloon);
    hintBalloons_.push_back(balloon);
}

} // namespace ui
