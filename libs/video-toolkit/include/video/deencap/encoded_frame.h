#pragma once
// Encoded frames: one complete access unit (H.264, H.265) or one JPEG image as the de-encapsulators hand it
// out, and the descriptor through which its user sees it.
//
// Flow: a de-encapsulator takes a frame from its factory (which takes it from a pool), appends the payload
// bytes of its packets (each payload byte is copied once, here), completes it and lists it; the front object
// fills the frame's embedded descriptor and hands it out; the user releases the descriptor, which returns
// the frame to the pool. The descriptor's pointers stay valid until that release.
#include "utils/intrusive_list.h"
#include "utils/utils_fwd.h"
#include "video/deencap/frame_metadata.h"
#include "video/video_fwd.h"

#include <cstddef>
#include <cstdint>

namespace video {

// Picture type bits of EncodedFrame::pictureType.
struct PictureType {
    enum : uint32_t { None = 0, Key = 1, P = 2, B = 4, All = 7 };
};

// Codec kind words of the de-encapsulators.
struct CodecKind {
    enum : uint32_t { H264 = 2, Jpeg = 16, H265 = 128 };
};

struct EncodedFrameInfo {
    enum : uint32_t { CodecH264 = 1, CodecH265 = 2, CodecJpeg = 3 };
    // FlagSkippableLeading: a leading picture (H.265 RASL) that refers to pictures before its key frame;
    // after resuming at that key frame it cannot be decoded and is skipped.
    // FlagMissingReference: a picture that refers to one that was lost (or itself refers to a lost one): it
    // is left out alone, and decoding goes on with the pictures after it that do not refer to it.
    enum : uint32_t {
        FlagKey = 1,
        FlagP = 2,
        FlagB = 4,
        FlagInterlaced = 8,
        FlagDiscontinuity = 16,
        FlagSkippableLeading = 32,
        FlagMissingReference = 64
    };

    uint32_t codec = CodecH264;
    uint32_t flags = 0;
    uint32_t displayWidth = 0;
    uint32_t displayHeight = 0;
    uint32_t codedWidth = 0;
    uint32_t codedHeight = 0;
    uint32_t cropLeft = 0;
    uint32_t cropTop = 0;
    FrameMetadata metadata;
    uint64_t rtpTimestamp = 0;
    int64_t presentationTime = 0; // ticks
    int64_t completionTime = 0;   // ticks
    uint64_t frameNumber = 0;
};

struct EncodedFrameDescriptor {
    static constexpr uint32_t kFormatLengthPrefixed = 1;
    enum : uint32_t { SlotSps = 0, SlotPps = 1, SlotVps = 2, SlotCount = 3 };
    // The largest decoder configuration record: hvcC (23 bytes, then per array 5 bytes and one unit) with
    // three parameter sets of the largest size a record can carry (kMaxParameterSetSize).
    static constexpr size_t kCodecConfigCapacity = 23 + SlotCount * (5 + 0xFFFF);

    // What an absent record or parameter set points at.
    static constexpr uint8_t kNoBytes[1] = {};

    // Points into the frame (never null; `size` 0 when absent).
    struct ParameterSet {
        const uint8_t* bytes = kNoBytes;
        uint64_t size = 0;
    };

    EncodedFrameInfo info;
    // H.264 and H.265: NAL units (with their headers) each behind a 4-byte big-endian length. JPEG: one
    // image.
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint32_t format = kFormatLengthPrefixed;
    DynamicEncodedFrame* owner = nullptr;
    // AVCC (H.264) or hvcC (H.265) decoder configuration record, empty for JPEG: the whole record or none.
    // Points into the frame (never null), valid as long as the frame bytes.
    const uint8_t* codecConfig = kNoBytes;
    uint64_t codecConfigSize = 0;
    // One NAL unit each, with its header, without length prefix or start code.
    ParameterSet parameterSets[SlotCount];

    // A blank descriptor: codec H.264, cleared metadata, format 1, everything else zero.
    static void makeBlank(EncodedFrameDescriptor& out);
};

namespace deencap {

class EncodedFrame : public utils::intrusive_list_node {
public:
    static constexpr size_t kMetadataCapacity = 1024;

    virtual ~EncodedFrame() = default;

    uint64_t size = 0;
    uint32_t codecKind = 0;
    uint32_t pictureType = PictureType::None;
    uint8_t discontinuity = 0;
    uint8_t skippableLeading = 0; // see EncodedFrameInfo::FlagSkippableLeading
    uint8_t missingReference = 0; // see EncodedFrameInfo::FlagMissingReference
    int64_t completionTime = 0;
    int64_t presentationTime = 0;
    uint32_t referencePriority = 0;
    uint32_t rtpTimestamp = 0;
    uint8_t interlaced = 0;
    uint64_t frameNumber = 0;
    uint32_t displayWidth = 0;
    uint32_t displayHeight = 0;
    uint32_t codedWidth = 0;
    uint32_t codedHeight = 0;
    uint32_t cropLeft = 0;
    uint32_t cropTop = 0;
    uint8_t metadata[kMetadataCapacity] = {};
    uint64_t metadataSize = 0;
};

class AppendableEncodedFrame : public EncodedFrame {
public:
    // Both grow the buffer when needed; false (frame unchanged) when the heap has no memory or the frame
    // would pass kMaxFrameSize.
    [[nodiscard]] virtual bool append(const void* bytes, uint64_t count) = 0;
    // Overwrites inside the frame (used to patch a unit's length prefix), growing `size` when the range ends
    // beyond it.
    [[nodiscard]] virtual bool writeAt(uint64_t offset, const void* bytes, uint64_t count) = 0;
    virtual uint8_t* data() = 0;
};

} // namespace deencap

class DynamicEncodedFrame final : public deencap::AppendableEncodedFrame {
public:
    static constexpr uint64_t kInitialCapacity = 2097152; // 2 MiB: most frames never grow
    static constexpr uint64_t kBufferAlignment = 64;
    // A frame that would pass this size is refused: a sender that never ends its frames cannot exhaust
    // memory.
    static constexpr uint64_t kMaxFrameSize = 64ull << 20;

    // Null when the heap cannot provide the frame or its buffer.
    static DynamicEncodedFrame* create(utils::IHeap* heap);
    static void destroy(DynamicEncodedFrame* frame);

    bool append(const void* bytes, uint64_t count) override;
    bool writeAt(uint64_t offset, const void* bytes, uint64_t count) override;
    uint8_t* data() override { return buffer; }
    // Storage of at least `size` bytes for the descriptor's record and parameter sets; it grows and is kept
    // across reuse. Null when the heap has no memory.
    uint8_t* reserveCodecData(uint64_t size);

    // Clears what a frame taken from the pool must not carry over.
    void resetForReuse();

    utils::IHeap* heap = nullptr;
    uint8_t* buffer = nullptr;
    uint64_t capacity = 0;
    uint8_t* codecData = nullptr;
    uint64_t codecDataCapacity = 0;
    FrameMetadata parsedMetadata;
    EncodedFrameDescriptor descriptor;

private:
    explicit DynamicEncodedFrame(utils::IHeap* frameHeap) : heap(frameHeap) {}
    ~DynamicEncodedFrame() override;
    bool reserve(uint64_t needed);
};

} // namespace video
