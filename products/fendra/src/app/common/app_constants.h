#pragma once

#include "ui/graphics_types.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Values the product's screens share, computed once at start-up and never changed: the application colours
// (from the toolkit's accent colours, three of them shaded), the Wi-Fi signal glyphs, the characters a file
// name built from a project name may not hold, and the report file extensions.

extern const UIColor appColorRed;
extern const UIColor appColorAmber;
extern const UIColor appColorGreen;
extern const UIColor appColorBlue;
extern const UIColor appColorSlate;
extern const UIColor appColorSlateDark;
extern const UIColor appColorSlateDarker;
extern const UIColor appColorGrey;
extern const UIColor appColorGreyLight;
extern const UIColor appColorWhite;

// Signal levels low, middle, high (icons 104, 105, 106).
extern const std::array<std::u16string, 3> wlanSignalIcons;

// '/', '\', ',', ''', ';', ':', '.', '<', '>', '*', '|', '?' in this order.
extern const std::vector<char16_t> invalidFileNameCharacters;
extern const std::u16string textFileExtension; // ".txt"
extern const std::u16string htmlFileExtension; // ".html"

// A file name made from a project name: every invalid character becomes '-'.
std::u16string makeFileNameFromProjectName(std::u16string_view name);

// A camera model's parameter record as the calibration's range test reads it: the model kind, five values
// and up to six distortion coefficients.
struct CameraModelParameterRecord {
    static constexpr int kMaxCoefficients = 6;
    std::int32_t kind = 0;
    double values[5] = {};
    std::int32_t coefficientCount = 0;
    double coefficients[kMaxCoefficients] = {};
};

// The bounds of a plausible camera model.
const CameraModelParameterRecord& cameraModelUpperLimits();
const CameraModelParameterRecord& cameraModelLowerLimits();
// Every comparison includes its bounds: the kind, the second to fourth values against the limits times
// `scale`, the fifth unscaled, and each coefficient against the limits of its index (the first value is not
// compared). A record with more coefficients than the limits have is out of range.
bool areCameraModelParamsWithinRange(const CameraModelParameterRecord& params, double scale);
