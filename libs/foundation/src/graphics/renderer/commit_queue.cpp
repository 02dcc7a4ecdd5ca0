#include "commit_queue.h"

#include "utils/assert.h"

#include <cstring>

namespace gfx {
namespace {

// Entries start 8-byte aligned so that pointer arrays can be read in place.
constexpr std::uint32_t kEntryAlignment = 8;

std::uint32_t commitAlignUp(std::uint32_t v, std::uint32_t a) {
    return (v + a - 1) & ~(a - 1);
}

} // namespace

CommitQueue::CommitQueue(utils::IHeap* heap) : heap_(heap) {
    for (CommitBuffer& b : buffers_) {
        b.entries = static_cast<CommitEntry*>(heap_->allocate(sizeof(CommitEntry) * kEntryCapacity, 8));
        b.data = static_cast<std::uint8_t*>(heap_->allocate(kDataCapacity, 16));
        KV_CHECK_MSG(b.entries != nullptr && b.data != nullptr, "out of memory");
    }
}

CommitQueue::~CommitQueue() {
    for (CommitBuffer& b : buffers_) {
        heap_->dealloc(b.data);
        heap_->dealloc(b.entries);
    }
}

bool CommitQueue::push(CommitKind kind, const void* data, std::uint32_t bytes) {
    if (bytes == 0) {
        return true;
    }
    sys::ScopedLock lock(mutex_);
    CommitBuffer& b = buffers_[writeIndex_];
    CommitEntry* last = b.entryCount > 0 ? &b.entries[b.entryCount - 1] : nullptr;
    if (last != nullptr && last->kind == kind) {
        if (bytes > kDataCapacity - b.bytesUsed) {
            return false;
        }
        std::memcpy(b.data + b.bytesUsed, data, bytes);
        b.bytesUsed += bytes;
        last->length += bytes;
        return true;
    }
    const std::uint32_t start = commitAlignUp(b.bytesUsed, kEntryAlignment);
    if (b.entryCount == kEntryCapacity || start > kDataCapacity || bytes > kDataCapacity - start) {
        return false;
    }
    std::memcpy(b.data + start, data, bytes);
    b.entries[b.entryCount++] = {kind, start, bytes};
    b.bytesUsed = start + bytes;
    return true;
}

bool CommitQueue::pushCallback(void (*function)(void*), const void* data, std::uint32_t length) {
    sys::ScopedLock lock(mutex_);
    CommitBuffer& b = buffers_[writeIndex_];
    const std::uint32_t start = commitAlignUp(b.bytesUsed, kCallbackAlignment);
    const std::uint64_t room =
        (std::uint64_t(length) + sizeof(CommitCallbackHeader) + kCallbackAlignment - 1) &
        ~std::uint64_t(kCallbackAlignment - 1);
    if (b.entryCount == kEntryCapacity || start > kDataCapacity || room > kDataCapacity - start) {
        return false;
    }
    const CommitCallbackHeader header{function, length, 0};
    std::memcpy(b.data + start, &header, sizeof(header));
    if (length > 0) {
        std::memcpy(b.data + start + sizeof(header), data, length);
    }
    b.entries[b.entryCount++] = {kCommitCallback, start, static_cast<std::uint32_t>(sizeof(header)) + length};
    b.bytesUsed = start + static_cast<std::uint32_t>(room);
    return true;
}

const CommitBuffer& CommitQueue::swap() {
    sys::ScopedLock lock(mutex_);
    const CommitBuffer& filled = buffers_[writeIndex_];
    writeIndex_ ^= 1;
    buffers_[writeIndex_].entryCount = 0;
    buffers_[writeIndex_].bytesUsed = 0;
    return filled;
}

} // namespace gfx
