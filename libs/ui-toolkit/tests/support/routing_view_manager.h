#pragma once

#include "ui/event.h"
#include "ui/event_handler.h"
#include "ui/run_loop.h"
#include "ui/view.h"
#include "ui/view_manager.h"

#include <memory>
#include <vector>

namespace testing_support {

// A view manager that routes pointer input the way the window's does: presses, hovers and wheels by hit
// test from the root; moves, releases and cancels to the first responder (which holds the pointer capture
// even when it does not accept the focus) after its ancestors' event handlers have previewed them. It owns
// a run loop for the views that register per-frame updates. Installs itself for its lifetime.
class RoutingViewManager final : public ui::UIViewManager {
public:
    RoutingViewManager() : root(ui::makeSharedUIView("routin0-1#UIView", {0, 0}, {800, 600})) {
        ui::setUIViewManager(this);
    }
    ~RoutingViewManager() override { ui::setUIViewManager(nullptr); }

    bool setFirstResponder(const std::shared_ptr<ui::UIView>& view) override {
        const std::shared_ptr<ui::UIView> previous = firstResponder_.lock();
        if (previous == view) {
            return accepted_;
        }
        firstResponder_.reset();
        if (previous) {
            previous->onResignFirstResponder();
        }
        firstResponder_ = view;
        accepted_ = view && view->onBecomeFirstResponder(previous.get());
        return accepted_;
    }
    void resignFirstResponder(const std::shared_ptr<ui::UIView>& view) override {
        const std::shared_ptr<ui::UIView> current = firstResponder_.lock();
        if (current && (!view || view == current)) {
            firstResponder_.reset();
            accepted_ = false;
            current->onResignFirstResponder();
        }
    }
    bool isFirstResponder(const ui::UIView* view) const override {
        return view != nullptr && firstResponder_.lock().get() == view;
    }
    ui::UIView* getRootView() const override { return root.get(); }
    ui::UIView* getContentView() const override { return root.get(); }
    ui::UIView* getFirstResponder() const override { return firstResponder_.lock().get(); }
    ui::UIRunLoop* getRunLoop() const override { return &runLoop; }
    bool beginDragAndDrop(const std::shared_ptr<ui::UIDragAndDropData>& data, const ui::UIEvent*) override {
        if (!acceptsDrags) {
            return false;
        }
        drag = data;
        return true;
    }

    // Answers whether a view handled the event.
    bool send(ui::UIEvent event) {
        ui::UIEventDispatch dispatch(&event);
        const ui::EventType type = dispatch.getEvent(false)->type;
        bool handled = false;
        if (type == ui::UET_PointerUp || type == ui::UET_PointerMove || type == ui::UET_PointerCancel) {
            handled = routeToFirstResponder(dispatch);
            if (type == ui::UET_PointerUp && !accepted_) {
                resignFirstResponder(nullptr);
            }
        } else {
            handled = root->dispatchEvent(dispatch, true) == ui::DR_Handled;
            if (type == ui::UET_PointerDown && dispatch.handlerView != firstResponder_.lock()) {
                if (handled && dispatch.handlerView) {
                    setFirstResponder(dispatch.handlerView);
                } else {
                    resignFirstResponder(nullptr);
                }
            }
        }
        return handled;
    }

    std::shared_ptr<ui::UIView> root;
    mutable ui::UIRunLoop runLoop;
    bool acceptsDrags = true;
    std::shared_ptr<ui::UIDragAndDropData> drag;

private:
    bool routeToFirstResponder(ui::UIEventDispatch& dispatch) {
        const std::shared_ptr<ui::UIView> target = firstResponder_.lock();
        if (!target) {
            return false;
        }
        std::vector<std::shared_ptr<ui::UIView>> ancestors;
        for (ui::UIView* a = target->getParent(); a != nullptr; a = a->getParent()) {
            ancestors.push_back(a->shared_from_this());
        }
        std::vector<ui::UIEventResult> previews(ancestors.size());
        bool lastCounted = false;
        for (std::size_t i = ancestors.size(); i-- > 0;) {
            ui::UIEventHandler* handler = ancestors[i]->getEventHandler();
            if (handler == nullptr) {
                continue;
            }
            handler->processEvent(previews[i], dispatch);
            if ((previews[i].flags & ui::kEventResultCounts) != 0) {
                lastCounted = previews[i].handled;
            }
            if ((previews[i].flags & ui::kEventResultStop) != 0) {
                return lastCounted;
            }
        }
        if (target->dispatchEvent(dispatch, false) == ui::DR_Handled) {
            return true;
        }
        for (std::size_t i = 0; i < ancestors.size(); ++i) {
            if ((previews[i].flags & ui::kEventResultCounts) != 0) {
                if (previews[i].handled) {
                    return true;
                }
                continue;
            }
            ui::UIEventHandler* handler = ancestors[i]->getEventHandler();
            ancestors[i]->setEventHandler(nullptr);
            const bool handled = ancestors[i]->dispatchEvent(dispatch, false) == ui::DR_Handled;
            ancestors[i]->setEventHandler(handler);
            if (handled) {
                return true;
            }
        }
        return false;
    }

    std::weak_ptr<ui::UIView> firstResponder_;
    bool accepted_ = false;
};

} // namespace testing_support
