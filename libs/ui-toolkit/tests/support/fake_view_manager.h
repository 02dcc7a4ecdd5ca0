#pragma once

#include "ui/view.h"
#include "ui/view_manager.h"

#include <memory>

namespace testing_support {

// The least view manager the views talk to: a root view and a weakly held first responder that changes
// by the view manager's rule (clear, tell the old view, ask the new one). Installs itself as the window's
// view manager for its lifetime.
class FakeViewManager : public ui::UIViewManager {
public:
    FakeViewManager() : root(ui::makeSharedUIView("fakevi0-1#UIView", {0, 0}, {800, 600})) {
        ui::setUIViewManager(this);
    }
    ~FakeViewManager() override { ui::setUIViewManager(nullptr); }

    bool setFirstResponder(const std::shared_ptr<ui::UIView>& view) override {
        const std::shared_ptr<ui::UIView> previous = firstResponder.lock();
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
    void resignFirstResponder(const std::shared_ptr<ui::UIView>& view) override {
        if (view && firstResponder.lock() == view) {
            firstResponder.reset();
            view->onResignFirstResponder();
            ++resigned;
        }
    }
    bool isFirstResponder(const ui::UIView* view) const override {
        return view != nullptr && firstResponder.lock().get() == view;
    }
    ui::UIView* getRootView() const override { return root.get(); }
    ui::UIView* getContentView() const override { return root.get(); }
    ui::UIView* getFirstResponder() const override { return firstResponder.lock().get(); }
    ui::UIRunLoop* getRunLoop() const override { return runLoop; }
    std::int32_t getInputCapabilities() const override { return inputCapabilities; }
    // Records the first-responder popup the way the view manager keeps it: one target and its content.
    bool showFirstResponderPopup(const std::shared_ptr<ui::UIView>& content,
                                 const std::shared_ptr<ui::UIView>& view) override {
        if (popupTarget.lock() == view) {
            return false;
        }
        popupTarget = view;
        popupContent = content;
        ++popupShows;
        return true;
    }
    bool hideFirstResponderPopup(const ui::UIView* view) override {
        if (view == nullptr || popupTarget.lock().get() != view) {
            return false;
        }
        popupTarget.reset();
        popupContent.reset();
        return true;
    }

    std::shared_ptr<ui::UIView> root;
    ui::UIRunLoop* runLoop = nullptr;
    std::int32_t inputCapabilities = 3;
    std::weak_ptr<ui::UIView> popupTarget;
    std::shared_ptr<ui::UIView> popupContent;
    int popupShows = 0;
    std::weak_ptr<ui::UIView> firstResponder;
    int resigned = 0;
};

} // namespace testing_support
