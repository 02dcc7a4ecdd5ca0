#pragma once
// A doubly linked list of at most 16 frames in fixed storage: 17 nodes, node 0 the circular head, and a
// stack of free node indices. Nothing allocates.
#include "utils/assert.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace video {

class FrameList {
public:
    static constexpr uint8_t kCapacity = 16;

    FrameList() { clear(); }

    void clear() {
        nodes_[0] = {nullptr, 0, 0};
        for (uint8_t i = 0; i < kCapacity; ++i) {
            freeNodes_[i] = static_cast<uint8_t>(kCapacity - i);
        }
        freeTop_ = kCapacity;
        count_ = 0;
    }

    uint32_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == kCapacity; }

    // Node iteration: first() .. end() (0).
    uint8_t first() const { return nodes_[0].next; }
    uint8_t last() const { return nodes_[0].previous; }
    uint8_t next(uint8_t node) const { return nodes_[node].next; }
    static constexpr uint8_t end() { return 0; }
    VideoFrame* frame(uint8_t node) const { return nodes_[node].frame; }

    // Inserts before `position` (end() appends).
    void insertBefore(uint8_t position, VideoFrame* frame) {
        KV_CHECK(freeTop_ > 0);
        const uint8_t node = freeNodes_[--freeTop_];
        const uint8_t previous = nodes_[position].previous;
        nodes_[node] = {frame, position, previous};
        nodes_[previous].next = node;
        nodes_[position].previous = node;
        ++count_;
    }
    void append(VideoFrame* frame) { insertBefore(end(), frame); }

    // Removes the node and returns the node after it.
    uint8_t remove(uint8_t node) {
        const uint8_t next = nodes_[node].next;
        const uint8_t previous = nodes_[node].previous;
        nodes_[previous].next = next;
        nodes_[next].previous = previous;
        nodes_[node].frame = nullptr;
        freeNodes_[freeTop_++] = node;
        --count_;
        return next;
    }
    VideoFrame* popFront() {
        if (empty()) {
            return nullptr;
        }
        VideoFrame* frame = nodes_[first()].frame;
        remove(first());
        return frame;
    }
    VideoFrame* popBack() {
        if (empty()) {
            return nullptr;
        }
        VideoFrame* frame = nodes_[last()].frame;
        remove(last());
        return frame;
    }

private:
    struct Node {
        VideoFrame* frame;
        uint8_t next;
        uint8_t previous;
    };
    Node nodes_[kCapacity + 1];
    uint8_t freeNodes_[kCapacity];
    uint8_t freeTop_ = 0;
    uint32_t count_ = 0;
};

} // namespace video
