#pragma once
// The camera's per-frame metadata: a fixed-size record parsed from the tag-length-value message that the
// camera sends with its pictures (inside a user-data SEI of H.264 and H.265, or inside JPEG stills).
//
// Message: items of {tag u16, length u16, value}, big-endian, no padding. Tag 0x8900 holds a sub-view: a u16
// sub-view id and a nested item sequence. Tag 0xFF00 says the message lists every sub-view. The record is a
// plain value: copy it freely. Any thread, one at a time per record.
#include "sys/clock.h"

#include <cstddef>
#include <cstdint>

namespace video {

struct FrameMetadataHeader {
    // Bits of `flags`: which items the last message carried.
    enum : uint32_t {
        FlagTime = 1u << 0,
        Flag128 = 1u << 1,
        FlagPanTilt = 1u << 2,
        FlagOrientation = 1u << 3,
        Flag135 = 1u << 4,
        FlagRegion = 1u << 5,
        FlagLensTable = 1u << 6,
        Flag136 = 1u << 7,
        Flag138 = 1u << 8,
        Flag139 = 1u << 9,
        FlagCompleteSubViews = 1u << 10,
        ItemFlags = 0xFFu,
    };
    static constexpr uint32_t kMaxLensPairs = 32;

    // item 132
    uint32_t ntpSeconds = 0;
    uint32_t ntpFraction = 0;
    int32_t timeZoneOffset = 0; // seconds
    sys::Time64 localTime = 0;
    // item 128
    float values128[3] = {};
    uint32_t words128[2] = {};
    // item 129: radians; words129[0] is a signed time offset
    float pan = 0;
    float tilt = 0;
    uint32_t words129[2] = {};
    // item 130: three angles (radians) and three 16.16 values
    float angles130[3] = {};
    float fixed130[3] = {};
    // item 135
    double values135[3] = {};
    // item 133: region in units of 1/32768
    float region[4] = {};
    uint32_t words133[2] = {};
    // item 134: lens table
    float lensCentreX = 0;
    float lensCentreY = 0;
    float lensPairs[kMaxLensPairs][2] = {};
    uint32_t lensPairCount = 0;
    float lensMaxValue = 0;
    // item 136
    uint16_t values136[4] = {};

    uint32_t flags = 0;
};

struct FrameMetadata {
    static constexpr uint32_t kMaxSubViews = 16;
    static constexpr uint16_t kUnusedSubView = 255;
    static constexpr uint16_t kTagSubView = 0x8900;
    static constexpr uint16_t kTagCompleteSubViews = 0xFF00;

    struct SubView {
        uint16_t subviewID = kUnusedSubView;
        FrameMetadataHeader header;
    };

    FrameMetadataHeader header;
    SubView subViews[kMaxSubViews];
    uint32_t numSubViews = 0;
    uint8_t resetMarker = 1;

    // Zeroes everything (sub-view ids 255), then clear().
    static void init(FrameMetadata& record);
    // Clears the item flags and flag 10, drops the sub-views and sets the reset marker; values stay.
    static void clear(FrameMetadata& record);
    // False only for a malformed sub-view item; the record may then hold some of the message.
    [[nodiscard]] static bool parse(FrameMetadata& record, const uint8_t* bytes, size_t size);
    // Decodes the lens table of item 134 into `header`; false (header unchanged) when malformed or empty.
    [[nodiscard]] static bool parseLensTable(FrameMetadataHeader& header, const uint8_t* value,
                                             size_t length);
    // Whether the lens table describes a fisheye: its widest angle covers more than 150 degrees.
    [[nodiscard]] static bool isFisheye(const FrameMetadataHeader& header);
    // Copies every item (flag bits 0 to 7) that `source` carries into `destination`; the rest stays.
    static void mergeRecords(FrameMetadataHeader& destination, const FrameMetadataHeader& source);
    // Merges a frame's record into a stream's tracked record: newer items replace older ones. A frame with
    // the complete sub-view list (or the first one with sub-views) replaces the tracked list, each sub-view
    // at the index of its id; later frames merge into the sub-view of their id. Sub-views whose id does not
    // fit these rules are skipped.
    static void track(FrameMetadata& tracked, const FrameMetadata& frame);
};

} // namespace video
