#pragma once
// The input event record: one fixed-size, trivially copyable value per input, built by the window from
// the platform's messages and routed by the view manager through the view tree. The payload that is valid
// depends on the type (see the table at EventType).
//
// Thread: main thread only.

#include "math/types.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <memory>

namespace ui {

// Types 1 to 7 are the pointer class; 21 and above are broadcasts delivered to every view.
enum EventType : int32_t {
    UET_None = 0,                // payload: none (an unrecognised pointer phase)
    UET_PointerDown = 2,         // pointer
    UET_PointerUp = 3,           // pointer
    UET_PointerMove = 4,         // pointer, moved while in contact
    UET_PointerHover = 5,        // pointer, moved without contact
    UET_PointerCancel = 6,       // pointer
    UET_Wheel = 8,               // wheel
    UET_KeyDown = 9,             // key
    UET_KeyUp = 10,              // key
    UET_Character = 11,          // character
    UET_Drop = 13,               // drop
    UET_CharacterUnhandled = 14, // character, sent again when no view took UET_Character
    UET_KeyDownUnhandled = 15,   // key
    UET_KeyUpUnhandled = 16,     // key
    UET_PointerLeave = 17,       // pointer
    UET_PointerEnter = 18,       // pointer
    UET_FocusLost = 19,          // none
    UET_WindowDeactivated = 20,  // none
    UET_InputDeviceChanged = 21, // input mode (broadcast)
    UET_ScaleChanged = 22,       // scale (broadcast)
    UET_WindowClosing = 24,      // window closing (broadcast)
    UET_KeyboardShift = 25,      // keyboard shift (broadcast)
};

inline constexpr bool isPointerClassEvent(int32_t type) {
    return type >= 1 && type <= 7;
}
inline constexpr bool isBroadcastEvent(int32_t type) {
    return type >= UET_InputDeviceChanged;
}

// The toolkit's key codes; every other key is None.
enum class UIKeyCode : int32_t {
    None = 0,
    Backspace = 1,
    Space = 2,
    Left = 3,
    Right = 4,
    Up = 5,
    Down = 6,
    Delete = 7,
    Home = 8,
    End = 9,
    Enter = 10,
    Tab = 11,
    Escape = 12,
    Shift = 13,
    Control = 14,
    Alt = 15,
    A = 16,
    V = 17,
    X = 18,
    C = 19,
    Y = 20,
    Z = 21,
    F1 = 22, // F2 to F12 follow in order, up to 33
    F12 = 33,
};

// Modifier bits, the state of the keys when the event was made.
inline constexpr uint32_t kModifierAlt = 1;
inline constexpr uint32_t kModifierShift = 2;
inline constexpr uint32_t kModifierControl = 4;

// Pointer button bits: every touch and pen contact counts as primary.
inline constexpr uint32_t kPointerButtonPrimary = 1;
inline constexpr uint32_t kPointerButtonSecondary = 2;
inline constexpr uint32_t kPointerButtonThird = 4;

enum class UIPointerDevice : int32_t { Touch = 1, Pen = 2, Mouse = 3 };

enum class UIPointerPhase : uint32_t {
    None = 0,
    Down = 1,
    MovedInContact = 2,
    Up = 3,
    Cancelled = 4,
    Unchanged = 5,
    MovedWithoutContact = 6,
};

struct UIPointerEntry {
    uint64_t id;
    UIPointerPhase phase;
    int16_t x, y;         // window points
    int16_t prevX, prevY; // the same pointer in its previous event
    // 1 for a single press; 2, 3, ... for presses that follow at nearly the same place within the
    // double-click time.
    int16_t clickCount;
    int16_t contactSize; // 1 for mouse and pen; touch: the contact width in points, 5 to 20
    uint64_t timestamp;  // performance-counter ticks
    uint64_t prevTimestamp;

