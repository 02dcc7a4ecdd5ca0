// Capability lists, device type defaults, firmware versions and the features they unlock.

#include "video/device_info.h"

#include <voqplus/stream.h>

#include <gtest/gtest.h>

#include <vector>

namespace video {
namespace {

using Bytes = std::vector<uint8_t>;

struct Tlv {
    uint16_t tag;
    Bytes value;
};

Bytes capabilityList(const std::vector<Tlv>& entries, int extraCount = 0) {
    const uint32_t count = static_cast<uint32_t>(entries.size()) + static_cast<uint32_t>(extraCount);
    Bytes b{static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
            static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    for (const Tlv& e : entries) {
        b.insert(b.end(), {static_cast<uint8_t>(e.tag >> 8), static_cast<uint8_t>(e.tag),
                           static_cast<uint8_t>(e.value.size() >> 8), static_cast<uint8_t>(e.value.size())});
        b.insert(b.end(), e.value.begin(), e.value.end());
    }
    return b;
}

bool read(const Bytes& b, DeviceCapabilities& c, uint32_t line = 1) {
    voqplus::VoqInputStream stream(b.data(), b.size());
    return readDeviceCapabilities(stream, c, line);
}

TEST(DeviceCapabilities, ReadsEveryKnownTag) {
    DeviceCapabilities c;
    ASSERT_TRUE(read(capabilityList({{1, {2}},
                                     {2, {1}},
                                     {3, {1}},
                                     {5, {0, 4}},
                                     {6, {0, 2}},
                                     {9, {0x0A}},
                                     {14, {0}},
                                     {20, {0, 0, 0, 7}},
                                     {26, {9, 0, 1, 0, 3, 0, 0, 0, 1, 0, 1, 0, 3, 0, 0, 0}},
                                     {27, {0, 0, 0x0F, 0, 0, 0, 0x08, 0x70}},
                                     {36, {1}},
                                     {44, {0, 0, 1, 0}},
                                     {65, {0x08}},
                                     {99, {1, 2, 3}},
                                     {7, {1, 2, 3, 4, 5}}}),
                     c));
    EXPECT_EQ(c.kind, kDeviceKindCamera);
    EXPECT_EQ(c.capability2, 3);
    EXPECT_EQ(c.hasCapability2, 1);
    EXPECT_EQ(c.hasCapability3, 1);
    EXPECT_EQ(c.lineCount, 4);
    EXPECT_EQ(c.trackCount, 2);
    EXPECT_EQ(c.capability9Bits[1], 1);
    EXPECT_EQ(c.capability9Bits[3], 1);
    EXPECT_EQ(c.capability9Bits[0], 0);
    EXPECT_EQ(c.capability14, 2u);
    EXPECT_EQ(c.capability20, 7u);
    EXPECT_EQ(c.lineHasCapability26, 1) << "the second entry is for line 1";
    EXPECT_EQ(c.maxWidth, 3840);
    EXPECT_EQ(c.maxHeight, 2160);
    EXPECT_EQ(c.hasCapability36, 1);
    EXPECT_EQ(c.capability44, 256u);
    EXPECT_EQ(c.capability12Bits & 1, 1);
    EXPECT_EQ(c.capability7, 0) << "a value longer than 4 bytes counts as 0";
}

TEST(DeviceCapabilities, RefusesShortOrOverrunningLists) {
    const Bytes cases[] = {
        {0, 0, 0, 1},                   // fewer than 5 bytes
        capabilityList({{1, {2}}}, 1),  // count claims a missing entry
        {0, 0, 0, 1, 0, 1, 0, 9, 2},    // value runs past the end
        {0, 0, 0, 2, 0, 1, 0, 1, 2, 0}, // half an entry header
    };
    for (const Bytes& b : cases) {
        DeviceCapabilities c;
        EXPECT_FALSE(read(b, c)) << b.size();
    }
}

TEST(DeviceCapabilities, TypeDefaults) {
    struct Case {
        uint8_t type;
        bool result;
        uint32_t kind;
        uint16_t lines;
        uint16_t tracks;
    };
    const Case cases[] = {{21, true, 2, 4, 0},   {38, true, 2, 2, 0}, {39, true, 2, 4, 2},
                          {41, true, 1, 1, 0},   {55, true, 1, 1, 0}, {78, true, 3, 0, 2},
                          {252, false, 4, 0, 0}, {0, false, 0, 0, 0}, {52, false, 0, 0, 0},
                          {81, false, 0, 0, 0}};
    for (const Case& c : cases) {
        DeviceCapabilities caps;
        EXPECT_EQ(applyDeviceTypeDefaults(c.type, caps), c.result) << int(c.type);
        EXPECT_EQ(caps.kind, c.kind) << int(c.type);
        EXPECT_EQ(caps.lineCount, c.lines) << int(c.type);
        EXPECT_EQ(caps.trackCount, c.tracks) << int(c.type);
    }
}

TEST(DeviceCapabilities, FirmwareFeatures) {
    struct Case {
        uint8_t type;
        uint32_t kind;
        uint32_t version;
        uint32_t flags;
        uint8_t featureA;
        uint8_t featureB;
    };
    const Case cases[] = {
        {42, 1, 0x053C0013, 0x02, 1, 1}, {42, 1, 0x055D001A, 0x06, 1, 1}, {42, 1, 0x053C0012, 0x00, 1, 1},
        {42, 1, 0x05500049, 0x00, 1, 1}, {42, 1, 0x05460027, 0x02, 1, 1}, {38, 2, 0x06000000, 0x00, 1, 1},
        {0, 4, 0x030A0000, 0x02, 1, 1},  {0, 4, 0x030B0000, 0x06, 1, 1},  {0, 4, 0x03000000, 0x00, 0, 0},
        {0, 0, 0x06000000, 0x06, 0, 1},
    };
    for (const Case& c : cases) {
        DeviceCapabilities caps;
        caps.kind = c.kind;
        applyFirmwareFeatures(c.type, c.version, caps);
        EXPECT_EQ(caps.firmwareFlags, c.flags) << std::hex << c.version;
        EXPECT_EQ(caps.firmwareFeatureA, c.featureA) << std::hex << c.version;
        EXPECT_EQ(caps.firmwareFeatureB, c.featureB) << std::hex << c.version;
    }
}

TEST(DeviceCapabilities, VersionTextsAndFlags) {
    uint32_t v = 0;
    ASSERT_TRUE(parseFirmwareVersion("65000630", v));
    EXPECT_EQ(v, firmwareVersion(6, 30, 65));
    EXPECT_FALSE(parseFirmwareVersion("6500063", v));
    uint8_t t = 0;
    ASSERT_TRUE(parseDeviceTypeCode("F0002a8A", t));
    EXPECT_EQ(t, 0x2A);
    EXPECT_FALSE(parseDeviceTypeCode("F000G18A", t));
    EXPECT_FALSE(parseDeviceTypeCode("F00", t));

    DeviceCapabilities c;
    c.trackCount = 1;
    c.capability8 = 1;
    c.firmwareFeatureA = 1;
    EXPECT_EQ(computeCapabilityFlags(c), 0x02u | 0x04 | 0x08 | 0x20 | 0x40);
    DeviceCapabilities d;
    d.hasCapability2 = 1;
    d.capability14 = 1;
    d.hasCapability4 = 1;
    EXPECT_EQ(computeCapabilityFlags(d), 0x01u | 0x10);
}

} // namespace
} // namespace video
