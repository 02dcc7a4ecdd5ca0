// The camera's side of the picture set-up: application variants, sensor modes, scene modes, the orientation
// kind, the motorised lens with its autofocus region and the commissioning motors, as image-setup Ibrel
// messages (lead octet 0x81, servers 4 and 6) and configuration commands reach them.
// Not thread-safe; the camera state guards it with its own lock.
#pragma once

#include "camsim/camera.h"

#include <map>
#include <optional>

namespace camsim {

class ConfigStore;
struct Outcome;

class ImageSetupDevice {
public:
    explicit ImageSetupDevice(const ImageSetupOptions& options);

    // Puts the configuration commands' values of a new camera into the store.
    void seed(ConfigStore& store) const;
    // The answer to an Ibrel message of the picture set-up, or nothing for a message that is not one.
    std::optional<Outcome> handleIbrel(const Bytes& message);

    // One position axis of the lens or of the motors; `wide`: a signed 32-bit value on the wire.
    struct Axis {
        int32_t minimum = 0;
        int32_t maximum = 0;
        int32_t current = 0;
        int32_t target = 0;
        int readsLeft = 0;
        bool wide = false;
    };
    const Axis* axis(uint16_t object) const;
    uint16_t value(uint16_t object) const;

private:
    std::optional<Outcome> orientationKind(const Bytes& head, uint8_t member, const Bytes& value);
    std::optional<Outcome> sceneModes(const Bytes& head, uint16_t object, uint8_t member, const Bytes& value);
    std::optional<Outcome> axisMessage(Axis& a, Bytes head, uint8_t member, const Bytes& value);
    std::optional<Outcome> valueMessage(uint16_t object, Bytes head, uint8_t member, const Bytes& value);
    bool moving() const;
    void settleMotors(bool toTargets);

    const ImageSetupOptions options_;
    uint16_t sceneMode_;
    uint16_t orientationKind_;
    std::map<uint16_t, Axis> axes_;
    std::map<uint16_t, uint16_t> values_;
};

} // namespace camsim
