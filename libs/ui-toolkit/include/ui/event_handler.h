#pragma once
// An event handler: a filter object installed on a view that sees the view's events before the view and
// its children do. The view only points at it; the owner keeps it alive and removes it before destroying
// it. processEvent tolerates a handler destroyed from inside one of its own operations.
//
// Call flow per visited view: processEvent (preview, then the typed operation unless the preview took the
// event); after the view has finished with the event, onEventDispatched.
//
// Thread: main thread only.

#include "sys/thread_checker.h"
#include "ui/event.h"

#include <cstdint>

namespace ui {

// Result flags: kEventResultCounts makes the handler's `handled` stand for the view's own answer;
// kEventResultStop keeps the event from the view's children and ends first-responder routing.
inline constexpr uint32_t kEventResultCounts = 1;
inline constexpr uint32_t kEventResultStop = 2;

struct UIEventResult {
    bool handled = false;
    uint32_t flags = 0;
};

class UIEventHandler {
public:
    UIEventHandler() = default;
    UIEventHandler(const UIEventHandler&) = delete;
    UIEventHandler& operator=(const UIEventHandler&) = delete;
    virtual ~UIEventHandler();

    virtual UIEventResult onPreviewEvent(UIEventDispatch& dispatch);
    // (false, view) on the handler being replaced, (true, view) on the new one.
    virtual void onAttached(bool attached, UIView* view);
    virtual UIEventResult onOtherEvent(const UIEvent& event);
    virtual UIEventResult onPointerDown(const UIEvent& event);
    virtual UIEventResult onPointerMove(const UIEvent& event);
    virtual UIEventResult onPointerHover(const UIEvent& event);
    virtual UIEventResult onPointerUp(const UIEvent& event);
    virtual UIEventResult onPointerCancel(const UIEvent& event);
    virtual UIEventResult onKeyDown(const UIEvent& event);
    virtual UIEventResult onKeyUp(const UIEvent& event);
    virtual UIEventResult onCharacter(const UIEvent& event);
    // After the view finished with the event, whatever the outcome.
    virtual void onEventDispatched(UIEventDispatch& dispatch);

    // The preview, then (unless it answered handled) the typed operation for the event's type on the raw
    // or the translated event; the last answer goes to `out`.
    void processEvent(UIEventResult& out, UIEventDispatch& dispatch);

    // True: the typed operations receive the raw multi-pointer event; false: the translated one.
    bool wantsRawEvent = true;

private:
    UIEventResult callTypedOperation(const UIEvent& event);

    // Set while processEvent runs; the destructor raises the flag so processEvent stops touching `this`.
    bool* destroyedDuringDispatch_ = nullptr;

protected:
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
