#include "video/deencap/frame_metadata.h"

#include "sys/clock.h"
#include "utils/byte_order.h"

#include <cmath>

namespace video {
namespace {

constexpr size_t kItemHeaderSize = 4; // tag u16, length u16
constexpr size_t kSubViewIdSize = 2;
constexpr size_t kMinSubViewLength = 7;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMetadataPi = 3.141592653589793;

// Sets or clears `bit` by whether the value is long enough; true when it is.
bool present(FrameMetadataHeader& h, uint32_t bit, size_t length, size_t minimum) {
    if (length < minimum) {
        h.flags &= ~bit;
        return false;
    }
    h.flags |= bit;
    return true;
}

void decodePanTilt(FrameMetadataHeader& h, const uint8_t* v, size_t n) {
    if (!present(h, FrameMetadataHeader::FlagPanTilt, n, 4)) {
        return;
    }
    const float a = static_cast<float>(utils::loadBe16(v)) * 0.00017453292f;
    const float b = static_cast<float>(utils::loadBe16(v + 2)) * 0.00017453292f;
    h.pan = static_cast<float>(std::fmod(kTwoPi - a, kTwoPi));
    double tilt = std::fmod(kTwoPi - b, kTwoPi);
    if (tilt >= kMetadataPi) {
        tilt -= kTwoPi;
    }
    h.tilt = static_cast<float>(tilt);
    if (n >= 12) {
        h.words129[0] = utils::loadBe32(v + 4);
        h.words129[1] = utils::loadBe32(v + 8);
    }
}

void decodeTime(FrameMetadataHeader& h, const uint8_t* v, size_t n) {
    if (!present(h, FrameMetadataHeader::FlagTime, n, 9)) {
        return;
    }
    h.ntpSeconds = utils::loadBe32(v);
    h.ntpFraction = utils::loadBe32(v + 4);
    h.timeZoneOffset = static_cast<int8_t>(v[8]) * 900;
    const uint64_t ntp = (uint64_t(h.ntpSeconds) << 32) | h.ntpFraction;
    h.localTime = sys::ntpToTime64(ntp) +
                  static_cast<int64_t>(h.timeZoneOffset) * static_cast<int64_t>(sys::kTime64Rate);
}

void decodeItem(FrameMetadataHeader& h, uint16_t tag, const uint8_t* v, size_t n) {
    switch (tag) {
    case 128:
        if (present(h, FrameMetadataHeader::Flag128, n, 6)) {
            for (int i = 0; i < 3; ++i) {
                h.values128[i] = static_cast<float>(utils::loadBe16(v + 2 * i));
            }
            if (n >= 14) {
                h.words128[0] = utils::loadBe32(v + 6);
                h.words128[1] = utils::loadBe32(v + 10);
            }
        }
        break;
    case 129:
        decodePanTilt(h, v, n);
        break;
    case 130:
        if (present(h, FrameMetadataHeader::FlagOrientation, n, 20)) {
            for (int i = 0; i < 3; ++i) {
                h.angles130[i] = static_cast<float>(utils::loadBe16(v + 2 * i) * 9.58738e-5);
                h.fixed130[i] =
                    static_cast<float>(static_cast<int32_t>(utils::loadBe32(v + 8 + 4 * i)) / 65536.0);
            }
        }
        break;
    case 132:
        decodeTime(h, v, n);
        break;
    case 133:
        if (present(h, FrameMetadataHeader::FlagRegion, n, 8)) {
            for (int i = 0; i < 4; ++i) {
                h.region[i] = static_cast<float>(utils::loadBe16(v + 2 * i) / 32768.0);
            }
            h.words133[0] = n >= 16 ? utils::loadBe32(v + 8) : 0;
            h.words133[1] = n >= 16 ? utils::loadBe32(v + 12) : 0;
        }
        break;
    case 134: {
        const bool ok = FrameMetadata::parseLensTable(h, v, n);
        h.flags = ok ? (h.flags | FrameMetadataHeader::FlagLensTable)
                     : (h.flags & ~FrameMetadataHeader::FlagLensTable);
        break;
    }
    case 135:
        if (present(h, FrameMetadataHeader::Flag135, n, 21)) {
            h.values135[0] = static_cast<double>(utils::loadBe64(v)) * 0x1p-62;
            h.values135[1] = static_cast<double>(utils::loadBe64(v + 8)) * 0x1p-62;
            h.values135[2] = static_cast<double>(utils::loadBe32(v + 16)) * 0x1p-16;
        }
        break;
    case 136:
        if (present(h, FrameMetadataHeader::Flag136, n, 8)) {
            for (int i = 0; i < 4; ++i) {
                h.values136[i] = utils::loadBe16(v + 2 * i);
            }
        }
        break;
    case 138:
        h.flags &= ~FrameMetadataHeader::Flag138;
        break;
    case 139:
        h.flags &= ~FrameMetadataHeader::Flag139;
        break;
    default:
        break;
    }
}

// Decodes the items of [p, p + size) into h, stopping at an item that runs past the end.
void decodeItems(FrameMetadataHeader& h, const uint8_t* p, size_t size) {
    size_t at = 0;
    while (size - at >= kItemHeaderSize) {
        const uint16_t tag = utils::loadBe16(p + at);
        const size_t length = utils::loadBe16(p + at + 2);
        if (length > size - at - kItemHeaderSize) {
            return;
        }
        decodeItem(h, tag, p + at + kItemHeaderSize, length);
        at += kItemHeaderSize + length;
    }
}

void copyItem(FrameMetadataHeader& to, const FrameMetadataHeader& from, uint32_t bit) {
    switch (bit) {
    case FrameMetadataHeader::FlagTime:
        to.ntpSeconds = from.ntpSeconds;
        to.ntpFraction = from.ntpFraction;
        to.timeZoneOffset = from.timeZoneOffset;
        to.localTime = from.localTime;
        break;
    case FrameMetadataHeader::Flag128:
        for (int i = 0; i < 3; ++i) {
            to.values128[i] = from.values128[i];
        }
        to.words128[0] = from.words128[0];
        to.words128[1] = from.words128[1];
        break;
    case FrameMetadataHeader::FlagPanTilt:
        to.pan = from.pan;
        to.tilt = from.tilt;
        to.words129[0] = from.words129[0];
        to.words129[1] = from.words129[1];
        break;
    case FrameMetadataHeader::FlagOrientation:
        for (int i = 0; i < 3; ++i) {
            to.angles130[i] = from.angles130[i];
            to.fixed130[i] = from.fixed130[i];
        }
        break;
    case FrameMetadataHeader::Flag135:
        for (int i = 0; i < 3; ++i) {
            to.values135[i] = from.values135[i];
        }
        break;
    case FrameMetadataHeader::FlagRegion:
        for (int i = 0; i < 4; ++i) {
            to.region[i] = from.region[i];
        }
        to.words133[0] = from.words133[0];
        to.words133[1] = from.words133[1];
        break;
    case FrameMetadataHeader::FlagLensTable:
        to.lensCentreX = from.lensCentreX;
        to.lensCentreY = from.lensCentreY;
        to.lensPairCount = from.lensPairCount;
        to.lensMaxValue = from.lensMaxValue;
        for (uint32_t i = 0; i < FrameMetadataHeader::kMaxLensPairs; ++i) {
            to.lensPairs[i][0] = from.lensPairs[i][0];
            to.lensPairs[i][1] = from.lensPairs[i][1];
        }
        break;
    case FrameMetadataHeader::Flag136:
        for (int i = 0; i < 4; ++i) {
            to.values136[i] = from.values136[i];
        }
        break;
    default:
        break;
    }
}

void mergeItems(FrameMetadataHeader& to, const FrameMetadataHeader& from) {
    for (uint32_t bit = 1; bit <= FrameMetadataHeader::Flag136; bit <<= 1) {
        if (from.flags & bit) {
            copyItem(to, from, bit);
            to.flags |= bit;
        }
    }
}

} // namespace

void FrameMetadata::init(FrameMetadata& record) {
    record = FrameMetadata{};
    clear(record);
}

void FrameMetadata::clear(FrameMetadata& record) {
    record.header.flags &= ~(FrameMetadataHeader::ItemFlags | FrameMetadataHeader::FlagCompleteSubViews);
    record.numSubViews = 0;
    record.resetMarker = 1;
}

bool FrameMetadata::parse(FrameMetadata& record, const uint8_t* bytes, size_t size) {
    clear(record);
    size_t at = 0;
    while (bytes != nullptr && size - at >= kItemHeaderSize) {
        const uint16_t tag = utils::loadBe16(bytes + at);
        const size_t length = utils::loadBe16(bytes + at + 2);
        if (length > size - at - kItemHeaderSize) {
            break;
        }
        const uint8_t* value = bytes + at + kItemHeaderSize;
        decodeItem(record.header, tag, value, length);
        if (tag == kTagSubView && record.numSubViews < kMaxSubViews) {
            if (length < kMinSubViewLength) {
                return false;
            }
            SubView& view = record.subViews[record.numSubViews++];
            view.subviewID = utils::loadBe16(value);
            view.header.flags &= ~FrameMetadataHeader::ItemFlags;
            decodeItems(view.header, value + kSubViewIdSize, length - kSubViewIdSize);
        } else if (tag == kTagCompleteSubViews) {
            record.header.flags |= FrameMetadataHeader::FlagCompleteSubViews;
        }
        at += kItemHeaderSize + length;
    }
    return true;
}

bool FrameMetadata::parseLensTable(FrameMetadataHeader& header, const uint8_t* value, size_t length) {
    constexpr size_t kPairSize = 4;
    if (value == nullptr || length <= 8) {
        return false;
    }
    uint32_t count = utils::loadBe16(value);
    const uint32_t scale = utils::loadBe16(value + 2);
    if (count > FrameMetadataHeader::kMaxLensPairs - 1) {
        count = FrameMetadataHeader::kMaxLensPairs - 1;
    }
    if ((length - 4) / kPairSize < count) {
        return false;
    }
    float pairs[FrameMetadataHeader::kMaxLensPairs][2] = {};
    uint32_t out = 0;
    float largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* pair = value + 4 + kPairSize * i;
        const float x = static_cast<float>(double(scale) * utils::loadBe16(pair) * 0x1p-24);
        const float y = static_cast<float>(utils::loadBe16(pair + 2) * 0x1p-16);
        if (i == 0 && x != 0.0f) {
            pairs[out][0] = 0.0f;
            pairs[out][1] = 0.0f;
            ++out;
        }
        pairs[out][0] = x;
        pairs[out][1] = y;
        ++out;
        largest = y > largest ? y : largest;
    }
    if (out == 0) {
        return false;
    }
    const size_t centreAt = 4 + kPairSize * count;
    if (length >= centreAt + 8) {
        header.lensCentreX =
            static_cast<float>(static_cast<int32_t>(utils::loadBe32(value + centreAt)) * 0x1p-15 - 0.5);
        header.lensCentreY =
            static_cast<float>(static_cast<int32_t>(utils::loadBe32(value + centreAt + 4)) * 0x1p-15 - 0.5);
    }
    for (uint32_t i = 0; i < FrameMetadataHeader::kMaxLensPairs; ++i) {
        header.lensPairs[i][0] = pairs[i][0];
        header.lensPairs[i][1] = pairs[i][1];
    }
    header.lensPairCount = out;
    header.lensMaxValue = largest;
    return true;
}

