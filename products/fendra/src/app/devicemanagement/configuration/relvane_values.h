#pragma once
// What the Relvane page shows of a camera, read from its record by the page's owner each time the record
// changes: the page draws these values and keeps no link to the record.

#include "fendra_fwd.h"

#include <cstdint>
#include <optional>
#include <string>

struct RelvaneValues {
    enum class Connectivity { Idle, Trying, Available, Other };
    enum class Registration { Registered, Running, NotRegistered, Unknown, Other };

    // The camera shown, for its identity only (never dereferenced): group changes animate while it stays.
    const void* camera = nullptr;
    // The operation mode of the camera's portal link (RelvaneDataView::kModeOff, kModeOn, or contact on
    // boot).
    std::uint32_t mode = 0;
    Connectivity connectivity = Connectivity::Other;
    Registration registration = Registration::Other;
    // The result code of the latest registration (getRelvaneResultText), 0 for none.
    std::uint32_t result = 0;
    // The portal account the camera is registered with, and when, in seconds since 2000-01-01 (0: unknown).
    std::u16string account;
    std::uint32_t time = 0;
};

// The values of a camera; none without one.
std::optional<RelvaneValues> readRelvaneValues(const model::DeviceData* device);
