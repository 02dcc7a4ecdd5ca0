#pragma once
// The frame scheduler of one camera session: a pool of 16 pictures with their luma and chroma images,
// filled by the decoder's thread and shown on the main thread when due. In timed mode pictures wait in
// display order; a clock model maps the stream's presentation times onto the performance counter and
// nudges its rate (0.95 to 1.05) so that pictures are shown smoothly with a small adaptive delay. In
// immediate mode each new picture replaces the current one.
//
// Threads: requestFrame and scheduleFrame on the decoder's thread; advanceScheduler and the copy
// operations on the main thread; resetScheduler and invalidateExternalFrames also on tearing-down threads.
// Several threads by design, so there is no owner thread to assert: "VideoFrameScheduler Mutex" guards
// the pool, the queue and the clock model.
// Lock order: "VideoFrameScheduler Mutex" may be held while an external frame's return callback takes its
// owner's lock; "VideoFrameScheduler: queued for return" is never held while the former is taken.
#include "sys/mutex.h"
#include "video/deencap/vca_frame.h"
#include "video/scheduler/clock_estimator.h"
#include "video/scheduler/frame_list.h"
#include "video/scheduler/frame_timing_stats.h"
#include "video/video_frame.h"

#include <cstdint>

namespace video {

// The performance counter, replaceable for tests.
struct TickSource {
    uint64_t (*now)(void* context) = nullptr;
    void* context = nullptr;
    uint64_t ticksPerSecond = 0;

    // sys::ticksNow at sys::ticksFrequency.
    static TickSource system();
};

class VideoFrameScheduler final : public VideoFramePool {
public:
    static constexpr uint32_t kPoolFrames = 16;

    explicit VideoFrameScheduler(const TickSource& clock = TickSource::system());
    ~VideoFrameScheduler() override;
    VideoFrameScheduler(const VideoFrameScheduler&) = delete;
    VideoFrameScheduler& operator=(const VideoFrameScheduler&) = delete;

    void resetScheduler(bool keepCurrent) override;
    uint32_t returnFrames(VideoFrame* const* frames, uint32_t count) override;
    uint32_t invalidateExternalFrames(VideoFrameReturnCallback callback, void* userData) override;
    VideoFrame* requestFrame(uint32_t width, uint32_t height) override;
    void returnFrame(VideoFrame* frame) override;
    void scheduleFrame(VideoFrame* frame, uint32_t mode) override;
    void getCurrentFrameTime(sys::Time64& out) override;
    bool isCurrentFrame(const VideoFrame* frame) override;
    void pushAnalytics(const VcaFrame& record) override;

    // Makes the due picture current; true when the current picture changed (timed mode) or a picture
    // arrived since the last call (immediate mode). `now` is a counter value.
    bool advanceScheduler(uint64_t now);
    bool copyCurrentFrame(VideoFrame& out);
    bool copyCurrentAnalytics(VcaFrame& out);
    bool getFrameTiming(FrameTiming& out);

    uint32_t mode();
    uint32_t scheduledCount();
    double rate();

private:
    uint64_t now() const { return clock_.now(clock_.context); }
    int64_t streamTimeAt(uint64_t counter) const;
    uint64_t displayTimeOf(const VideoFrame& frame) const;
    void rebase(uint64_t counter, int64_t streamBase);
    void applyClockModel(VideoFrame& frame);
    void resetLocked(bool keepCurrent);
    void refreshDisplayTimes();
    void insertByDisplayTime(VideoFrame* frame);
    void makeCurrent(VideoFrame* frame);
    void queueForReturn(VideoFrame* frame);
    void drainReturnQueue();
    uint32_t removeScheduledIf(bool (*match)(const VideoFrame*, const void*), const void* context);
    // A frame's three plane images (luma, Cb, Cr).
    struct PlaneImages {
        uint32_t luma = 0;
        uint32_t cb = 0;
        uint32_t cr = 0;
    };
    bool takeSpareImages(uint32_t width, uint32_t height, PlaneImages& images);
    void keepOrDestroyImages(VideoFrame& frame);
    void destroySpareImages();

    TickSource clock_;
    sys::Mutex mutex_{"VideoFrameScheduler Mutex"};
    sys::Mutex returnQueueMutex_{"VideoFrameScheduler: queued for return"};
    VideoFrame frames_[kPoolFrames];
    FrameList scheduled_;
    FrameList free_;
    FrameList returnQueue_;
    VideoFrame* currentFrame_ = nullptr;
    // The images of returned frames, kept for the next pictures of the same size while a stream runs (from
    // its first request to a reset without the current picture): a new image costs the render system an
    // allocation and a clear of its memory for every picture. A returned frame's images rest until the
    // render system has executed kRestingExecutions more times: the conversion that read them was committed
    // while the frame was still held, so it has reached the device by then and has had a display period to
    // finish, and an upload into them does not wait for it (a software device stalls the upload until every
    // queued draw that reads the image is done).
    struct SpareImages {
        PlaneImages images;
        uint32_t width = 0;
        uint32_t height = 0;
        uint64_t restsUntil = 0; // rsExecutionCount from which they may be written
    };
    static constexpr uint32_t kSpareImages = 4;
    static constexpr uint64_t kRestingExecutions = 2;
    SpareImages spares_[kSpareImages];
    bool keepSpares_ = false;
    uint32_t mode_ = kScheduleTimed;
    bool newFrame_ = false;
    FrameTimingStats timingStats_;
    ClockEstimator estimator_;
    uint64_t qpcBase_ = 0;
    int64_t streamBase_ = 0;
    double rate_ = 1.0;
    const VcaFrame* currentAnalytics_ = nullptr;
    VcaFrame analyticsRing_[16];
    uint32_t analyticsWriteIndex_ = 0;
};

// Display-time order by signed difference: holds across a wrap of the counter, and a "negative" time (just
// below 2^64) comes before one near 0.
bool displayTimeBefore(uint64_t earlier, uint64_t later);

} // namespace video
