// Forensic search in the simulated recording. The recording's analytics data holds one event a minute (an
// object crossing the picture, 2 s long, at second 30 of every minute); a search answers its number and then
// reports what it found in CONF_HD_REPLAY_FORENSIC_SEARCH_RESULT messages to the asking client: events in
// groups of four, each message with the position searched so far, the last one marked finished. Every first
// message also carries an entry of type 255, which clients drop. Not thread-safe; the camera state guards it.
#pragma once

#include "camsim/camera.h"
#include "device/device_messages.h"

#include <vector>

namespace camsim {

struct Outcome;

class ForensicSearch {
public:
    static constexpr uint32_t kEventSpacing = 60;
    static constexpr uint32_t kMaxEvents = 32;

    // The answer to a search setup (its u32 number) and the result messages that follow it.
    Outcome setup(const Bytes& payload);
    // A cancelled search; the camera only takes note of it.
    Outcome cancel(const Bytes& payload);
    int searchesStarted() const { return static_cast<int>(nextId_ - 1); }

private:
    std::vector<DeviceMessage> results(uint32_t id, uint32_t start, uint32_t end) const;

    uint32_t nextId_ = 1;
};

} // namespace camsim
