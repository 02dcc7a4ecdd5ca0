#pragma once
// What the status banner shows for a camera's status: the colour, the icon and the lines of text, worked out
// from the status code by the banner's owner, so that the banner draws them and knows nothing of status
// codes.

#include "ui/graphics_types.h"

#include <cstdint>
#include <string>
#include <vector>

struct DeviceStatusValues {
    UIColor colour;
    std::u16string icon;
    std::u16string title;
    std::u16string description;
    // One line for each setting an incomplete configuration lacks.
    std::vector<std::u16string> missing;

    bool operator==(const DeviceStatusValues& other) const;
};

// The banner of a camera's status or detail code; `nameMismatch` when its mismatch is the camera name;
// `missingSettings` the settings an incomplete configuration lacks (DeviceStatusEvaluator::missingSettings).
DeviceStatusValues readDeviceStatus(std::uint32_t code, bool nameMismatch, std::uint32_t missingSettings);
