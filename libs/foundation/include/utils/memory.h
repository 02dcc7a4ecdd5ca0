#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// Heaps. Every container, string and service allocates through an explicit heap and an explicit alignment.
// An operation that takes an optional heap uses defaultHeap() when it is given null.

namespace utils {

class IHeap {
public:
    virtual ~IHeap() = default;
    // `alignment` is a power of two. Returns null when the memory cannot be provided.
    virtual void* allocate(std::uint64_t size, std::uint64_t alignment) = 0;
    virtual void dealloc(void* pointer) = 0;
};

// The general-purpose heap over the C library's aligned allocator. Thread-safe.
class DefaultHeap final : public IHeap {
public:
    void* allocate(std::uint64_t size, std::uint64_t alignment) override;
    void dealloc(void* pointer) override;
};

// Whole virtual-memory granules, mapped read-write. Thread-safe. The alignment must be below the granule.
class PageHeap final : public IHeap {
public:
    void* allocate(std::uint64_t size, std::uint64_t alignment) override;
    void dealloc(void* pointer) override;
};

// The process-wide instances.
IHeap* defaultHeap();
IHeap* pageHeap();

// Granule of the page heap: the system page size.
std::uint64_t platformPageSize();

// A bump allocator with a marker stack, for per-frame and per-document scratch memory. `dealloc` does
// nothing: memory comes back through popMarker, reset and destruction. When the current block is full and a
// grow block size and a parent heap are given, overflow blocks are taken from the parent. One thread at a
// time.
class LinearHeap final : public IHeap {
public:
    static constexpr std::uint64_t MAX_NUM_MARKERS = 1024;

    // The first block is the caller's buffer; it is neither freed nor owned. `parent` may be null (no
    // growth).
    LinearHeap(void* buffer, std::uint64_t size, std::uint64_t growBlockSize, IHeap* parent);
    // The first block of `size` bytes is taken from `parent` (defaultHeap() when null) and owned.
    LinearHeap(IHeap* parent, std::uint64_t size, std::uint64_t growBlockSize);
    ~LinearHeap() override;

    LinearHeap(const LinearHeap&) = delete;
    LinearHeap& operator=(const LinearHeap&) = delete;

    void* allocate(std::uint64_t size, std::uint64_t alignment) override;
    void dealloc(void*) override {}

    void pushMarker();
    // Returns the restored capacity. Overflow blocks taken since the push stay until reset or destruction.
    std::uint64_t popMarker();
    // Gives every overflow block back and rewinds to the start of the first block; markers are kept.
    void reset();

    std::uint64_t markerCount() const { return heapMarkerStackSize_; }

private:
    struct Marker {
        std::byte* cursor;
        std::byte* blockStart;
        std::uint64_t capacity;
    };

    void* allocateOverflowBlock(std::uint64_t size, std::uint64_t alignment, std::uint64_t gap);
    void releaseOverflowBlocks();

    std::byte* blockStart_ = nullptr;
    std::byte* cursor_ = nullptr;
    std::byte* callerBuffer_ = nullptr;
    std::byte* ownedFirstBlock_ = nullptr;
    std::uint64_t capacity_ = 0;
    std::uint64_t firstCapacity_ = 0;
    IHeap* parent_ = nullptr;
    void* overflowList_ = nullptr;
    Marker markers_[MAX_NUM_MARKERS];
    std::uint64_t heapMarkerStackSize_ = 0;
    std::uint64_t growBlockSize_ = 0;
};

// A fixed scratch buffer of N bytes on the stack; requests that do not fit go to the fallback heap
// unchanged. Every block forwarded to the fallback heap must be given back before the scope ends. One thread.
template<std::size_t N>
class ScopedTemporaryHeap final : public IHeap {
public:
    ScopedTemporaryHeap() = default;
    ScopedTemporaryHeap(const ScopedTemporaryHeap&) = delete;
    ScopedTemporaryHeap& operator=(const ScopedTemporaryHeap&) = delete;

    void* allocate(std::uint64_t size, std::uint64_t alignment) override {
        const auto cursor = reinterpret_cast<std::uintptr_t>(cursor_);
        const auto end = reinterpret_cast<std::uintptr_t>(buffer_ + N);
        const std::uintptr_t mask = alignment > 1 ? alignment - 1 : 0;
        const std::uintptr_t candidate = (cursor + mask) & ~mask;
        if (candidate < cursor || candidate > end || size > end - candidate) {
            return fallback_->allocate(size, alignment);
        }
        cursor_ = buffer_ + (candidate - reinterpret_cast<std::uintptr_t>(buffer_)) + size;
        return buffer_ + (candidate - reinterpret_cast<std::uintptr_t>(buffer_));
    }

    void dealloc(void* pointer) override {
        if (!ownsPointer(pointer)) {
            fallback_->dealloc(pointer);
        }
    }

private:
    // The end address counts as inside: a zero-byte request at a full buffer returns it.
    bool ownsPointer(const void* pointer) const {
        const auto p = reinterpret_cast<std::uintptr_t>(pointer);
        const auto begin = reinterpret_cast<std::uintptr_t>(buffer_);
        return p >= begin && p <= begin + N;
    }

    alignas(16) std::byte buffer_[N];
    std::byte* cursor_ = buffer_;
    IHeap* fallback_ = defaultHeap();
};

// Objects that a service creates on a heap keep that heap (by convention as their first member) and expose
// it as heap(); they are destroyed through it with destroyHeapObject.
template<class T>
concept HeapOwned = requires(const T& object) {
    { object.heap() } -> std::convertible_to<IHeap*>;
};

// A base for heap-created objects whose owners only see an interface: it carries the heap right after the
// virtual-table pointer.
class HeapObject {
public:
    virtual ~HeapObject() = default;
    IHeap* heap() const { return heap_; }

protected:
    explicit HeapObject(IHeap* heap) : heap_(heap) {}
    HeapObject(const HeapObject&) = delete;
    HeapObject& operator=(const HeapObject&) = delete;

private:
    IHeap* heap_;
};

// Allocates a T from `heap` (defaultHeap() when null) and constructs it as T(heap, args...). Returns null
// when the heap cannot provide the memory.
template<class T, class... Args>
T* createHeapObject(IHeap* heap, Args&&... args) {
    if (heap == nullptr) {
        heap = defaultHeap();
    }
    void* memory = heap->allocate(sizeof(T), alignof(T));
    if (memory == nullptr) {
        return nullptr;
    }
    try {
        return new (memory) T(heap, std::forward<Args>(args)...);
    } catch (...) {
        heap->dealloc(memory);
        throw;
    }
}

// Runs the object's (virtual) destructor without freeing, then gives its memory back to the heap it keeps.
template<HeapOwned T>
void destroyHeapObject(T* object) {
    if (object == nullptr) {
        return;
    }
    IHeap* heap = object->heap();
    void* memory;
    if constexpr (std::is_polymorphic_v<T>) {
        memory = dynamic_cast<void*>(object);
    } else {
        memory = object;
    }
    object->~T();
    heap->dealloc(memory);
}

} // namespace utils
