#pragma once

#include "ui/view.h"
#include "ui/view_manager.h"

#include <memory>

namespace testing_support {

// The least view manager the views talk to: a root view and a weakly held first responder that changes
// by the view manager's rule (clear, tell the old view, ask the new one). Installs itself as the window's
// view manager for its lifetime.
class FakeViewManager final : public UIViewManager {
public:
    FakeViewManager() : root(makeSharedUIView("fakevi0-1#UIView", {0, 0}, {800, 600})) {
        ui::setUIViewManager(this);
    }
    ~FakeViewManager() override { ui::setUIViewManager(nullptr); }

    bool setFirstResponder(const std::shared_ptr<UIView>& view) override {
        const std::shared_ptr<UIView> previous = firstResponder.lock();
        if (previous == view) {
            return true;
        }
        firstResponder.reset();
        if (previous) {
            previous->onResignFirstResponder();
        }
        if (view && view->onBecomeFirstResponder(previous.get())) {
            firstResponder = view;
            return true;
        }
        return false;
    }
    void resignFirstResponder(const std::shared_ptr<UIView>& view) override {
        if (view && firstResponder.lock() == view) {
            firstResponder.reset();
            view->onResignFirstResponder();
            ++resigned;
        }
    }
    bool isFirstResponder(const UIView* view) const override {
        return view != nullptr && firstResponder.lock().get() == view;
    }
    UIView* getRootView() const override { return root.get(); }
    UIView* getContentView() const override { return root.get(); }

    std::shared_ptr<UIView> root;
    std::weak_ptr<UIView> firstResponder;
    int resigned = 0;
};

} // namespace testing_support
