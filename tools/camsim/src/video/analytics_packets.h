// The camera's analytics stream (RTP payload type 98) for the test pattern: with every picture one packet
// describing the moving box as an object (class 1) with its box, in a grid of the picture's pixels.
#pragma once

#include "camsim/camera.h"

#include <cstdint>

namespace camsim {

constexpr uint8_t kPayloadTypeAnalytics = 98;
constexpr uint32_t kAnalyticsBoxObjectId = 1;

struct AnalyticsBox {
    int left = 0;
    int top = 0;
    int size = 0;
};

// The tag stream of one picture: a frame header {u16 0, u16 width, u16 height} and the box's object.
Bytes analyticsPayload(int width, int height, const AnalyticsBox& box);
// One RTP packet carrying it, the picture's last (marker set).
Bytes analyticsPacket(const Bytes& payload, uint16_t sequence, uint32_t timestamp, uint32_t ssrc);

} // namespace camsim