bool FrameMetadata::isFisheye(const FrameMetadataHeader& header) {
    constexpr float kFisheyeMinimumAngle = 2.6179938155736564f; // 150 degrees
    const uint32_t count = header.lensPairCount;
    if (count == 0 || count > FrameMetadataHeader::kMaxLensPairs) {
        return false;
    }
    return 2.0f * header.lensPairs[count - 1][0] > kFisheyeMinimumAngle;
}

void FrameMetadata::mergeRecords(FrameMetadataHeader& destination, const FrameMetadataHeader& source) {
    mergeItems(destination, source);
}

void FrameMetadata::track(FrameMetadata& tracked, const FrameMetadata& frame) {
    mergeItems(tracked.header, frame.header);
    const uint32_t frameViews = frame.numSubViews < kMaxSubViews ? frame.numSubViews : kMaxSubViews;
    if ((frame.header.flags & FrameMetadataHeader::FlagCompleteSubViews) || tracked.numSubViews == 0) {
        for (uint32_t i = 0; i < frameViews; ++i) {
            const SubView& view = frame.subViews[i];
            if (view.subviewID < frameViews) {
                tracked.subViews[view.subviewID] = view;
            }
        }
        tracked.numSubViews = frameViews;
    } else {
        for (uint32_t i = 0; i < frameViews; ++i) {
            const SubView& view = frame.subViews[i];
            if (view.subviewID < tracked.numSubViews &&
                tracked.subViews[view.subviewID].subviewID == view.subviewID) {
                mergeItems(tracked.subViews[view.subviewID].header, view.header);
            }
        }
    }
    tracked.resetMarker = 0;
}

} // namespace video
