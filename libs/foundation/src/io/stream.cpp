#include "io/stream.h"

#include <sys/types.h>

#include <limits>

namespace io {

FileRWStream::~FileRWStream() {
    setFile(nullptr, false);
}

void FileRWStream::setFile(std::FILE* file, bool owns) {
    if (file_ != nullptr && owns_ != 0 && file_ != file) {
        std::fclose(file_);
    }
    file_ = file;
    owns_ = owns ? 1 : 0;
}

std::uint64_t FileRWStream::read(void* buffer, std::uint64_t size) {
    if (file_ == nullptr || size == 0) {
        return 0;
    }
    return std::fread(buffer, 1, size, file_);
}

std::uint64_t FileRWStream::write(const void* data, std::uint64_t size) {
    if (file_ == nullptr || size == 0) {
        return 0;
    }
    return std::fwrite(data, 1, size, file_);
}

bool FileRWStream::seek(std::int64_t offset, std::int32_t origin) {
    if (file_ == nullptr) {
        return false;
    }
    const int whence = origin == kSeekSet ? SEEK_SET : origin == kSeekEnd ? SEEK_END : SEEK_CUR;
    return fseeko(file_, static_cast<off_t>(offset), whence) == 0;
}

std::uint64_t FileRWStream::tell() {
    if (file_ == nullptr) {
        return static_cast<std::uint64_t>(-1);
    }
    return static_cast<std::uint64_t>(ftello(file_));
}

bool FileRWStream::eof() {
    return file_ == nullptr || std::feof(file_) != 0;
}

std::uint64_t ResizeBufferBoundaryPolicy::admit(BufferRange& range, std::uint64_t size) {
    const auto left = static_cast<std::uint64_t>(range.end - range.position);
    if (left >= size) {
        return size;
    }
    const auto offset = static_cast<std::uint64_t>(range.position - range.start);
    const auto used = static_cast<std::uint64_t>(range.end - range.start);
    if (size > std::numeric_limits<std::uint64_t>::max() - offset - growthStep_) {
        return left;
    }
    const std::uint64_t needed = offset + size;

    // The end moves to exactly what this transfer needs; the allocation is rounded to the growth step and
    // reused by later transfers until it is full.
    if (needed > capacity_) {
        const std::uint64_t capacity = (needed + growthStep_ - 1) / growthStep_ * growthStep_;
        auto* buffer = static_cast<std::uint8_t*>(heap_->allocate(capacity, alignment_));
        if (buffer == nullptr) {
            return left;
        }
        if (used != 0) {
            std::memcpy(buffer, range.start, used);
        }
        if (range.start != nullptr) {
            heap_->dealloc(range.start);
        }
        range.start = buffer;
        capacity_ = capacity;
    }
    std::memset(range.start + used, 0, needed - used);
    range.position = range.start + offset;
    range.end = range.start + needed;
    return size;
}

void ResizeBufferBoundaryPolicy::release(BufferRange& range) {
    if (range.start != nullptr) {
        heap_->dealloc(range.start);
    }
    range = BufferRange{};
    capacity_ = 0;
}

void ResizeBufferBoundaryPolicy::adopt(BufferRange& range, void* buffer, std::uint64_t capacity) {
    range.start = static_cast<std::uint8_t*>(buffer);
    range.end = buffer != nullptr ? range.start + capacity : nullptr;
    range.position = range.start;
    capacity_ = buffer != nullptr ? capacity : 0;
}

DynamicBufferRWStream::DynamicBufferRWStream(utils::IHeap* heap, std::uint64_t initialSize,
                                             std::uint64_t growthStep, std::uint64_t alignment)
    : BufferRWStreamT(heap, growthStep, alignment) {
    void* buffer = initialSize != 0 ? policy_.heap()->allocate(initialSize, policy_.alignment()) : nullptr;
    policy_.adopt(range_, buffer, initialSize);
}

DynamicBufferRWStream::DynamicBufferRWStream(utils::IHeap* heap, void* buffer, std::uint64_t size,
                                             std::uint64_t growthStep, std::uint64_t alignment)
    : BufferRWStreamT(heap, growthStep, alignment) {
    policy_.adopt(range_, buffer, size);
}

} // namespace io
