#pragma once
// Steering a camera's picture: the pan-tilt-zoom controller (movement, 16 presets, object tracking) and the
// region-of-interest controller (up to 64 regions kept on the camera in step with the display). Both follow
// their session as session listeners; the video object forwards its PTZ and region operations to them.
//
// Threads: the PTZ operations, its update and the preset report on the main thread. The region controller's
// operations from any thread (its lock guards the regions); answers arrive on protocol library threads.
#include "video/session/stream_types.h"

#include <cstdint>

namespace video {

inline constexpr uint32_t kPtzPresetCount = 16;
inline constexpr uint32_t kPtzPresetNameUnits = 20;
inline constexpr uint32_t kMaxRegionsOfInterest = 64;

// Bits of the flags of moveToPosition.
inline constexpr uint32_t kPtzPositionKeepZoom = 0x2;
inline constexpr uint32_t kPtzPositionNoZoom = 0x4;

struct PtzPreset {
    char16_t name[kPtzPresetNameUnits + 1] = {};
    uint8_t stored = 0;
    float pan = 0;  // radians
    float tilt = 0; // radians
    float zoom = 0;
    uint32_t rawPan = 0;
    uint32_t rawTilt = 0;
    uint32_t rawZoom = 0;
};

// The preset report: once per preset (index, name, pan, tilt, stored) after a refresh, then once more with
// (0, null, 0, 0, 1) to mark the end.
using PtzPresetListener = void (*)(void* user, uint32_t index, const char16_t* name, float pan, float tilt,
                                   uint8_t stored);

class IPtzController : public IVideoSessionListener {
public:
    virtual ~IPtzController() = default;
    // Sends the message waiting since the last send, at most one every 41 ms (performance-counter ticks).
    virtual void update(uint64_t time) = 0;
    virtual bool getLastAbsolute(float& pan, float& tilt, float& zoom) = 0;
    // Angles in radians. flags: bit 0 and 1 passed on, kPtzPositionNoZoom sends zoom 0 (unchanged).
    virtual void moveToPosition(float pan, float tilt, float zoom, uint32_t flags, bool keepZoom,
                                bool flag2) = 0;
    virtual void setFloatParameter(float value) = 0;
    virtual void setIntParameter(uint32_t value) = 0;
    virtual void moveAbsolute(float pan, float tilt, float zoom, bool skipRepeat) = 0;
    // Speeds from -1 to 1; all zero stops.
    virtual void moveContinuous(float pan, float tilt, float zoom, bool skipRepeat) = 0;
    virtual void step(float pan, float tilt, float zoom) = 0;
    virtual void trackObject(uint32_t objectId) = 0;
    virtual void storePreset(uint32_t index) = 0;
    virtual void gotoPreset(uint32_t index) = 0;
    virtual void setPresetName(uint32_t index, const char16_t* name) = 0;
    virtual const char16_t* getPresetName(uint32_t index) = 0;
    virtual bool isPresetStored(uint32_t index) = 0;
    virtual uint32_t getPresetCount() = 0;
    virtual bool getPreset(uint32_t index, PtzPreset& out) = 0;
    virtual void clearPreset(uint32_t index) = 0;
    virtual void setListener(PtzPresetListener listener, void* user) = 0;
    // False while an earlier refresh is still running.
    virtual bool refreshPresets() = 0;
};

struct RegionOfInterest {
    float values[4] = {0, 0, -1.0f, -1.0f};
};

class IRegionOfInterestController : public IVideoSessionListener {
public:
    virtual ~IRegionOfInterestController() = default;
    virtual RegionOfInterest getRegion(uint32_t index) = 0;
    // False when the region cannot be sent now (no session or connection, no support, or a failed region
    // without clearFailure); the values are kept and sent once the connection allows.
    virtual bool setRegion(uint32_t index, const RegionOfInterest& region, bool clearFailure) = 0;
};

} // namespace video
