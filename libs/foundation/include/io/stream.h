#pragma once

#include "utils/memory.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// Byte streams. Every file format of the program reads and writes through these interfaces. A stream is
// owned by whoever creates it (usually a load or save routine on its own stack) and used by one thread at a
// time; streams have no locks and report problems only through their return values (a short read or write
// shows as a smaller count).

namespace io {

// Seek origins. Every value other than kSeekSet and kSeekEnd counts from the current position.
inline constexpr std::int32_t kSeekSet = 0;
inline constexpr std::int32_t kSeekCurrent = 1;
inline constexpr std::int32_t kSeekEnd = 2;

class IReadStream {
public:
    virtual ~IReadStream() {}
    // Returns the bytes read.
    virtual std::uint64_t read(void* buffer, std::uint64_t size) = 0;
    virtual bool seek(std::int64_t offset, std::int32_t origin) = 0;
    // `size` bytes of the stream's own memory at the current position, without moving it; null when the
    // stream has no memory of its own or fewer bytes remain. Whatever map returns goes back through unmap.
    virtual const void* map(std::uint64_t /*size*/) { return nullptr; }
    virtual void unmap(const void* /*pointer*/) {}
    virtual std::uint64_t tell() = 0;
    virtual bool eof() = 0;
};

class IWriteStream {
public:
    virtual ~IWriteStream() {}
    // Returns the bytes written.
    virtual std::uint64_t write(const void* data, std::uint64_t size) = 0;
};

// Code that writes takes the write side; code that seeks and tells takes the read side of the same object.
class IReadWriteStream : public IReadStream, public IWriteStream {};

// A stream over a C library file handle. The creator opens the file; with `owns` the stream closes it on
// destruction.
class FileRWStream : public IReadWriteStream {
public:
    FileRWStream() = default;
    FileRWStream(std::FILE* file, bool owns) : file_(file), owns_(owns ? 1 : 0) {}
    ~FileRWStream() override;

    FileRWStream(const FileRWStream&) = delete;
    FileRWStream& operator=(const FileRWStream&) = delete;

    // Replaces the handle; a previously owned handle is closed first.
    void setFile(std::FILE* file, bool owns);
    std::FILE* file() const { return file_; }
    bool owns() const { return owns_ != 0; }

    std::uint64_t read(void* buffer, std::uint64_t size) override;
    bool seek(std::int64_t offset, std::int32_t origin) override;
    std::uint64_t tell() override;
    // The handle's end-of-file indicator: set only after a read ran into the end.
    bool eof() override;
    std::uint64_t write(const void* data, std::uint64_t size) override;

private:
    std::FILE* file_ = nullptr;
    std::uint8_t owns_ = 0;
};

// The range a memory stream works on; boundary policies may move all three pointers.
struct BufferRange {
    std::uint8_t* start = nullptr;
    std::uint8_t* end = nullptr;
    std::uint8_t* position = nullptr;
};

// Boundary policy of fixed buffers: a transfer is cut at the end of the buffer.
class ClampBufferBoundaryPolicy {
public:
    std::uint64_t admit(BufferRange& range, std::uint64_t size) {
        const auto left = static_cast<std::uint64_t>(range.end - range.position);
        return size < left ? size : left;
    }
    void release(BufferRange&) {}
};

// Boundary policy of growing buffers: a transfer that runs past the end grows the buffer through the heap,
// to the needed size rounded up to the growth step, and moves the end to exactly what the transfer needs.
// Bytes that appear past the old end are zero. When the heap cannot grow the buffer the transfer is cut
// as with a fixed buffer.
class ResizeBufferBoundaryPolicy {
public:
    ResizeBufferBoundaryPolicy(utils::IHeap* heap, std::uint64_t growthStep, std::uint64_t alignment)
        : heap_(heap != nullptr ? heap : utils::defaultHeap()), growthStep_(growthStep != 0 ? growthStep : 1),
          alignment_(alignment != 0 ? alignment : 8) {}

    std::uint64_t admit(BufferRange& range, std::uint64_t size);
    void release(BufferRange& range);

