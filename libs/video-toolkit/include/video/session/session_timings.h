#pragma once
// How long a video session waits before it reconnects, between keep-alives and for a camera's answers.
// The defaults are the product's; tests that drive faults pass shorter ones.
#include <cstdint>

namespace video {

struct VideoSessionTimings {
    uint32_t reconnectDelayMs = 5000;       // after a lost connection, a timeout or no free transcoder
    uint32_t quickReconnectDelayMs = 1000;  // after the user asks for a reconnect
    uint32_t keepAliveMs = 5000;            // between keep-alives on a connected stream
    uint32_t directAnswerTimeoutMs = 10000; // a connect answer over the local network (access mode 0)
    uint32_t remoteAnswerTimeoutMs = 30000; // a connect answer over a remote path (access mode 1)
    uint32_t streamTimeoutMs = 10000;       // a live stream without media counts as timed out
};

} // namespace video
