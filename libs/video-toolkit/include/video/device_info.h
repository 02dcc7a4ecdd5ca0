#pragma once
// What a camera reports about itself: its capability record, the device information record that the
// gathering, the network scan and the configuration reads fill, and the routines that read capability lists
// and version texts. Pure functions on caller records; any thread.

#include "sys/clock.h"
#include "utils/string.h"
#include "video/camera_calibration.h"

#include <cstdint>

namespace voqplus {
class VoqInputStream;
}

namespace video {

// Device kinds (capability tag 1, or the device type defaults).
inline constexpr uint32_t kDeviceKindUnknown = 0;
inline constexpr uint32_t kDeviceKindCamera = 1;
inline constexpr uint32_t kDeviceKindEncoder = 2;
inline constexpr uint32_t kDeviceKindPanoramic = 3;
inline constexpr uint32_t kDeviceKindRecorder = 4;

struct DeviceCapabilities {
    uint32_t kind = 0;
    uint16_t encoderWidth = 0;
    uint16_t encoderHeight = 0;
    uint16_t maxWidth = 0; // the largest picture the camera delivers; 0 and 0 = not given
    uint16_t maxHeight = 0;
    uint16_t trackCount = 0;
    uint16_t lineCount = 0;
    uint16_t capability7 = 0;
    uint16_t capability8 = 0;
    uint32_t capability20 = 2;
    uint32_t capability14 = 0;
    int32_t capability2 = 0;
    uint8_t hasCapability2 = 0;
    uint8_t hasCapability10 = 0;
    uint8_t hasCapability4 = 0;
    uint8_t hasCapability3 = 0;
    uint8_t lineHasCapability26 = 0;
    uint8_t capability9Bits[4] = {};
    uint8_t firmwareFeatureA = 0;
    uint8_t firmwareFeatureB = 1;
    uint8_t hasCapability36 = 0; // the camera still waits for its initial service password
    uint32_t capability44 = 0;
    uint8_t hasCapability47 = 0;
    uint8_t hasCapability57 = 0;
    uint8_t capability12Bits = 0;
    uint32_t firmwareFlags = 0;
    uint16_t capability25 = 0;
    uint16_t capability28 = 0;
    // Recording capability word (tag 45): bit 1 extended alarm event entries, bit 2 event time bounds.
    uint32_t recordingCapabilities = 0;
};

struct DeviceInfo {
    DeviceCapabilities capabilities;
    uint8_t mac[utils::kMacAddressSize] = {};
    uint32_t secure = 1;
    uint32_t firmwareVersion = 0; // major << 24 | minor << 16 | build
    uint8_t deviceType = 0;
    uint32_t wideAngleLens = 0; // 1: the lens covers more than 150 degrees
    uint32_t positionKind = 1;
    uint32_t positionOption = 0;
    // Kind 3: three floats; kind 2: tilt and roll as doubles, then the height as a double.
    uint8_t positionValues[24] = {};
    float surroundingValue = 0;
    uint32_t surroundingKind = 1;
    uint32_t surroundingOption = 0;
    uint32_t orientationKind = 1;
    uint32_t positionOption2 = 0;
    float orientationAngles[3] = {};
    // The lens and pose read from the camera's calibration blob.
    CameraCalibrationIntrinsics calibrationIntrinsics;
    CameraCalibrationPose calibrationPose;
    sys::Time64 bandwidthCheckTime = 0;
    uint32_t bandwidthCheckValue = 0;
};

// Firmware version word of major, minor and build.
constexpr uint32_t firmwareVersion(uint32_t major, uint32_t minor, uint32_t build) {
    return major << 24 | minor << 16 | build;
}

// Reads a CONF_DEVICE_CAPABILITIES answer: an entry count, then {tag u16, length u16, value} entries. False
// when fewer than 5 bytes are left or an entry runs past the end of the answer. `line` is the device's video
// line (tag 26 is per line).
[[nodiscard]] bool readDeviceCapabilities(voqplus::VoqInputStream& stream, DeviceCapabilities& capabilities,
                                          uint32_t line);
// Applies the defaults of a device type code; false for codes without them (252 sets kind 4 and still says
// false).
bool applyDeviceTypeDefaults(uint8_t deviceType, DeviceCapabilities& capabilities);
// Derives the firmware features and flags from the type code, the firmware version and the record's kind.
void applyFirmwareFeatures(uint8_t deviceType, uint32_t firmwareVersion, DeviceCapabilities& capabilities);
// Eight digits "bbxbMMmm" (build digits 0, 1 and 3; major 4-5; minor 6-7). False for shorter texts.
[[nodiscard]] bool parseFirmwareVersion(const char* text, uint32_t& version);
// Characters 4 and 5 as a hexadecimal byte. False when either is not a hexadecimal digit.
[[nodiscard]] bool parseDeviceTypeCode(const char* text, uint8_t& deviceType);
// The derived capability flags (bits 0 to 6).
uint32_t computeCapabilityFlags(const DeviceCapabilities& capabilities);

} // namespace video