    // Takes over a first buffer that was allocated from heap() with `capacity` bytes.
    void adopt(BufferRange& range, void* buffer, std::uint64_t capacity);

    utils::IHeap* heap() const { return heap_; }
    std::uint64_t growthStep() const { return growthStep_; }
    std::uint64_t alignment() const { return alignment_; }
    // Bytes allocated for the buffer; the stream's end may lie below.
    std::uint64_t capacity() const { return capacity_; }

private:
    utils::IHeap* heap_;
    std::uint64_t growthStep_;
    std::uint64_t alignment_;
    std::uint64_t capacity_ = 0;
};

// A memory stream over a boundary policy, which decides before each read and each write of n bytes how many
// may move.
template<class BoundaryPolicy>
class BufferRWStreamT : public IReadWriteStream {
public:
    BufferRWStreamT(const BufferRWStreamT&) = delete;
    BufferRWStreamT& operator=(const BufferRWStreamT&) = delete;
    ~BufferRWStreamT() override { policy_.release(range_); }

    std::uint64_t read(void* buffer, std::uint64_t size) override {
        size = policy_.admit(range_, size);
        if (size != 0) {
            std::memcpy(buffer, range_.position, size);
        }
        range_.position += size;
        return size;
    }

    std::uint64_t write(const void* data, std::uint64_t size) override {
        size = policy_.admit(range_, size);
        if (size != 0) {
            std::memcpy(range_.position, data, size);
        }
        range_.position += size;
        return size;
    }

    // Fails, leaving the position, when the target lies before the start or past the end.
    bool seek(std::int64_t offset, std::int32_t origin) override {
        const std::uint8_t* base = origin == kSeekSet   ? range_.start
                                   : origin == kSeekEnd ? range_.end
                                                        : range_.position;
        std::int64_t fromStart = 0;
        // Offsets come from file contents too: an overflowing one is refused like any other bad target.
        if (__builtin_add_overflow(static_cast<std::int64_t>(base - range_.start), offset, &fromStart) ||
            fromStart < 0 || fromStart > range_.end - range_.start) {
            return false;
        }
        range_.position = range_.start + fromStart;
        return true;
    }

    const void* map(std::uint64_t size) override {
        return static_cast<std::uint64_t>(range_.end - range_.position) >= size ? range_.position : nullptr;
    }

    std::uint64_t tell() override { return static_cast<std::uint64_t>(range_.position - range_.start); }
    bool eof() override { return range_.position >= range_.end; }

    // The buffer's first byte and its usable size (end - start).
    std::uint8_t* data() const { return range_.start; }
    std::uint64_t size() const { return static_cast<std::uint64_t>(range_.end - range_.start); }

protected:
    template<class... Args>
    explicit BufferRWStreamT(Args&&... policyArgs) : policy_(static_cast<Args&&>(policyArgs)...) {}

    BufferRange range_;
    BoundaryPolicy policy_;
};

// A stream over a buffer that the creator owns; it never allocates and frees nothing.
class BufferRWStream : public BufferRWStreamT<ClampBufferBoundaryPolicy> {
public:
    BufferRWStream(void* buffer, std::uint64_t size) {
        range_.start = static_cast<std::uint8_t*>(buffer);
        range_.end = range_.start + size;
        range_.position = range_.start;
    }
};

// A memory stream that grows through its heap. The amount written is tell(), not size().
class DynamicBufferRWStream : public BufferRWStreamT<ResizeBufferBoundaryPolicy> {
public:
    // Allocates the first buffer of initialSize bytes from `heap` (defaultHeap() when null). A growth step
    // of 1 grows to exact sizes.
    DynamicBufferRWStream(utils::IHeap* heap, std::uint64_t initialSize, std::uint64_t growthStep,
                          std::uint64_t alignment = 8);
    // Takes over `buffer`, allocated from `heap` with `size` bytes; freed through the heap on destruction.
    DynamicBufferRWStream(utils::IHeap* heap, void* buffer, std::uint64_t size, std::uint64_t growthStep,
                          std::uint64_t alignment = 8);

    utils::IHeap* heap() const { return policy_.heap(); }
    std::uint64_t capacity() const { return policy_.capacity(); }
};

} // namespace io
