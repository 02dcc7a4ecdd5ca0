#pragma once

// Fixed pool of RHI objects inside the device record: a chain of free slots threaded through the first word
// of each free slot. Guarded by the device mutex; the live count is atomic only for the profiler.

#include "gfx/rhi/rhi_backend.h"
#include "utils/profiler.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <new>

namespace gfx::gl {

template<class T, std::uint32_t Capacity>
class RHIFreeList {
public:
    explicit RHIFreeList(const char* name) : name_(name) {
        for (std::uint32_t i = 0; i + 1 < Capacity; ++i) {
            slots_[i].next = &slots_[i + 1];
        }
        slots_[Capacity - 1].next = nullptr;
        free_ = &slots_[0];
    }
    RHIFreeList(const RHIFreeList&) = delete;
    RHIFreeList& operator=(const RHIFreeList&) = delete;

    // A value-initialised object of the OpenGL backend, or null when every slot is in use.
    T* take() {
        if (free_ == nullptr) {
            std::fprintf(stderr, "RHI: %s: Freelist is out of memory\n", name_);
            return nullptr;
        }
        Slot* slot = free_;
        free_ = slot->next;
        ++used_;
        plot(live_.fetch_add(1, std::memory_order_relaxed) + 1);
        T* object = new (slot->storage) T{};
        object->backend = &rhiOpenGLBackend();
        return object;
    }

    void give(T* object) {
        object->~T();
        Slot* slot = reinterpret_cast<Slot*>(object);
        slot->next = free_;
        free_ = slot;
        --used_;
        plot(live_.fetch_sub(1, std::memory_order_relaxed) - 1);
    }

    std::uint32_t capacity() const { return Capacity; }
    std::uint32_t used() const { return used_; }
    const char* name() const { return name_; }

private:
    union Slot {
        Slot* next;
        alignas(T) unsigned char storage[sizeof(T)];
    };

    void plot(std::uint32_t live) const {
        if (utils::profilerApi() != nullptr) {
            utils::profilerPlot(live, utils::profilerDynamicString("%s", name_));
        }
    }

    Slot slots_[Capacity];
    Slot* free_ = nullptr;
    std::uint32_t used_ = 0;
    std::atomic<std::uint32_t> live_{0};
    const char* name_;
};

} // namespace gfx::gl
