#pragma once
// What the style appliers and hooks call on the widgets they style: the widgets' own public setters,
// gathered into small interfaces that the widget classes implement. State masks are the button state
// bits (1 normal, 2 hover, 4 pressed, 8 selected, 32 disabled; 63 all). Edge masks: 1 left, 2 right,
// 4 top, 8 bottom, 15 all four.
//
// Thread: main thread only.

#include "ui/graphics_types.h"

#include <cstdint>

namespace ui {

inline constexpr uint32_t kButtonStateNormal = 1;
inline constexpr uint32_t kButtonStateHover = 2;
inline constexpr uint32_t kButtonStatePressed = 4;
inline constexpr uint32_t kButtonStateSelected = 8;
inline constexpr uint32_t kButtonStateDisabled = 32;
inline constexpr uint32_t kButtonStateAll = 63;

inline constexpr uint32_t kEdgeLeft = 1;
inline constexpr uint32_t kEdgeRight = 2;
inline constexpr uint32_t kEdgeTop = 4;
inline constexpr uint32_t kEdgeBottom = 8;
inline constexpr uint32_t kEdgeAll = 15;

// Text alignment: 0 left / top, 1 right / bottom, 2 centre.
inline constexpr int32_t kTextAlignCenter = 2;

class IUIButtonStyleTarget {
public:
    virtual void setBackgroundColor(const UIColor& color, uint32_t stateMask) = 0;
    virtual void setTextColor(const UIColor& color, uint32_t stateMask) = 0;
    // Size 0: the font style's own size.
    virtual void setFont(int32_t fontStyle, float fontSize, uint32_t stateMask) = 0;
    virtual void setBorderForStates(uint32_t stateMask, const UIColor& color, uint32_t edges,
                                    float width) = 0;
    virtual void setTextAlignment(int32_t horizontal) = 0;
    virtual void setVerticalAlignment(int32_t vertical) = 0;
    // The bottom border is drawn only under the text.
    virtual void setBorderFitsText(bool fits) = 0;
    // The view's opaque-background render flag.
    virtual void setOpaqueBackground(bool opaque) = 0;

protected:
    ~IUIButtonStyleTarget() = default;
};

class IUIIconButtonStyleTarget : public virtual IUIButtonStyleTarget {
public:
    virtual void setIconColor(const UIColor& color, uint32_t stateMask) = 0;

protected:
    ~IUIIconButtonStyleTarget() = default;
};

// State index of the legacy toggle's colours: 0 normal, 1 on, 2 highlighted, 3 all three.
inline constexpr int32_t kLegacyToggleNormal = 0;
inline constexpr int32_t kLegacyToggleOn = 1;
inline constexpr int32_t kLegacyToggleHighlighted = 2;
inline constexpr int32_t kLegacyToggleAll = 3;

class IUILegacyToggleStyleTarget {
public:
    virtual void setBackgroundColor(int32_t state, const UIColor& color) = 0;
    virtual void setGlyphColor(int32_t state, const UIColor& color) = 0;

protected:
    ~IUILegacyToggleStyleTarget() = default;
};

class IUILabelStyleTarget {
public:
    virtual void setFont(int32_t fontStyle, float fontSize) = 0;
    virtual void setTextColor(const UIColor& color) = 0;
    virtual void setVerticalAlignment(int32_t vertical) = 0;

protected:
    ~IUILabelStyleTarget() = default;
};

class IUITextFieldStyleTarget {
public:
    // The view's own background and border.
    virtual void setBackgroundColor(const UIColor& color) = 0;
    virtual void setBorder(const UIColor& color, uint32_t edges, float width) = 0;
    virtual void setTextColor(const UIColor& color) = 0;

protected:
    ~IUITextFieldStyleTarget() = default;
};

// The record styled by the styleBackgroundRecord hook.
struct UIStyleBackgroundRecord {
    void* owner = nullptr;
    UIColor first;
    UIColor second;
};

} // namespace ui
