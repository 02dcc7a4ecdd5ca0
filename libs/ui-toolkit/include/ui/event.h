#pragma once

#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

// The input event record, the dispatch record that carries one event through the view tree, the event
// handler (a filter installed on a view) and the recogniser chain (gesture detectors bound to a view).
//
// Thread: main thread only. A dispatch record lives for one dispatch; it points into itself and is neither
// copied nor moved.

class UIView;
struct UIRect;

namespace ui {

enum EventType : std::int32_t {
    UET_None = 0,
    UET_PointerDown = 2,
    UET_PointerUp = 3,
    UET_PointerMove = 4,
    UET_PointerHover = 5,
    UET_PointerCancel = 6,
    UET_Wheel = 8,
    UET_KeyDown = 9,
    UET_KeyUp = 10,
    UET_Character = 11,
    UET_Drop = 13,
    UET_CharacterUnhandled = 14,
    UET_KeyDownUnhandled = 15,
    UET_KeyUpUnhandled = 16,
    UET_PointerLeave = 17,
    UET_PointerEnter = 18,
    UET_FocusLost = 19,
    UET_WindowDeactivated = 20,
    UET_InputDeviceChanged = 21,
    UET_ScaleChanged = 22,
    UET_WindowClosing = 24,
    UET_KeyboardShift = 25,
};

// Pointer phases of a pointer entry.
enum PointerPhase : std::uint32_t {
    PP_Down = 1,
    PP_Moved = 2,
    PP_Up = 3,
    PP_Cancelled = 4,
    PP_Unchanged = 5,
    PP_Hover = 6,
};

inline constexpr int kMaxEventPointers = 5;

// True for the pointer class (types 1 to 7).
inline bool isPointerClass(std::int32_t type) {
    return type >= 1 && type <= 7;
}

} // namespace ui

struct UIPointerEntry {
    std::uint64_t id;
    std::uint32_t phase;
    std::int16_t x;
    std::int16_t y;
    std::int16_t prevX;
    std::int16_t prevY;
    std::int16_t clickCount;
    std::int16_t contactSize;
    std::uint64_t timestamp;
    std::uint64_t prevTimestamp;
};

struct UIPointerPayload {
    UIPointerEntry pointers[ui::kMaxEventPointers];
    std::uint16_t pointerCount;
    std::int32_t reserved;   // -1 in every event
    std::int32_t deviceKind; // 1 touch, 2 pen, 3 mouse
    std::uint32_t buttons;
    std::uint32_t modifiers;
};

struct UIKeyPayload {
    std::int32_t keyCode;
    std::uint32_t modifiers;
};

struct UICharacterPayload {
    char16_t unit;
};

struct UIWheelPayload {
    std::int32_t reserved;
    std::int32_t x;
    std::int32_t y;
    float deltaY;
    float deltaX;
    std::uint32_t modifiers;
};

struct UIDropPayload {
    std::int32_t phase;
    void* data;
    float x;
    float y;
    UIView* target;
};

struct UIKeyboardShiftPayload {
    std::int32_t shiftKind;
    const UIRect* keyboardRect;
    float deltaY;
};

struct UIEvent {
    ui::EventType type;
    std::uint8_t handled;
    union {
        UIPointerPayload pointer;
        UIKeyPayload key;
        UICharacterPayload character;
        UIWheelPayload wheel;
        UIDropPayload drop;
        std::int32_t inputMode;
        float scale;
        void* windowClosing[2];
        UIKeyboardShiftPayload keyboardShift;
    };

    // An empty pointer record: type 0, no pointers, device kind touch.
    static UIEvent makeEmpty();

    // Pointer-class events only: a copy with every pointer position in the view's local coordinates.
    bool toLocalCoordinates(const UIView& view, UIEvent& out) const;
};

struct UIEventDispatch {
    explicit UIEventDispatch(UIEvent* event);
    UIEventDispatch(const UIEventDispatch&) = delete;
    UIEventDispatch& operator=(const UIEventDispatch&) = delete;

    UIEvent* getEvent(bool wantsRaw) const { return wantsRaw ? raw : translated; }

    std::shared_ptr<UIView> handlerView;
    UIEvent* source;
    UIEvent* raw;
    UIEvent* translated;
    UIEvent translatedEvent;
};

class UIEventHandler {
public:
    enum Flags : std::uint32_t { RF_Counts = 1, RF_Stop = 2 };
    struct Result {
        bool handled = false;
        std::uint32_t flags = 0;
    };

    virtual ~UIEventHandler() = default;
    virtual Result onPreviewEvent(UIEventDispatch& dispatch);
    virtual void onAttached(bool attached, UIView* view);
    virtual Result onOtherEvent(const UIEvent& event);
    virtual Result onPointerDown(const UIEvent& event);
    virtual Result onPointerMove(const UIEvent& event);
    virtual Result onPointerHover(const UIEvent& event);
    virtual Result onPointerUp(const UIEvent& event);
    virtual Result onPointerCancel(const UIEvent& event);
    virtual Result onKeyDown(const UIEvent& event);
    virtual Result onKeyUp(const UIEvent& event);
    virtual Result onCharacter(const UIEvent& event);
    virtual void onEventDispatched(UIEventDispatch& dispatch);

    void processEvent(Result& out, UIEventDispatch& dispatch);

    bool wantsRawEvent = true;
};

class UIEventRecognizer {
public:
    using StateCallback = utils::FixedFunction<void(UIEventRecognizer*, bool)>;
    using Action = utils::FixedFunction<void(UIEventRecognizer*, const UIEvent&)>;

    UIEventRecognizer(Action action, bool wantsRawEvent);
    virtual ~UIEventRecognizer();
    UIEventRecognizer(const UIEventRecognizer&) = delete;
    UIEventRecognizer& operator=(const UIEventRecognizer&) = delete;

    virtual bool onPointerDown(const UIEvent& event);
    virtual bool onPointerMove(const UIEvent& event);
    virtual bool onPointerUp(const UIEvent& event);
    virtual void onPointerCancel(const UIEvent& event);
    virtual void onViewChanged(UIView* view);

    // Offers a pointer event to every recogniser of the chain; true when one that consumes events took it.
    bool handleEvent(UIEventDispatch& dispatch);
    void appendRecognizer(const std::shared_ptr<UIEventRecognizer>& recognizer);
    void bindView(UIView* view, bool wholeChain);
    void detach();
    void notifyRecognized(const UIEvent& event);

    int getState() const { return state; }
    void setState(int value) { state = value; }
    UIView* getView() const { return view; }
    UIEventRecognizer* getNext() const { return next.get(); }

    StateCallback stateCallback;
    UIView* view = nullptr;
    Action action;
    bool consumesEvents = true;
    bool cancelsViewPointer = true;
    bool wantsRawEvent;
    int state = 0;
    std::shared_ptr<UIEventRecognizer> next;
};
