#include "video/deencap/nal_unit_assembler.h"

#include "utils/byte_order.h"

namespace video::deencap {
namespace {

void putLength(uint8_t* out, uint64_t length) {
    utils::storeBe32(out, static_cast<uint32_t>(length));
}

constexpr size_t kMaxNalHeaderSize = 2;

} // namespace

PayloadResult NalUnitAssembler::appendUnit(AppendableEncodedFrame& frame, const uint8_t* header,
                                           size_t headerSize, const uint8_t* body, size_t bodySize,
                                           uint64_t& unitOffset) {
    uint8_t lead[kNalLengthPrefixSize + kMaxNalHeaderSize];
    putLength(lead, headerSize + bodySize);
    for (size_t i = 0; i < headerSize; ++i) {
        lead[kNalLengthPrefixSize + i] = header[i];
    }
    const uint64_t before = frame.size;
    if (!frame.append(lead, kNalLengthPrefixSize + headerSize) || !frame.append(body, bodySize)) {
        frame.size = before;
        return PayloadResult::OutOfMemory;
    }
    unitOffset = before + kNalLengthPrefixSize;
    bytesWritten += kNalLengthPrefixSize + headerSize + bodySize;
    return PayloadResult::Accepted;
}

PayloadResult NalUnitAssembler::startFragment(AppendableEncodedFrame& frame, const uint8_t* header,
                                              size_t headerSize, const uint8_t* body, size_t bodySize,
                                              uint32_t unitType) {
    const uint64_t prefixAt = frame.size;
    uint64_t unitOffset = 0;
    const PayloadResult result = appendUnit(frame, header, headerSize, body, bodySize, unitOffset);
    if (result != PayloadResult::Accepted) {
        return result;
    }
    fragmentOpen = true;
    fragmentNalType = unitType;
    fragmentLengthOffset = prefixAt;
    fragmentNalSize = headerSize + bodySize;
    return PayloadResult::Accepted;
}

PayloadResult NalUnitAssembler::continueFragment(AppendableEncodedFrame& frame, uint32_t unitType,
                                                 const uint8_t* body, size_t bodySize, bool end, bool& closed,
                                                 uint64_t& unitOffset) {
    closed = false;
    if (!fragmentOpen || unitType != fragmentNalType) {
        fragmentOpen = false;
        return PayloadResult::InvalidData;
    }
    if (!frame.append(body, bodySize)) {
        abandonFragment(frame);
        return PayloadResult::OutOfMemory;
    }
    fragmentNalSize += bodySize;
    bytesWritten += bodySize;
    if (!end) {
        return PayloadResult::Accepted;
    }
    closed = true;
    unitOffset = fragmentLengthOffset + kNalLengthPrefixSize;
    return patchLength(frame);
}

PayloadResult NalUnitAssembler::patchLength(AppendableEncodedFrame& frame) {
    fragmentOpen = false;
    uint8_t length[kNalLengthPrefixSize];
    putLength(length, fragmentNalSize);
    // The prefix lies inside the frame: no growth, cannot fail.
    return frame.writeAt(fragmentLengthOffset, length, sizeof(length)) ? PayloadResult::Accepted
                                                                       : PayloadResult::OutOfMemory;
}

void NalUnitAssembler::abandonFragment(AppendableEncodedFrame& frame) {
    if (fragmentOpen && fragmentLengthOffset + kNalLengthPrefixSize <= frame.size) {
        (void)patchLength(frame);
    }
    fragmentOpen = false;
}

uint32_t NalUnitAssembler::unitSizeAt(AppendableEncodedFrame& frame, uint64_t unitOffset) {
    const uint8_t* p = frame.data() + unitOffset - kNalLengthPrefixSize;
    return utils::loadBe32(p);
}

} // namespace video::deencap
