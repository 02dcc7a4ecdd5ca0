#pragma once
// What the configuration mismatch overlay shows of the selected camera, read from its record each time the
// overlay refreshes: the table's rows of the project's and the camera's values, and which of the overlay's
// buttons apply. The overlay draws these values and keeps no link to the record.

#include "fendra_fwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ConfigMismatchValues {
    // One row of the table: a device parameter (DP_*) with both sides as text, marked where they differ; an
    // empty row separates the groups.
    struct Row {
        std::uint32_t parameter = 0;
        std::u16string ours;
        std::u16string theirs;
        bool marked = false;
        bool empty = false;
    };
    // The rows are marked where the camera's configuration does not match the project's, by the list the
    // camera's status rests on (model::DeviceStatusEvaluator::mismatchedParameters); a MAC address row shows
    // only when the MAC addresses differ.
    std::vector<Row> rows;
    // "Write to camera" applies to a camera whose status asks for the write; the configuration lacks an
    // address or the 'service' password; something besides the passwords differs, so there is something to
    // import.
    bool writable = false;
    bool incomplete = false;
    bool importable = false;
    // A password of the project does not match the camera's (import cannot take it: the camera never tells
    // its passwords): the installer types the camera's password or writes the configuration.
    bool passwordsDiffer = false;
};

// Not const: the status is read through the record's delegate.
ConfigMismatchValues readConfigMismatch(model::DeviceData& device);
// The values of the controller's selected camera; none without one.
std::optional<ConfigMismatchValues>
readSelectedConfigMismatch(const ConfigureSingleDeviceController& controller);
