#include "video/deencap/frame_metadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace video {
namespace {

using Bytes = std::vector<uint8_t>;

void item(Bytes& out, uint16_t tag, const Bytes& value) {
    out.insert(out.end(),
               {uint8_t(tag >> 8), uint8_t(tag), uint8_t(value.size() >> 8), uint8_t(value.size())});
    out.insert(out.end(), value.begin(), value.end());
}

bool parse(FrameMetadata& record, const Bytes& message) {
    return FrameMetadata::parse(record, message.data(), message.size());
}

TEST(FrameMetadata, ItemsAndTheirMinimumLengths) {
    FrameMetadata record;
    FrameMetadata::init(record);
    EXPECT_TRUE(parse(record, {}));
    EXPECT_EQ(record.header.flags, 0u);
    EXPECT_EQ(record.numSubViews, 0u);

    Bytes message;
    item(message, 129, {0x00, 0x00, 0x23, 0x28});             // a = 0, b = 9000
    item(message, 132, {0xE0, 0, 0, 0, 0x80, 0, 0, 0, 0xFC}); // time-zone byte -4
    item(message, 128, {0, 1, 0, 2, 0, 3});
    ASSERT_TRUE(parse(record, message));
    EXPECT_EQ(record.header.flags, FrameMetadataHeader::FlagPanTilt | FrameMetadataHeader::FlagTime |
                                       FrameMetadataHeader::Flag128);
    EXPECT_FLOAT_EQ(record.header.pan, 0.0f);
    EXPECT_NEAR(record.header.tilt, -M_PI / 2, 1e-4);
    EXPECT_EQ(record.header.timeZoneOffset, -3600);
    const uint64_t ntp = (uint64_t(0xE0000000u) << 32) | 0x80000000u;
    EXPECT_EQ(record.header.localTime, sys::ntpToTime64(ntp) - 324000000ull);

    // Item 128 of 4 bytes: the flag goes, the values stay. Pan a = 9000 gives about 3 pi / 2.
    Bytes shorter;
    item(shorter, 128, {0, 9, 0, 9});
    item(shorter, 129, {0x23, 0x28, 0, 0});
    ASSERT_TRUE(parse(record, shorter));
    EXPECT_EQ(record.header.flags & FrameMetadataHeader::Flag128, 0u);
    EXPECT_FLOAT_EQ(record.header.values128[2], 3.0f);
    EXPECT_NEAR(record.header.pan, 3 * M_PI / 2, 1e-4);

    // An item that runs past the end ends parsing; what came before stays.
    Bytes cut;
    item(cut, 136, {0, 1, 0, 2, 0, 3, 0, 4});
    cut.insert(cut.end(), {0, 133, 0, 40, 1, 2});
    ASSERT_TRUE(parse(record, cut));
    EXPECT_EQ(record.header.flags, FrameMetadataHeader::Flag136);
    EXPECT_EQ(record.header.values136[3], 4);
}

TEST(FrameMetadata, SubViews) {
    FrameMetadata record;
    FrameMetadata::init(record);
    Bytes bad;
    item(bad, FrameMetadata::kTagSubView, {0, 1, 0, 0, 0, 0});
    EXPECT_FALSE(parse(record, bad)); // length 6

    Bytes message;
    for (uint16_t id = 0; id < 17; ++id) {
        Bytes value = {uint8_t(id >> 8), uint8_t(id)};
        item(value, 136, {0, uint8_t(id), 0, 0, 0, 0, 0, 0});
        item(message, FrameMetadata::kTagSubView, value);
    }
    item(message, FrameMetadata::kTagCompleteSubViews, {});
    ASSERT_TRUE(parse(record, message));
    EXPECT_EQ(record.numSubViews, 16u); // the 17th is skipped
    EXPECT_EQ(record.subViews[15].subviewID, 15);
    EXPECT_EQ(record.subViews[15].header.values136[0], 15);
    EXPECT_NE(record.header.flags & FrameMetadataHeader::FlagCompleteSubViews, 0u);
}

TEST(FrameMetadata, TrackedMergeKeepsTheNewestOfEachItem) {
    FrameMetadata tracked;
    FrameMetadata::init(tracked);
    FrameMetadata frame;
    FrameMetadata::init(frame);
    Bytes first;
    item(first, 136, {0, 1, 0, 0, 0, 0, 0, 0});
    item(first, 129, {0, 0, 0, 0});
    ASSERT_TRUE(parse(frame, first));
    FrameMetadata::track(tracked, frame);
    Bytes second;
    item(second, 136, {0, 2, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(parse(frame, second));
    FrameMetadata::track(tracked, frame);
    EXPECT_EQ(tracked.header.flags, FrameMetadataHeader::Flag136 | FrameMetadataHeader::FlagPanTilt);
    EXPECT_EQ(tracked.header.values136[0], 2);
    EXPECT_EQ(tracked.resetMarker, 0);
    FrameMetadata::clear(tracked);
    EXPECT_EQ(tracked.header.flags, 0u);
    EXPECT_EQ(tracked.header.values136[0], 2); // values survive a clear
}

TEST(FrameMetadata, LensTable) {
    FrameMetadataHeader header;
    EXPECT_FALSE(FrameMetadata::parseLensTable(header, Bytes(8, 0).data(), 8));
    // Two pairs, scale 256: x = 256 r 2^-24, y = v 2^-16; the first x is not 0, so (0, 0) goes in front.
    const Bytes value = {0,    2,    1,    0,    0x01, 0x00, 0x80, 0x00, 0x02, 0x00,
                         0x40, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40, 0x00};
    ASSERT_TRUE(FrameMetadata::parseLensTable(header, value.data(), value.size()));
    EXPECT_EQ(header.lensPairCount, 3u);
    EXPECT_FLOAT_EQ(header.lensPairs[1][0], 256.0f * 256 / 16777216);
    EXPECT_FLOAT_EQ(header.lensPairs[1][1], 0.5f);
    EXPECT_FLOAT_EQ(header.lensMaxValue, 0.5f);
    EXPECT_FLOAT_EQ(header.lensCentreX, 0.5f); // 32768 / 32768 - 0.5
    EXPECT_FLOAT_EQ(header.lensCentreY, 0.0f);
    const Bytes tooFew = {0, 5, 1, 0, 0, 1, 0, 1, 0, 1};
    EXPECT_FALSE(FrameMetadata::parseLensTable(header, tooFew.data(), tooFew.size()));
}

TEST(FrameMetadata, LensTableLimitsAndFisheyeAngle) {
    // 40 pairs on the wire: the first 31 are read, and the zero pair put in front makes 32.
    Bytes value = {0, 40, 0, 1};
    for (uint16_t i = 1; i <= 40; ++i) {
        value.insert(value.end(), {uint8_t(i >> 8), uint8_t(i), 0, uint8_t(i)});
    }
    FrameMetadataHeader header;
    ASSERT_TRUE(FrameMetadata::parseLensTable(header, value.data(), value.size()));
    EXPECT_EQ(header.lensPairCount, 32u);
    EXPECT_FLOAT_EQ(header.lensPairs[31][0], 31.0f * 0x1p-24f);
    // A first angle of 0 gets no extra pair.
    const Bytes zeroFirst = {0, 2, 0, 1, 0, 0, 0, 1, 0, 9, 0, 2};
    ASSERT_TRUE(FrameMetadata::parseLensTable(header, zeroFirst.data(), zeroFirst.size()));
    EXPECT_EQ(header.lensPairCount, 2u);

    struct Case {
        uint32_t count;
        float lastAngle;
        bool fisheye;
    };
    const float degree = 3.14159265358979f / 180.0f;
    const Case cases[] = {
        {0, 0.0f, false},                                                 // no table
        {3, 75.0f * degree, false},                                       // exactly 150 degrees across
        {3, 76.0f * degree, true},                                        // one degree more
        {32, 100.0f * degree, true},                                      // a full table
        {FrameMetadataHeader::kMaxLensPairs + 1, 100.0f * degree, false}, // a count the table cannot hold
    };
    for (const Case& c : cases) {
        FrameMetadataHeader lens;
        lens.lensPairCount = c.count;
        if (c.count > 0 && c.count <= FrameMetadataHeader::kMaxLensPairs) {
            lens.lensPairs[c.count - 1][0] = c.lastAngle;
        }
        EXPECT_EQ(FrameMetadata::isFisheye(lens), c.fisheye) << c.count << " " << c.lastAngle;
    }
}

TEST(FrameMetadata, TrackedSubViewsFollowTheirIds) {
    auto subViewMessage = [](std::initializer_list<uint16_t> ids, bool complete, uint8_t marker) {
        Bytes message;
        for (uint16_t id : ids) {
            Bytes value = {uint8_t(id >> 8), uint8_t(id)};
            item(value, 136, {0, marker, 0, uint8_t(id), 0, 0, 0, 0});
            item(message, FrameMetadata::kTagSubView, value);
        }
        if (complete) {
            item(message, FrameMetadata::kTagCompleteSubViews, {});
        }
        return message;
    };
    FrameMetadata tracked;
    FrameMetadata::init(tracked);
    FrameMetadata frame;
    FrameMetadata::init(frame);

    // A complete list in reverse order lands at the indexes of the ids; an id beyond the list is skipped.
    ASSERT_TRUE(parse(frame, subViewMessage({1, 0, 7}, true, 1)));
    FrameMetadata::track(tracked, frame);
    EXPECT_EQ(tracked.numSubViews, 3u);
    EXPECT_EQ(tracked.subViews[0].subviewID, 0);
    EXPECT_EQ(tracked.subViews[1].subviewID, 1);
    EXPECT_EQ(tracked.subViews[1].header.values136[1], 1);
    EXPECT_EQ(tracked.subViews[2].subviewID, FrameMetadata::kUnusedSubView);
    for (const FrameMetadata::SubView& view : tracked.subViews) {
        EXPECT_NE(view.subviewID, 7);
    }

    // A partial frame merges into the sub-view of its id; ids beyond the tracked count or naming a slot
    // that no complete list filled change nothing.
    ASSERT_TRUE(parse(frame, subViewMessage({1, 2, 9}, false, 5)));
    FrameMetadata::track(tracked, frame);
    EXPECT_EQ(tracked.numSubViews, 3u);
    EXPECT_EQ(tracked.subViews[1].header.values136[0], 5);
    EXPECT_EQ(tracked.subViews[0].header.values136[0], 1);
    EXPECT_EQ(tracked.subViews[2].subviewID, FrameMetadata::kUnusedSubView);
    EXPECT_EQ(tracked.subViews[2].header.flags, 0u);
}

} // namespace
} // namespace video
