#pragma once

#include "ui/ui_fwd.h"
#include "ui/ui_rect.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <memory>

// The toolkit's help mode: a view controller presented modally over the window whose view, a
// UIHelpLayoutPane, dims the screen and explains it through the help annotations of its views. Requested for
// one view, it opens directly on that view's first annotation with a body.
//
// Call flow: the view manager makes one overlay at its construction and shows it (UIViewManager::showHelp;
// asking again while it is shown dismisses it) and dismisses it (UIViewManager::hideHelp, the window
// closing). The extra action (the application's about dialog) runs from the pane's corner button, the help
// button action from its central "Help" button.
//
// Thread: main thread only.

namespace ui {

class UIHelpOverlay : public UIViewController {
public:
    using Action = utils::FixedFunction<void()>;

    static constexpr float kFadeSeconds = 0.3f;
    static constexpr float kBackgroundAlpha = 0.2f;

    UIHelpOverlay();
    ~UIHelpOverlay() override;

    std::shared_ptr<UIView> onLoadView() override;
    void viewDidAppear() override;
    void viewWillDisappear(UIViewController* replacing) override;
    void viewDidDisappear() override;

    // Dismisses when shown; otherwise sizes the pane to `frame` (window points), presents the overlay and
    // fades it in.
    void show(const std::shared_ptr<UIView>& target, const UIRect& frame, bool openedForView);
    // Only when shown and the top modal controller.
    void dismiss();
    bool isShown() const { return shown_; }

    void setExtraAction(Action action);
    void setHelpButtonAction(Action action) { helpButtonAction_ = action; }

    UIView* getTargetView() const { return target_.lock().get(); }
    bool isOpenedForView() const { return openedForView_; }
    UIHelpLayoutPane* getPane() const { return pane_.get(); }

private:
    bool shown_ = false;
    bool openedForView_ = false;
    std::shared_ptr<UIHelpLayoutPane> pane_;
    std::weak_ptr<UIView> target_;
    Action extraAction_;
    Action helpButtonAction_;
};

} // namespace ui
