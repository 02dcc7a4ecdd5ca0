#include "video/device_info.h"

#include "utils/byte_order.h"
#include "utils/string.h"

#include <voqplus/stream.h>

#include <algorithm>
#include <cstring>

namespace video {

namespace {

// A numeric value of 1 to 4 big-endian bytes; longer values count as 0.
uint32_t numericValue(const uint8_t* value, uint16_t length) {
    if (length > 4) {
        return 0;
    }
    uint32_t v = 0;
    for (uint16_t i = 0; i < length; ++i) {
        v = v << 8 | value[i];
    }
    return v;
}

uint8_t firstOctetSet(const uint8_t* value, uint16_t length) {
    return length > 0 && value[0] != 0 ? 1 : 0;
}

uint8_t lineEntryMatches(const uint8_t* value, uint16_t length, uint32_t line) {
    for (uint16_t at = 0; at + 8 <= length; at += 8) {
        if (value[at] == static_cast<uint8_t>(line) && value[at + 2] == 1 && value[at + 4] == 3) {
            return 1;
        }
    }
    return 0;
}

uint32_t kindOfTag(uint32_t value) {
    switch (value) {
    case 1:
        return kDeviceKindEncoder;
    case 2:
        return kDeviceKindCamera;
    case 3:
        return kDeviceKindPanoramic;
    case 4:
        return kDeviceKindRecorder;
    default:
        return kDeviceKindUnknown;
    }
}

void applyTag(uint16_t tag, const uint8_t* value, uint16_t length, uint32_t line, DeviceCapabilities& c) {
    const uint32_t n = numericValue(value, length);
    switch (tag) {
    case 1:
        c.kind = kindOfTag(n);
        break;
    case 2:
        c.capability2 = n == 1 ? 3 : n == 2 ? 2 : 0;
        c.hasCapability2 = n != 0 ? 1 : 0;
        break;
    case 3:
        c.hasCapability3 = firstOctetSet(value, length);
        break;
    case 4:
        c.hasCapability4 = firstOctetSet(value, length);
        break;
    case 5:
        c.lineCount = static_cast<uint16_t>(n);
        break;
    case 6:
        c.trackCount = static_cast<uint16_t>(n);
        break;
    case 7:
        c.capability7 = static_cast<uint16_t>(n);
        break;
    case 8:
        c.capability8 = static_cast<uint16_t>(n);
        break;
    case 9:
        for (int bit = 0; bit < 4; ++bit) {
            c.capability9Bits[bit] = (n >> bit) & 1;
        }
        break;
    case 10:
        c.hasCapability10 = firstOctetSet(value, length);
        break;
    case 12:
        c.capability12Bits = static_cast<uint8_t>((c.capability12Bits & ~1) | firstOctetSet(value, length));
        break;
    case 14:
        c.capability14 = firstOctetSet(value, length) != 0 ? 1 : 2;
        break;
    case 20:
        c.capability20 = n;
        break;
    case 25:
        c.capability25 = static_cast<uint16_t>(n);
        break;
    case 26:
        c.lineHasCapability26 = lineEntryMatches(value, length, line);
        break;
    case 27:
        if (length >= 8) {
            c.maxWidth = utils::loadBe16(value + 2);
            c.maxHeight = utils::loadBe16(value + 6);
        }
        break;
    case 28:
        c.capability28 = static_cast<uint16_t>(n);
        break;
    case 36:
        c.hasCapability36 = firstOctetSet(value, length);
        break;
    case 44:
        c.capability44 = n;
        break;
    case 45:
        c.recordingCapabilities = n;
        break;
    case 47:
        c.hasCapability47 = firstOctetSet(value, length);
        break;
    case 57:
        c.hasCapability57 = firstOctetSet(value, length);
        break;
    case 65:
        if ((n & 0x08) != 0) {
            c.capability12Bits |= 1;
        }
        break;
    default:
        break;
    }
}

void setCameraDefaults(DeviceCapabilities& c, uint16_t lineCount, uint32_t kind) {
    c.lineCount = lineCount;
    c.capability7 = 1;
    c.capability8 = 1;
    c.kind = kind;
    c.capability9Bits[0] = 1;
    c.capability9Bits[1] = 1;
}

int digit(const char* s, int i) {
    return s[i] - '0';
}

} // namespace

bool readDeviceCapabilities(voqplus::VoqInputStream& stream, DeviceCapabilities& capabilities,
                            uint32_t line) {
    if (stream.remaining() < 5) {
        return false;
    }
    uint32_t count = 0;
    stream.readULong(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t tag = 0;
        uint16_t length = 0;
        if (!stream.readUShort(tag) || !stream.readUShort(length) || stream.remaining() < length) {
            return false;
        }
        applyTag(tag, stream.current(), length, line, capabilities);
        stream.skip(length);
    }
    return true;
}

bool applyDeviceTypeDefaults(uint8_t t, DeviceCapabilities& c) {
    switch (t) {
    case 21:
        setCameraDefaults(c, 4, kDeviceKindEncoder);
        return true;
    case 38:
        setCameraDefaults(c, 2, kDeviceKindEncoder);
        return true;
    case 30:
    case 37:
    case 40:
        setCameraDefaults(c, 1, kDeviceKindEncoder);
        return true;
    case 39:
        setCameraDefaults(c, 4, kDeviceKindEncoder);
        c.hasCapability3 = 1;
        c.trackCount = 2;
        return true;
    case 41:
    case 46:
    case 65:
    case 69:
    case 74:
    case 76:
        setCameraDefaults(c, 1, kDeviceKindCamera);
        c.hasCapability2 = 1;
        return true;
    case 79:
    case 80:
        setCameraDefaults(c, 1, kDeviceKindCamera);
        c.hasCapability3 = 1;
        return true;
    case 26:
    case 31:
    case 32:
    case 33:
    case 35:
    case 36:
    case 42:
    case 43:
    case 44:
    case 45:
    case 47:
    case 48:
    case 50:
    case 66:
    case 67:
    case 70:
    case 71:
    case 72:
    case 75:
        setCameraDefaults(c, 1, kDeviceKindCamera);
        return true;
    case 78:
        c.kind = kDeviceKindPanoramic;
        c.trackCount = 2;
        c.hasCapability3 = 1;
        return true;
    case 252:
        c.kind = kDeviceKindRecorder;
        return false;
    default:
        if (t >= 53 && t <= 64) {
            setCameraDefaults(c, 1, kDeviceKindCamera);
            return true;
        }
        return false;
    }
}

void applyFirmwareFeatures(uint8_t t, uint32_t v, DeviceCapabilities& c) {
    const uint32_t k = c.kind;
    const bool cameraRange = (v - 0x053C0013u <= 0xA0014u || v >= 0x055D001Au) && t != 38 && t != 39;
    const bool recorder = k == kDeviceKindRecorder;
    if (cameraRange || (recorder && v >= 0x030A0000u)) {
        c.firmwareFlags |= 0x02;
        if (v > 0x05500048u || (recorder && v >= 0x030B0000u)) {
            c.firmwareFlags |= 0x04;
        }
    }
    if (k >= kDeviceKindCamera && k <= kDeviceKindPanoramic) {
        c.firmwareFeatureA = 1;
    } else {
        c.firmwareFeatureA = recorder && v >= 0x03010000u ? 1 : 0;
    }
    c.firmwareFeatureB = recorder && v < 0x03010000u ? 0 : 1;
}

bool parseFirmwareVersion(const char* s, uint32_t& version) {
    if (s == nullptr || std::strlen(s) < 8) {
        return false;
    }
    const uint32_t major = static_cast<uint32_t>(10 * digit(s, 4) + digit(s, 5)) & 0xFF;
    const uint32_t minor = static_cast<uint32_t>(10 * digit(s, 6) + digit(s, 7)) & 0xFF;
    const uint32_t build = static_cast<uint32_t>(100 * digit(s, 3) + 10 * digit(s, 0) + digit(s, 1)) & 0xFFFF;
    version = major << 24 | minor << 16 | build;
    return true;
}

bool parseDeviceTypeCode(const char* s, uint8_t& deviceType) {
    if (s == nullptr || std::strlen(s) < 6) {
        return false;
    }
    const int high = utils::hexDigitValue(s[4]);
    const int low = utils::hexDigitValue(s[5]);
    if (high < 0 || low < 0) {
        return false;
    }
    deviceType = static_cast<uint8_t>(high << 4 | low);
    return true;
}

uint32_t computeCapabilityFlags(const DeviceCapabilities& c) {
    uint32_t flags = 0;
    if ((c.hasCapability2 != 0 && c.capability14 < 2) || c.lineHasCapability26 != 0) {
        flags |= 0x01;
    }
    if (c.hasCapability3 != 0 || c.trackCount != 0) {
        flags |= 0x02;
    }
    if (c.trackCount != 0) {
        flags |= 0x04;
        if (c.lineCount == 0) {
            flags |= 0x08;
        }
    }
    if (c.hasCapability4 != 0) {
        flags |= 0x10;
    }
    if (c.capability8 != 0 || c.capability9Bits[1] != 0 || c.capability9Bits[3] != 0) {
        flags |= 0x20;
    }
    if (c.firmwareFeatureA != 0) {
        flags |= 0x40;
    }
    return flags;
}

} // namespace video
