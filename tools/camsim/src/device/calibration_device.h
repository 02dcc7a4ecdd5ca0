// What the camera serves to a calibration tool: the fields of view and raw pan-tilt-zoom values over Ibrel,
// the built-in orientation sensor (number 255), the analytics profiles, input format and parameter tags, and
// the calibration blobs it keeps globally and per analytics profile (CONF_CAMERA_CALIBRATION, written with a
// header that names the slot; a header alone with 0x60 deletes a profile's blob).
// Not thread-safe; the camera state guards it with its own lock.
#pragma once

#include "camsim/camera.h"

#include <map>
#include <optional>

namespace camsim {

struct Outcome;

class CalibrationDevice {
public:
    explicit CalibrationDevice(const CalibrationOptions& options);

    // The answer to a read or write of the commands above; nothing for requests it does not serve.
    std::optional<Outcome> handle(uint32_t code, uint16_t numeric, const Bytes& payload);
    // The answer to an Ibrel message it serves (lens objects, raw head values); nothing otherwise.
    std::optional<Outcome> handleIbrel(const Bytes& message);

    std::optional<Bytes> blob(int slot) const;
    uint8_t trackingMode() const { return trackingMode_; }

private:
    std::optional<Outcome> calibrationRead(const Bytes& payload) const;
    Outcome calibrationWrite(const Bytes& payload);
    Outcome parameterTags(uint32_t code, const Bytes& payload);
    Bytes profileList() const;
    std::optional<Outcome> deviceOrientation() const;

    CalibrationOptions options_;
    std::map<int, Bytes> blobs_;
    uint8_t trackingMode_ = 0;
    // Raw values of the head's pan (274), tilt (275) and zoom (277) objects as last written.
    std::map<uint16_t, Bytes> headValues_;
};

} // namespace camsim
