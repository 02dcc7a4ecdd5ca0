#pragma once

#include "sys/uuid.h"

#include <cstdint>
#include <vector>

namespace project {

// The most video lines a stored camera may have: the project's files are visited line by line on every save
// and every removal of a camera.
inline constexpr std::int32_t kMaxVideoLines = 256;

// One snapshot of a video line: the line (-1 in a new entry), a reserved word and the time of the snapshot
// in 90 kHz ticks since 2000-01-01. Stored as 16 raw bytes.
struct SnapshotTime {
    std::int32_t line = -1;
    std::int32_t reserved = 0;
    std::int64_t time = 0;
};
static_assert(sizeof(SnapshotTime) == 16);

// The saved record of one camera. The device model keeps its working copy in its own types and hands
// this record to the project's store to save it. Texts are NUL-terminated; the passwords, the login
// password, the WLAN passphrase and the cloud-portal account are private and stored encrypted.
struct Device {
    sys::uuid_t id{};
    sys::uuid_t projectId{};
    char16_t name[256]{};
    char16_t serialNumber[19]{};
    char16_t ctn[33]{};
    char16_t productName[64]{};
    char16_t comment[256]{};
    std::uint8_t macAddress[6]{};
    std::uint32_t firmwareVersion = 0;
    std::uint8_t dhcp = 0;
    std::uint32_t ipAddress = 0;
    std::uint32_t subnetMask = 0;
    std::uint32_t gateway = 0;
    std::uint32_t dnsServer = 0;
    char servicePassword[44]{};
    char userPassword[44]{};
    char livePassword[44]{};
    std::uint8_t servicePasswordSet = 0;
    std::uint8_t userPasswordSet = 0;
    std::uint8_t livePasswordSet = 0;
    char16_t timeServerUrl[128]{};
    std::uint8_t timeServerMode = 0;
    char loginPassword[44]{};
    char wlanPassphrase[44]{};
    // 0 to kMaxVideoLines.
    std::int32_t videoLineCount = 0;
    std::uint32_t subtype = 0;
    std::vector<SnapshotTime> snapshotTimes;
    std::int32_t commissioningState = 0;
    std::uint32_t sealValue1 = 0;
    std::uint32_t sealTime = 0;
    std::uint32_t sealValue2 = 0;
    std::uint8_t sealState = 0;
    std::uint32_t finishTime = 0;
    std::uint32_t finishValue = 0;
    std::uint8_t relvaneConnectivity = 255;
    std::uint8_t relvaneRegistrationState = 255;
    char16_t relvaneAccount[128]{};
    std::uint32_t relvaneRegistrationTime = 0;
    std::uint32_t relvaneValue = 0;
    std::uint32_t wifiPresent = 0;
    std::uint32_t wifiMode = 0;
    std::uint8_t takeSettingsFromCamera = 0;
    std::uint8_t configurationPending = 0;
    // Not stored in files; the device model reads it.
    std::uint8_t state = 0;
};

// Empties an entry for reuse: every text, the addresses and passwords with their verified flags, the lens
// flag, the conclusion and Relvane times and the snapshot times; the Relvane states become 255 (unknown).
// The id and the other fields are the caller's to set. A copy of an entry (the copy constructor) has its
// own snapshot-time list.
void initDeviceEntry(Device& entry);

} // namespace project
