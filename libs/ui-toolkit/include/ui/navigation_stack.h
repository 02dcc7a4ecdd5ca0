#pragma once

#include "sys/thread_checker.h"
#include "ui/ui_fwd.h"
#include "utils/alive_flag.h"
#include "utils/fixed_function.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// The engine behind every navigation controller: an ordered stack of view controllers, of which only the
// top one is shown, and a first-in, first-out queue of requested changes (push, pop, pop to root, pop all,
// replace) performed one after the other. Each change runs as a transition that moves the outgoing and the
// incoming controller through their appearance states, places the incoming view into the container view,
// optionally slides both views sideways for 0.35 s, and reports its start and end through the callbacks.
//
// Requests that arrive while a transition runs, or while transitions are disabled (the owner is not on
// screen), wait in the queue; so a screen may push or pop at any time, also from inside an appearance
// callback, a transition callback or an animation step: the request runs after the ones before it.
//
// Animation values: 0 none, 1 the incoming view slides in from the left (going back), 2 from the right
// (going forward); any other value behaves as 0.
//
// Ownership: the stack and the queue hold their controllers; a controller's navigation pointer is the stack
// from the moment it is queued until it leaves the stack. A slide's completion holds the controllers only
// weakly and the stack ends its slides without going on when it is destroyed.
//
// Thread: main thread only; no locks.

namespace ui {

struct UINavigationTransition {
    enum Kind : std::uint32_t {
        TK_Push = 0,
        TK_Pop = 1,
        TK_PopToRoot = 2,
        TK_PopAll = 3,
        TK_Replace = 4,
        TK_InProgress = 5,
    };

    std::uint32_t kind = TK_Push;
    // For push and replace the controller to show; once a pop starts, the controller that becomes the top.
    std::shared_ptr<UIViewController> viewController;
    std::uint32_t animation = 0;
    std::shared_ptr<AnyData> transitionData;
};

class UINavigationStack {
public:
    using WillStartCallback =
        utils::FixedFunction<void(UINavigationStack*, const UINavigationTransition&, std::uint32_t)>;
    using DidFinishCallback = utils::FixedFunction<void(UINavigationStack*, const UINavigationTransition&)>;
    using TitleChangedCallback = utils::FixedFunction<void(UINavigationStack*, UIViewController*)>;

    static constexpr float kSlideDuration = 0.35f;

    explicit UINavigationStack(UINavigationController* owner = nullptr);
    ~UINavigationStack();
    UINavigationStack(const UINavigationStack&) = delete;
    UINavigationStack& operator=(const UINavigationStack&) = delete;

    // Queues a replace of the top when `replace` is set, else a push. A controller already on the stack or
    // queued drains the queue first (without animation); it is then a fatal check unless it is a replace of
    // the top by itself, which queues nothing. A controller of another stack is a fatal check.
    void pushViewController(const std::shared_ptr<UIViewController>& controller, std::uint32_t animation,
                            std::shared_ptr<AnyData> transitionData, bool replace);
    // False, and nothing queued, when the stack is empty at the time of the call.
    bool popViewController(std::uint32_t animation, std::shared_ptr<AnyData> transitionData);
    // False when the stack holds fewer than two controllers.
    bool popToRootViewController(std::uint32_t animation);
    // False when the stack is empty.
    bool popAllViewControllers(std::uint32_t animation);

    // Enabling with a waiting queue performs it at once.
    void setTransitionsEnabled(bool enabled);
    bool areTransitionsEnabled() const { return transitionsEnabled_; }
    void setContainerView(const std::shared_ptr<UIView>& container) { container_ = container; }
    const std::shared_ptr<UIView>& getContainerView() const { return container_; }

    std::shared_ptr<UIViewController> getTopViewController() const;
    // The stack size plus the queued pushes minus the queued pops.
    std::size_t getEffectiveCount() const;
    std::size_t getCount() const { return stack_.size(); }
    const std::vector<std::shared_ptr<UIViewController>>& getViewControllers() const { return stack_; }
    std::size_t getQueuedCount() const { return queue_.size(); }
    bool isTransitionInProgress() const {
        return !queue_.empty() && queue_.front().kind == UINavigationTransition::TK_InProgress;
    }
    UINavigationController* getOwner() const { return owner_; }

    // Called by UIViewController::setTitle after a hosted controller's title changed.
    void setTitleChangedCallback(const TitleChangedCallback& callback) { titleChangedCallback_ = callback; }
    const TitleChangedCallback& titleChangedCallback() const { return titleChangedCallback_; }

    // Called with (stack, transition, queued kind) when a queued transition starts; may be empty.
    WillStartCallback willStartTransitionCallback;
    // Called with (stack, transition) after a transition has ended and left the queue; may be empty.
    DidFinishCallback didFinishTransitionCallback;

private:
    bool contains(const UIViewController* controller) const;
    bool isQueued(const UIViewController* controller) const;
    void drainQueue();
    void enqueueTransition(UINavigationTransition transition);
    void processNextTransition();
    void performTransition(const std::shared_ptr<UIViewController>& from,
                           const std::shared_ptr<UIViewController>& to, std::uint32_t animation,
                           AnyData* transitionData);
    void finishTransition();
    void removeTop();
    std::int32_t ownerState() const;

    TitleChangedCallback titleChangedCallback_;
    UINavigationController* owner_;
    std::vector<std::shared_ptr<UIViewController>> stack_;
    std::shared_ptr<UIView> container_;
    std::deque<UINavigationTransition> queue_;
    bool transitionsEnabled_ = false;
    bool destroying_ = false;
    // Tells a slide's completion whether the stack it belongs to still exists.
    utils::AliveFlag alive_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
