#pragma once

#include "utils/memory.h"

#include <cstdint>
#include <vector>

namespace testing_support {

// A heap over the default heap that records every request, and can be told to refuse them.
class RecordingHeap final : public utils::IHeap {
public:
    struct Request {
        std::uint64_t size;
        std::uint64_t alignment;
        void* result;
    };

    void* allocate(std::uint64_t size, std::uint64_t alignment) override {
        void* result = refuse ? nullptr : utils::defaultHeap()->allocate(size, alignment);
        requests.push_back({size, alignment, result});
        if (result != nullptr) {
            ++live;
        }
        return result;
    }

    void dealloc(void* pointer) override {
        freed.push_back(pointer);
        if (pointer != nullptr) {
            --live;
        }
        utils::defaultHeap()->dealloc(pointer);
    }

    bool refuse = false;
    int live = 0;
    std::vector<Request> requests;
    std::vector<void*> freed;
};

} // namespace testing_support
