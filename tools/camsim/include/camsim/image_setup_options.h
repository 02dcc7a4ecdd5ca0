// What a simulated camera offers to the picture set-up screens: application variants, sensor modes with their
// rotations and mirroring, scene modes, the orientation kind, the sensor's mount angles, a motorised lens
// with region autofocus and commissioning motors. Belongs to CameraOptions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace camsim {

struct SensorModeOption {
    uint8_t formatId = 1;
    uint8_t flags = 0;       // bits 1 to 3: HDR
    uint8_t modeMask = 0x03; // bit n: video input mode n (rotation 0, 2, 4, 6; +1 mirrored) is allowed
    uint32_t width = 1920;
    uint32_t height = 1080;
    uint32_t frameRate = 30000; // thousandths of a frame per second
};

struct VariantOption {
    uint32_t id = 0;
    std::string name; // UTF-8, at most 59 bytes travel
};

struct LensAxisOption {
    int32_t minimum = 0;
    int32_t maximum = 4000;
    int32_t current = 0;
};

struct ImageSetupOptions {
    uint32_t variantId = 1;
    std::vector<VariantOption> variants = {{1, "Standard"}, {2, "Traffic"}};
    bool variantChangeKeepsSettings = false;

    std::vector<SensorModeOption> sensorModes = {
        {1, 0, 0xFF, 1920, 1080, 30000},
        {2, 0x02, 0x03, 3840, 2160, 25000},
    };
    uint8_t formatId = 1;
    uint8_t mode = 0; // rotation bits (mode AND 6) plus bit 0 mirrored

    // Names of the scene modes 1 to n; the current one by number.
    std::vector<std::u16string> sceneModes = {u"Standard", u"Vibrant", u"Low light"};
    uint16_t sceneMode = 1;

    // The lens feature block (Ibrel server 4, object 1312): byte 0 bit 4 region autofocus, byte 1 bit 0
    // focus motor, byte 3 bit 2 optical zoom (and commissioning pan/tilt/roll when byte 6 bit 0 is set),
    // byte 3 bit 3 a fixed IR-corrected lens.
    std::vector<uint8_t> lensFeatures = {0, 0, 0, 0, 0, 0, 0};

    // The orientation kind on the wire (Ibrel server 6, object 282): 0 normal, 1 inverted, 2 canted.
    uint16_t orientationKind = 0;

    // CONF_SENSOR_ORIENTATION angles as fractions of a full turn in 2^-32 units; empty: not reported.
    std::vector<uint32_t> sensorAngles; // α, β, γ

    // Lens positions (focus day and night, zoom) and commissioning motors (pan, tilt, roll).
    LensAxisOption dayFocus{0, 4000, 1200};
    LensAxisOption nightFocus{0, 4000, 1300};
    LensAxisOption zoom{0, 4000, 0};
    LensAxisOption pan{-5000, 5000, 0};
    LensAxisOption tilt{-5000, 5000, 0};
    LensAxisOption roll{-5000, 5000, 0};
    // The two motor flags (objects 0x0451 and 0x0452) as bits 0 and 1; bit 1 reverses pan and tilt.
    uint16_t motorFlags = 0;
    // How many position reads a move lasts before the axis reaches its target.
    int moveReads = 2;
    // The result with which a request for lens control (object 1184) is refused; 0 grants it.
    uint32_t lensControlRefusal = 0;
    // Whether the lens counts as IR-corrected (object 1197), and the result with which a change of it is
    // refused (0 takes it).
    bool irCorrected = false;
    uint32_t irCorrectedRefusal = 0;
};

} // namespace camsim
