#pragma once
// Steering a pan-tilt-zoom camera from the alignment tab: joystick deflections, steps, wheel turns and taps
// on the picture become Ibrel messages (head octet 0x80, server 6, big-endian fields, built by the device
// layer's builders) kept in one slot, sent from the tab's per-frame update at most once every 40 ms; a newer
// message replaces one not yet sent. Activation and deactivation send a stop at once.
//
// Thread: main thread only; the client sends asynchronously and the replies are ignored.

#include "sys/thread_checker.h"
#include "video/ibrel.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace voqplus {
class VoqClient;
}

class PtzControl {
public:
    static constexpr uint64_t kSendIntervalMs = 40;

    // What a tap needs of the picture: the camera's position (radians) and lens (vertical field of view in
    // radians, picture size) when the newest frame carries them, the published video input mode (-1 when no
    // settings are published) and the published orientation kind (2 inverted).
    struct TapView {
        bool hasPosition = false;
        float pan = 0;
        float tilt = 0;
        bool hasLens = false;
        float fieldOfView = 0;
        float width = 0;
        float height = 0;
        int32_t mode = -1;
        int32_t orientationKind = 0;
    };

    // Null detaches; nothing is sent without a client.
    void setClient(voqplus::VoqClient* client) { client_ = client; }

    // Joystick handlers: pad deflection (x right, y down), zoom bar (-1 top), step zones 1 to 6.
    void onPadMoved(float x, float y);
    void onZoomMoved(float v);
    void onStep(int zone);
    void onWheel(float delta);
    void onTap(float a, float b, const TapView& view);

    // Sends the pending message when more than 40 ms passed since the last send; true when it sent.
    bool update(uint64_t nowMs);
    // Empties the slot, then sends a stop at once and leaves it pending, so the next update repeats it.
    void activate();
    // Empties the slot and sends a stop at once.
    void deactivate();

    bool hasPending() const { return pendingRequest_ != 0; }
    const video::IbrelMessageBuffer& message() const { return buffer_; }

    // The joystick's response: sign(w) * (w^2 + 0.078) / 1.078, 0 for 0.
    static float speedCurve(float w);
    // Takes the camera's position (metadata flag 4) and lens (flag 2: the vertical field of view from the
    // lens's height and focal length) from a picture's metadata, with the picture's size; what the picture
    // does not carry stays unset.
    static void readFrame(const video::VideoFrame& frame, TapView& view);
    // The absolute position (pan in [0, 2π), tilt in [-π/2, π/2]) that centres the tapped point.
    static void tapTarget(float a, float b, const TapView& view, float& pan, float& tilt);

private:
    void sendNow();

    voqplus::VoqClient* client_ = nullptr;
    video::IbrelMessageBuffer buffer_;
    uint32_t pendingRequest_ = 0;
    uint64_t lastSend_ = 0;
    bool sentOnce_ = false;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