    math::vec2 position() const { return {static_cast<float>(x), static_cast<float>(y)}; }
    math::vec2 previousPosition() const { return {static_cast<float>(prevX), static_cast<float>(prevY)}; }
};

inline constexpr uint16_t kMaxEventPointers = 5;

struct UIPointerPayload {
    UIPointerEntry pointers[kMaxEventPointers];
    uint16_t pointerCount; // 1 to 5 (0 in an empty record)
    int32_t reserved;      // -1
    UIPointerDevice deviceKind;
    uint32_t buttons;
    uint32_t modifiers;
};

struct UIKeyPayload {
    UIKeyCode keyCode;
    uint32_t modifiers;
};

struct UICharacterPayload {
    char16_t unit; // never a control character below 32
};

struct UIWheelPayload {
    int32_t reserved;
    int32_t x, y;         // window points
    float deltaY, deltaX; // one notch is 1/3, clamped to [-1, 1]; only one of the two is non-zero
    uint32_t modifiers;
};

// Drop phases: 0 target query, 1 still-over query, 2 left without successor, 3 over, 4 drop, 5 left for
// another target or the drag ended.
struct UIDropPayload {
    int32_t phase;
    const void* payload;
    float x, y; // window points
    UIView* target;
};

struct UIInputModePayload {
    int32_t mouseMode; // 1 mouse mode (or unknown), 0 tablet mode
};

struct UIScalePayload {
    float scale;
};

struct UIWindowClosingPayload {
    void* first;
    void* second;
};

// Shift kinds: 0 the content was not shifted up before; 1 shifted up and the keyboard stays; 2 shifted up
// and the keyboard hides (or its new position is 0).
struct UIKeyboardShiftPayload {
    int32_t shiftKind;
    const UIRect* keyboardRect; // {top, left, bottom, right} as received; null when the keyboard hides
    float deltaY;               // points, negative = content moves up
};

struct UIEvent {
    // An empty pointer record: type UET_None, no pointers, device kind touch, no modifiers.
    UIEvent();

    static UIEvent makePointer(EventType type, UIPointerDevice device, const UIPointerEntry* pointers,
                               uint16_t count);
    static UIEvent makeKey(EventType type, UIKeyCode keyCode, uint32_t modifiers);
    static UIEvent makeCharacter(EventType type, char16_t unit);

    // The first pointer of a pointer-class event.
    const UIPointerEntry& firstPointer() const { return pointer.pointers[0]; }

    // Pointer class only: copies this event into `out` with the positions of its pointers converted into
    // the view's coordinates (truncated to whole points). Any other type answers false and leaves `out`
    // as it was.
    bool toLocalCoordinates(const IUIEventTarget& view, UIEvent& out) const;

    EventType type;
    uint8_t handled; // producers write 0; after dispatch, whether a view took the event
    union {
        UIPointerPayload pointer;
        UIKeyPayload key;
        UICharacterPayload character;
        UIWheelPayload wheel;
        UIDropPayload drop;
        UIInputModePayload inputMode;
        UIScalePayload scale;
        UIWindowClosingPayload windowClosing;
        UIKeyboardShiftPayload keyboardShift;
    };
};

// The record that travels with one event through the view tree: the event as received (multi-pointer) and
// its single-pointer translation. Not copyable: `translated` may point into the record itself.
class UIEventDispatch {
public:
    explicit UIEventDispatch(UIEvent* event);
    UIEventDispatch(const UIEventDispatch&) = delete;
    UIEventDispatch& operator=(const UIEventDispatch&) = delete;

    UIEvent* getEvent(bool rawEvent) const { return rawEvent ? raw : translated; }

    // The view that took the event; empty until one does (the view manager may clear it to re-route).
    std::shared_ptr<UIView> handlerView;
    UIEvent* source;     // receives the handled answer
    UIEvent* raw;        // as received
    UIEvent* translated; // pointer class: the copy below; otherwise the same as raw
    UIEvent translatedCopy;
};

// The single-pointer type of a pointer phase.
EventType translatedPointerType(UIPointerPhase phase);

} // namespace ui
