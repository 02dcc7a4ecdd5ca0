#pragma once
// What the configuration mismatch overlay asks of its owner: the values of the camera it shows, read anew at
// each refresh, and the two answers its buttons give. The overlay changes no camera or project itself.
//
// Main thread only.

#include "devicemanagement/configuration/config_mismatch_values.h"

#include <optional>

class IConfigMismatchDelegate {
public:
    virtual ~IConfigMismatchDelegate() = default;
    // The values of the camera the overlay shows; none without one (the overlay is then blank).
    virtual std::optional<ConfigMismatchValues> configMismatchValues() const = 0;
    // "Write to camera": the camera asked about is the one selected when the button is pressed.
    virtual void configMismatchWriteChosen() = 0;
    // "Import from camera": the project takes the selected camera's values.
    virtual void configMismatchImportChosen() = 0;
};
