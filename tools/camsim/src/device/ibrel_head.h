// The camera's pan-tilt-zoom head as the Ibrel sub-protocol reaches it (payloads of CONF_IBREL_COMMAND
// writes): positions, motion commands (speeds move the head over time), position and orientation queries,
// 16 presets and the single-value objects that batched queries read.
// Not thread-safe; the camera state guards it with its own lock.
#pragma once

#include "camsim/camera.h"

#include <array>
#include <chrono>
#include <map>
#include <string>

namespace camsim {

struct Outcome;

class IbrelHead {
public:
    using Clock = std::chrono::steady_clock;

    // `orientation` is what the orientation query answers (1: the head's native orientation).
    explicit IbrelHead(uint16_t orientation = 1);

    // The answer to one Ibrel message from a client logged in at `level`.
    Outcome handle(Level level, const Bytes& message);

    struct Preset {
        bool defined = false;
        std::u16string name;
        uint16_t pan = 0;
        uint16_t tilt = 0;
        uint16_t zoom = 100;
        uint16_t control = 0;
    };
    const Preset& preset(size_t n) const { return presets_[n]; }
    // Stores preset `n` (0 to 15) as if the head had been there.
    void definePreset(size_t n, const std::u16string& name, const PtzPosition& at);

    // Where the head points at `now`: pan in hundredths of a degree (0 to 35999), tilt in hundredths of a
    // degree from straight down (0 to 18000), zoom in hundredths.
    PtzPosition position(Clock::time_point now);

private:
    // Carries a running movement forward to `now`.
    void settle(Clock::time_point now);
    Outcome motion(uint8_t member, const Bytes& value);
    Outcome shortQuery(const Bytes& message);
    Outcome presetQuery(uint16_t object, Bytes answer) const;
    Outcome presetCommand(Level level, uint16_t object, uint8_t member, const Bytes& value);
    Outcome command(Level level, uint16_t object, uint8_t member, const Bytes& value);
    Outcome batchQuery(uint16_t object, uint8_t member, const Bytes& value, Bytes answer);

    std::array<Preset, 16> presets_{};
    uint16_t pan_ = 0;
    uint16_t tilt_ = 9000;
    uint16_t zoom_ = 100;
    uint16_t orientation_;
    // A running movement: hundredths of a degree (zoom: hundredths) per second, and since when it counts.
    double panSpeed_ = 0;
    double tiltSpeed_ = 0;
    double zoomSpeed_ = 0;
    double panRest_ = 0;
    double tiltRest_ = 0;
    double zoomRest_ = 0;
    Clock::time_point movedAt_{};
    // Values of the objects a batched query reads (member 1) or sets and reads back (members 2 and 3).
    std::map<uint16_t, Bytes> values_;
};

} // namespace camsim
