// What a simulated camera tells a calibration tool about itself: lens objects (Ibrel server 4), the built-in
// orientation sensor read with the number 255, the analytics profiles with their presets and tracking
// settings, and the calibration blobs it keeps (globally and per analytics profile). Belongs to
// CameraOptions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace camsim {

struct AnalyticsProfileOption {
    uint16_t value = 0;
    uint16_t preset = 0; // PTZ preset number (1-based); 0: bound to none
    std::string name;    // at most 31 bytes travel
};

struct CalibrationOptions {
    // Lens objects of Ibrel server 4: the fields of view (objects 1258, 1259, units of 1e-4 rad). Unset
    // (lensObjects false): the camera answers these objects with an error, as one without a lens description
    // does. The lens angles (objects 1553 to 1555) are the commissioning motors' positions of the picture
    // set-up (ImageSetupOptions pan, tilt and roll).
    bool lensObjects = false;
    uint16_t fieldOfViewH = 0;
    uint16_t fieldOfViewV = 0;

    // The built-in orientation sensor (CONF_SENSOR_ORIENTATION with the number 255): its vector in
    // thousandths (tag 5) and two angles with tolerances (tags 2 and 3) as fractions of a full turn in 2^-32
    // units. Empty vector: the camera has no such sensor and answers with an error.
    std::vector<int32_t> deviceVector;
    uint32_t deviceAngles[2] = {};
    uint32_t deviceTolerances[2] = {};

    // CONF_VCA_INPUT_FORMAT.
    uint32_t vcaInputFormat[2] = {1, 0};
    std::vector<AnalyticsProfileOption> profiles;
    // Analytics parameter tags: 70 the tracking mode, 31 a list of octets (0x18 | flag among them).
    uint8_t trackingMode = 0;
    std::vector<uint8_t> tag31 = {0x10, 0x18};

    // Stored calibration blobs by slot: 0 global, 1 to 15 analytics profiles.
    std::map<int, std::vector<uint8_t>> blobs;
};

} // namespace camsim
