#include "video/deencap/encoded_frame.h"

#include "utils/memory.h"

#include <cstring>
#include <new>

namespace video {

void EncodedFrameDescriptor::makeBlank(EncodedFrameDescriptor& out) {
    out.info = EncodedFrameInfo{};
    FrameMetadata::init(out.info.metadata);
    out.data = nullptr;
    out.size = 0;
    out.format = kFormatLengthPrefixed;
    out.owner = nullptr;
    out.codecConfig = kNoBytes;
    out.codecConfigSize = 0;
    for (ParameterSet& set : out.parameterSets) {
        set = ParameterSet{};
    }
}

DynamicEncodedFrame* DynamicEncodedFrame::create(utils::IHeap* heap) {
    void* memory = heap->allocate(sizeof(DynamicEncodedFrame), alignof(DynamicEncodedFrame));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* frame = new (memory) DynamicEncodedFrame(heap);
    frame->buffer = static_cast<uint8_t*>(heap->allocate(kInitialCapacity, kBufferAlignment));
    if (frame->buffer == nullptr) {
        destroy(frame);
        return nullptr;
    }
    frame->capacity = kInitialCapacity;
    FrameMetadata::init(frame->parsedMetadata);
    EncodedFrameDescriptor::makeBlank(frame->descriptor);
    frame->descriptor.owner = frame;
    return frame;
}

void DynamicEncodedFrame::destroy(DynamicEncodedFrame* frame) {
    if (frame == nullptr) {
        return;
    }
    utils::IHeap* heap = frame->heap;
    frame->~DynamicEncodedFrame();
    heap->dealloc(frame);
}

DynamicEncodedFrame::~DynamicEncodedFrame() {
    if (buffer != nullptr) {
        heap->dealloc(buffer);
    }
    if (codecData != nullptr) {
        heap->dealloc(codecData);
    }
}

uint8_t* DynamicEncodedFrame::reserveCodecData(uint64_t size) {
    if (size <= codecDataCapacity) {
        return codecData;
    }
    auto* bigger = static_cast<uint8_t*>(heap->allocate(size, kBufferAlignment));
    if (bigger == nullptr) {
        return nullptr;
    }
    if (codecData != nullptr) {
        heap->dealloc(codecData);
    }
    codecData = bigger;
    codecDataCapacity = size;
    return codecData;
}

void DynamicEncodedFrame::resetForReuse() {
    size = 0;
    metadataSize = 0;
    referencePriority = 0;
    rtpTimestamp = 0;
    codecKind = 0;
    pictureType = PictureType::None;
    discontinuity = 0;
    skippableLeading = 0;
    missingReference = 0;
    frameNumber = 0;
    interlaced = 0;
}

bool DynamicEncodedFrame::reserve(uint64_t needed) {
    if (needed <= capacity) {
        return true;
    }
    if (needed > kMaxFrameSize) {
        return false;
    }
    // Doubling keeps a frame that outgrows its buffer from reallocating at every packet.
    uint64_t grown = capacity * 2;
    if (grown < needed) {
        grown = needed;
    }
    if (grown > kMaxFrameSize) {
        grown = kMaxFrameSize;
    }
    auto* bigger = static_cast<uint8_t*>(heap->allocate(grown, kBufferAlignment));
    if (bigger == nullptr) {
        return false;
    }
    std::memcpy(bigger, buffer, size);
    heap->dealloc(buffer);
    buffer = bigger;
    capacity = grown;
    return true;
}

bool DynamicEncodedFrame::append(const void* bytes, uint64_t count) {
    if (count > kMaxFrameSize - size || !reserve(size + count)) {
        return false;
    }
    if (count != 0) {
        std::memcpy(buffer + size, bytes, count);
    }
    size += count;
    return true;
}

bool DynamicEncodedFrame::writeAt(uint64_t offset, const void* bytes, uint64_t count) {
    if (offset > kMaxFrameSize || count > kMaxFrameSize - offset || !reserve(offset + count)) {
        return false;
    }
    if (count != 0) {
        std::memcpy(buffer + offset, bytes, count);
    }
    if (offset + count > size) {
        size = offset + count;
    }
    return true;
}

} // namespace video
