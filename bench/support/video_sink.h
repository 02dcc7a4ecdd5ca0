#pragma once
// Video benchmark helpers: the render system on the headless OpenGL device (made once per process), a
// hash of NV12 pictures, and a frame sink that counts the pictures a decoder schedules.
#include "video/scheduler/video_frame_scheduler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace bench_support {

// Creates the render system on first use; false when it cannot be created.
bool haveRenderSystem();

// The first `rows` rows of `rowBytes` bytes of an image, tightly packed; empty when it cannot be mapped.
std::vector<uint8_t> readImageRows(uint32_t image, uint32_t rowBytes, uint32_t rows);

// FNV-1a over the luma rows, then the interleaved chroma rows.
struct Nv12Hash {
    uint64_t value = 14695981039346656037ull;
    void add(const uint8_t* bytes, size_t count, uint8_t offset = 0) {
        for (size_t i = 0; i < count; ++i) {
            value = (value ^ uint8_t(bytes[i] + offset)) * 1099511628211ull;
        }
    }
};

// Counts the scheduled pictures and gives each back at once; while `keepLast` is set it keeps the latest
// one instead, for the executing thread to read back.
class CountingSink final : public video::VideoFramePool {
public:
    void resetScheduler(bool keepCurrent) override { scheduler_.resetScheduler(keepCurrent); }
    uint32_t returnFrames(video::VideoFrame* const* frames, uint32_t count) override {
        return scheduler_.returnFrames(frames, count);
    }
    uint32_t invalidateExternalFrames(video::VideoFrameReturnCallback callback, void* userData) override {
        return scheduler_.invalidateExternalFrames(callback, userData);
    }
    video::VideoFrame* requestFrame(uint32_t width, uint32_t height) override {
        return scheduler_.requestFrame(width, height);
    }
    void returnFrame(video::VideoFrame* frame) override { scheduler_.returnFrame(frame); }
    void scheduleFrame(video::VideoFrame* frame, uint32_t mode) override;
    void getCurrentFrameTime(sys::Time64& out) override { scheduler_.getCurrentFrameTime(out); }
    bool isCurrentFrame(const video::VideoFrame* frame) override { return scheduler_.isCurrentFrame(frame); }
    void pushAnalytics(const video::VcaFrame& record) override { scheduler_.pushAnalytics(record); }

    // False when fewer than `count` pictures came within the deadline.
    bool waitFor(size_t count, std::chrono::milliseconds deadline);
    size_t delivered();
    // The kept picture's hash (on the render system's executing thread); the picture goes back.
    uint64_t takeLast();

    std::atomic<bool> keepLast{false}; // set before the packets that it applies to

private:
    video::VideoFrameScheduler scheduler_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t delivered_ = 0;
    video::VideoFrame* last_ = nullptr;
};

} // namespace bench_support
