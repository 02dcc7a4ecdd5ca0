#include "utils/assert.h"
#include "utils/memory.h"

namespace utils {

namespace {

std::uint64_t alignmentGap(const std::byte* cursor, std::uint64_t alignment) {
    if (alignment <= 1) {
        return 0;
    }
    const std::uint64_t remainder = reinterpret_cast<std::uintptr_t>(cursor) % alignment;
    return remainder == 0 ? 0 : alignment - remainder;
}

// Overflow blocks begin with the link to the previously taken block; the header keeps the usable portion at
// the request's alignment.
std::uint64_t overflowHeaderSize(std::uint64_t alignment) {
    return alignment <= 8 ? 8 : alignment;
}

} // namespace

LinearHeap::LinearHeap(void* buffer, std::uint64_t size, std::uint64_t growBlockSize, IHeap* parent)
    : blockStart_(static_cast<std::byte*>(buffer)), cursor_(blockStart_), callerBuffer_(blockStart_),
      capacity_(buffer != nullptr ? size : 0), firstCapacity_(capacity_), parent_(parent),
      growBlockSize_(growBlockSize) {}

LinearHeap::LinearHeap(IHeap* parent, std::uint64_t size, std::uint64_t growBlockSize)
    : parent_(parent != nullptr ? parent : defaultHeap()), growBlockSize_(growBlockSize) {
    ownedFirstBlock_ = static_cast<std::byte*>(parent_->allocate(size, 1));
    // A parent that cannot provide the first block leaves an empty one: requests then grow or fail.
    blockStart_ = ownedFirstBlock_;
    cursor_ = blockStart_;
    capacity_ = ownedFirstBlock_ != nullptr ? size : 0;
    firstCapacity_ = capacity_;
}

LinearHeap::~LinearHeap() {
    releaseOverflowBlocks();
    if (ownedFirstBlock_ != nullptr) {
        parent_->dealloc(ownedFirstBlock_);
    }
}

void* LinearHeap::allocate(std::uint64_t size, std::uint64_t alignment) {
    const std::uint64_t gap = alignmentGap(cursor_, alignment);
    // Written as subtractions so that huge sizes cannot wrap around.
    const std::uint64_t remaining = capacity_ - static_cast<std::uint64_t>(cursor_ - blockStart_);
    if (gap <= remaining && size <= remaining - gap) {
        std::byte* result = cursor_ + gap;
        cursor_ = result + size;
        return result;
    }
    if (growBlockSize_ == 0 || parent_ == nullptr) {
        return nullptr;
    }
    return allocateOverflowBlock(size, alignment, gap);
}

void* LinearHeap::allocateOverflowBlock(std::uint64_t size, std::uint64_t alignment, std::uint64_t gap) {
    const std::uint64_t header = overflowHeaderSize(alignment);
    const std::uint64_t needed = size + gap;
    if (needed < size || needed > UINT64_MAX - growBlockSize_) {
        return nullptr;
    }
    const std::uint64_t capacity = needed + growBlockSize_ - needed % growBlockSize_;
    if (capacity > UINT64_MAX - header) {
        return nullptr;
    }
    auto* block = static_cast<std::byte*>(parent_->allocate(capacity + header, alignment));
    if (block == nullptr) {
        return nullptr;
    }

    *reinterpret_cast<void**>(block) = overflowList_;
    overflowList_ = block;
    blockStart_ = block + header;
    capacity_ = capacity;
    std::byte* result = blockStart_ + alignmentGap(blockStart_, alignment);
    cursor_ = result + size;
    return result;
}

void LinearHeap::releaseOverflowBlocks() {
    while (overflowList_ != nullptr) {
        void* next = *static_cast<void**>(overflowList_);
        parent_->dealloc(overflowList_);
        overflowList_ = next;
    }
}

void LinearHeap::pushMarker() {
    // clang-format off
    KV_CHECK(heapMarkerStackSize_<MAX_NUM_MARKERS);
    // clang-format on
    markers_[heapMarkerStackSize_++] = {cursor_, blockStart_, capacity_};
}

std::uint64_t LinearHeap::popMarker() {
    // clang-format off
    KV_CHECK(heapMarkerStackSize_>0);
    // clang-format on
    const Marker& marker = markers_[--heapMarkerStackSize_];
    cursor_ = marker.cursor;
    blockStart_ = marker.blockStart;
    capacity_ = marker.capacity;
    return capacity_;
}

void LinearHeap::reset() {
    releaseOverflowBlocks();
    blockStart_ = callerBuffer_ != nullptr ? callerBuffer_ : ownedFirstBlock_;
    cursor_ = blockStart_;
    capacity_ = firstCapacity_;
}

} // namespace utils
