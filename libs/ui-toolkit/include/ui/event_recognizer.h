#pragma once
// Event recognisers: a chain of gesture detectors bound to one view. The chain sees the view's pointer
// events after the view's children declined them (handleEvent on the chain's head), and every recogniser
// of the chain sees each event, even after an earlier one accepted it.
//
// Ownership: the view holds the head; each recogniser holds its follower (`next`). Recognisers are made
// with std::make_shared: a dispatch keeps the recogniser it is calling alive, so an action may remove
// the chain from its view (or drop its own last reference) while it runs.
//
// Thread: main thread only; actions and state callbacks run on it, synchronously, inside dispatch.

#include "sys/thread_checker.h"
#include "ui/event.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

namespace ui {

class UIEventRecognizer : public std::enable_shared_from_this<UIEventRecognizer> {
public:
    // States of the subclasses' gestures.
    static constexpr int32_t kStatePossible = 0;
    static constexpr int32_t kStateRecognized = 3;
    static constexpr int32_t kStateFailed = 5;

    // Called with the event that completed the gesture.
    using Action = utils::FixedFunction<void(UIEventRecognizer*, const UIEvent&)>;
    // Called with true on recognition and false when a gesture fails.
    using StateCallback = utils::FixedFunction<void(UIEventRecognizer*, bool)>;

    UIEventRecognizer(Action action, bool wantsRawEvent);
    UIEventRecognizer(const UIEventRecognizer&) = delete;
    UIEventRecognizer& operator=(const UIEventRecognizer&) = delete;
    virtual ~UIEventRecognizer();

    // Runs the pointer event through the whole chain from this recogniser; true when a recogniser that
    // consumes events accepted it. Non-pointer events reach no recogniser.
    bool handleEvent(UIEventDispatch& dispatch);

    // Appends to the end of this chain and binds the newcomer (and its followers) to the chain's view.
    // Appending a recogniser that is already in the chain is a failed check.
    void appendRecognizer(std::shared_ptr<UIEventRecognizer> recognizer);
    // Binds this recogniser (and with wholeChain its followers, up to the first one already bound to the
    // view) to the view, telling each through onViewChanged.
    void bindView(IUIEventTarget* view, bool wholeChain);
    // Unbinds this recogniser and dismantles the chain from here on.
    void detach();

    int32_t getState() const { return state_; }
    void setState(int32_t state) { state_ = state; }
    IUIEventTarget* view() const { return view_; }
    const std::shared_ptr<UIEventRecognizer>& next() const { return next_; }
    bool wantsRawEvent() const { return wantsRawEvent_; }

    void setStateCallback(StateCallback callback) { stateCallback_ = std::move(callback); }
    // False: the recogniser watches events without taking them from the view.
    void setConsumesEvents(bool consumes) { consumesEvents_ = consumes; }
    bool consumesEvents() const { return consumesEvents_; }
    // True (the default): on recognition the view gets a pointer cancel for its own press handling.
    void setCancelsViewPointer(bool cancels) { cancelsViewPointer_ = cancels; }

    virtual bool onPointerDown(const UIEvent& event);
    virtual bool onPointerMove(const UIEvent& event);
    virtual bool onPointerUp(const UIEvent& event);
    virtual void onPointerCancel(const UIEvent& event);
    virtual void onViewChanged(IUIEventTarget* view);

protected:
    // For subclasses on recognition: the view's pointer cancel, then the state callback, then the action.
    void notifyRecognized(const UIEvent& event);
    // For subclasses when a gesture fails.
    void notifyFailed();

private:
    bool dispatchToSelf(UIEventDispatch& dispatch);

    StateCallback stateCallback_;
    IUIEventTarget* view_ = nullptr;
    Action action_;
    bool consumesEvents_ = true;
    bool cancelsViewPointer_ = true;
    bool wantsRawEvent_;
    int32_t state_ = kStatePossible;
    std::shared_ptr<UIEventRecognizer> next_;

protected:
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
