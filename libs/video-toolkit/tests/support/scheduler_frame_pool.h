#pragma once

#include "video/scheduler/video_frame_scheduler.h"

namespace video::test {

// A frame pool that hands everything to a real scheduler. Tests derive from it and replace scheduleFrame to
// keep or read back the pictures the decoding layer schedules.
class SchedulerFramePool : public VideoFramePool {
public:
    void resetScheduler(bool keepCurrent) override { scheduler.resetScheduler(keepCurrent); }
    uint32_t returnFrames(VideoFrame* const* frames, uint32_t count) override {
        return scheduler.returnFrames(frames, count);
    }
    uint32_t invalidateExternalFrames(VideoFrameReturnCallback callback, void* userData) override {
        return scheduler.invalidateExternalFrames(callback, userData);
    }
    VideoFrame* requestFrame(uint32_t width, uint32_t height) override {
        return scheduler.requestFrame(width, height);
    }
    void returnFrame(VideoFrame* frame) override { scheduler.returnFrame(frame); }
    void scheduleFrame(VideoFrame* frame, uint32_t mode) override { scheduler.scheduleFrame(frame, mode); }
    void getCurrentFrameTime(sys::Time64& out) override { scheduler.getCurrentFrameTime(out); }
    bool isCurrentFrame(const VideoFrame* frame) override { return scheduler.isCurrentFrame(frame); }
    void pushAnalytics(const VcaFrame& record) override { scheduler.pushAnalytics(record); }

    VideoFrameScheduler scheduler;
};

} // namespace video::test
