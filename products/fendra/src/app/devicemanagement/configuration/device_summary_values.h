#pragma once
// What the camera summary shows of a camera, read from its record once by the summary's owner: the summary
// draws these values and keeps no link to the record.

#include "fendra_fwd.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the summary's seal row says: no row, the seal was created, or it is broken since its time.
enum class SummarySeal : std::uint8_t { None, Created, Broken };

struct DeviceSummaryValues {
    // The seal row and the seal record's time in seconds since 2000-01-01.
    SummarySeal seal = SummarySeal::None;
    std::uint32_t sealSeconds = 0;
    // The camera is in the list of completed cameras; its WLAN is on.
    bool finished = false;
    bool wlanActive = false;
    // The stored identification; no value where the project holds none.
    std::optional<std::u16string> name;
    std::optional<std::array<std::uint8_t, 6>> mac;
    std::u16string comment;
    std::u16string serialNumber;
    // The stored network: DHCP, or each address that is set.
    bool dhcp = false;
    std::optional<std::uint32_t> ipAddress;
    std::optional<std::uint32_t> subnetMask;
    std::optional<std::uint32_t> gateway;
    // The capture time (90 kHz clock) of the stored picture of each video line that has one, and whether the
    // camera has more than one line.
    struct SnapshotTime {
        std::uint32_t line;
        std::uint64_t time;
    };
    std::vector<SnapshotTime> snapshotTimes;
    bool severalLines = false;

    // The capture time of a line's picture; false when it has none.
    bool snapshotTime(std::int32_t line, std::uint64_t& time) const;
};

DeviceSummaryValues readDeviceSummary(const model::DeviceData& device);
