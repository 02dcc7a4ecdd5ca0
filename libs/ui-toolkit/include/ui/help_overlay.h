#pragma once

#include "ui/ui_rect.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <cstddef>
#include <memory>
#include <vector>

// The help overlay: a translucent layer presented modally over the window's root controller that explains
// the view it was shown for. Every visible view of that view's subtree that gives help hints
// (UIView::setHelpHintProvider, at most kMaxHintsPerView each) gets an outline and a balloon with its hints
// under it. A tap anywhere on the overlay hides it again; so does showing it while it is shown.
//
// Call flow: the view manager creates it and calls showForView (the help button, the shell) and hide (the
// help button again, the window closing). The content provider runs after the hints were placed, so the
// application can add its own content for the view; the callback hears every show and hide.
//
// Thread: main thread only.

namespace ui {

class UIView;

class UIHelpOverlay : public UIViewController {
public:
    // Adds the application's own content for the view the overlay explains (the view may be null).
    using ContentProvider = utils::FixedFunction<void(UIHelpOverlay&, UIView*)>;
    // Told true when the overlay was shown and false when it starts to go.
    using Callback = utils::FixedFunction<void(UIHelpOverlay&, bool)>;

    static constexpr int kMaxHintsPerView = 4;
    static constexpr float kFadeSeconds = 0.3f;
    static constexpr float kBackgroundAlpha = 0.2f;

    UIHelpOverlay();
    ~UIHelpOverlay() override;

    std::shared_ptr<UIView> onLoadView() override;
    void onUnloadView() override;
    void viewWillDisappear(UIViewController* replacing) override;

    // Hides the overlay when it is shown; otherwise places it over `frame` (window points), presents it and
    // fades it in. `explicitView` says the caller chose the view (rather than the screen on top).
    void showForView(const std::shared_ptr<UIView>& view, const UIRect& frame, bool explicitView);
    // Dismisses and fades out when shown and the top modal controller; nothing otherwise.
    void hide();
    bool isShown() const { return shown_; }

    void setContentProvider(const ContentProvider& provider);
    void setCallback(const Callback& callback);

    UIView* getTargetView() const { return target_.lock().get(); }
    bool isExplicitView() const { return explicitView_; }
    // The hint balloons placed by the last showing, in the order of the views they explain.
    const std::vector<std::shared_ptr<UIView>>& getHintViews() const { return hintBalloons_; }

private:
    void placeHints(UIView& overlay, math::vec2 overlayOrigin);
    void addHint(UIView& overlay, const UIRect& subject, const char16_t* const* hints, int count);
    void clearHints();

    std::weak_ptr<UIView> target_;
    std::vector<std::shared_ptr<UIView>> hintBalloons_;
    std::vector<std::shared_ptr<UIView>> outlines_;
    ContentProvider contentProvider_;
    Callback callback_;
    bool shown_ = false;
    bool explicitView_ = false;
};

} // namespace ui
