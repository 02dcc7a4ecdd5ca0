#pragma once
// What the tools of the calibration's camera view build on: the view's world rays and ground reference, the
// pointer events it hands its tools, its list of usage hints, and the base of its tools, whose operations
// default to doing nothing. Main thread only.

#include "math/types.h"

#include <cstdint>

struct CaPointerEvent {
    int16_t x = 0; // view pixels
    int16_t y = 0;
};

struct CaUsageHint {
    uint32_t icon = 0;
    const char16_t* texts[2] = {};
};

struct CaUsageHints {
    static constexpr uint32_t kCapacity = 10;
    CaUsageHint entries[kCapacity];
    uint32_t count = 0;

    // False, changing nothing, when the list is full.
    bool add(const CaUsageHint& hint) {
        if (count >= kCapacity) {
            return false;
        }
        entries[count++] = hint;
        return true;
    }
};

class CaCameraRenderView {
public:
    // The ground lies at z = 0, or (mode 1) the reference height below the camera.
    static constexpr uint32_t GroundAtZero = 0;
    static constexpr uint32_t GroundBelowCamera = 1;

    virtual ~CaCameraRenderView() = default;
    // The world ray through a view point; false when the view has no camera to cast from.
    virtual bool worldRay(int32_t x, int32_t y, math::vec3* origin, math::vec3* direction) const = 0;
    virtual uint32_t groundReferenceMode() const = 0;
    virtual float referenceHeight() const = 0;
};

class CaCameraViewMode {
public:
    virtual ~CaCameraViewMode() = default;
    virtual void activate() {}
    virtual void deactivate() {}
    // True when the tool took the pointer.
    virtual bool onPointerDown(CaCameraRenderView& /*view*/, const CaPointerEvent& /*event*/) {
        return false;
    }
    virtual void onPointerDrag(CaCameraRenderView& /*view*/, const CaPointerEvent& /*event*/) {}
    virtual void onPointerRelease(CaCameraRenderView& /*view*/, const CaPointerEvent& /*event*/) {}
    virtual void onPointerCancel(CaCameraRenderView& /*view*/, const CaPointerEvent& /*event*/) {}
    virtual void update(uint32_t /*elapsedMs*/) {}
    virtual void addUsageHints(CaUsageHints& /*hints*/, uint32_t /*mode*/) {}
};
