#include "video/scheduler/video_frame_scheduler.h"

#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "utils/assert.h"
#include "utils/profiler.h"

#include <cstdlib>
#include <mutex>

namespace video {
namespace {

constexpr uint64_t kDueAheadMs = 8;

uint64_t systemTicks(void*) {
    return sys::ticksNow();
}

void clearFrame(VideoFrame& frame) {
    frame = VideoFrame();
    FrameMetadata::init(frame.metadata);
}

uint32_t createPlaneImage(gfx::ERHIFormat format, uint32_t width, uint32_t height) {
    gfx::ImageDescriptor descriptor;
    descriptor.desc.format = format;
    descriptor.desc.width = width;
    descriptor.desc.height = height;
    descriptor.desc.usage = gfx::kRHITextureUsageSampled;
    gfx::ResourceContext* context = gfx::rsAcquireResourceContext();
    if (context == nullptr) {
        return 0;
    }
    const gfx::ResourceHandle image = gfx::rsCreateImage(context, descriptor, nullptr, 0);
    if (!gfx::rsCommitResourceContext(context)) {
        return 0;
    }
    return image.id;
}

void destroyImages(uint32_t luma, uint32_t cb, uint32_t cr) {
    const gfx::ResourceHandle images[3] = {{luma}, {cb}, {cr}};
    if (luma != 0 || cb != 0 || cr != 0) {
        (void)gfx::rsDestroyResources(3, images);
    }
}

void destroyImages(VideoFrame& frame) {
    destroyImages(frame.texturePlane, frame.texturePlaneChroma, frame.texturePlaneCr);
    frame.texturePlane = 0;
    frame.texturePlaneChroma = 0;
    frame.texturePlaneCr = 0;
}

uint32_t rtpDistance(uint32_t a, uint32_t b) {
    const int32_t difference = static_cast<int32_t>(a - b);
    return static_cast<uint32_t>(difference < 0 ? -static_cast<int64_t>(difference) : difference);
}

} // namespace

bool displayTimeBefore(uint64_t earlier, uint64_t later) {
    return static_cast<int64_t>(earlier - later) < 0;
}

TickSource TickSource::system() {
    TickSource source;
    source.now = systemTicks;
    source.ticksPerSecond = sys::ticksFrequency();
    return source;
}

VideoFrameScheduler::VideoFrameScheduler(const TickSource& clock)
    : clock_(clock), estimator_(clock.ticksPerSecond) {
    for (VideoFrame& frame : frames_) {
        clearFrame(frame);
    }
    qpcBase_ = now();
    for (VideoFrame& frame : frames_) {
        free_.append(&frame);
    }
}

VideoFrameScheduler::~VideoFrameScheduler() {
    drainReturnQueue();
    for (VideoFrame& frame : frames_) {
        destroyImages(frame);
    }
    destroySpareImages();
}

int64_t VideoFrameScheduler::streamTimeAt(uint64_t counter) const {
    return static_cast<int64_t>(static_cast<double>(static_cast<int64_t>(counter - qpcBase_)) * rate_ +
                                static_cast<double>(streamBase_));
}

uint64_t VideoFrameScheduler::displayTimeOf(const VideoFrame& frame) const {
    const double sinceBase = static_cast<double>(static_cast<int64_t>(frame.presentationTime) - streamBase_);
    return qpcBase_ + static_cast<uint64_t>(static_cast<int64_t>(sinceBase / rate_));
}

void VideoFrameScheduler::rebase(uint64_t counter, int64_t streamBase) {
    qpcBase_ = counter;
    streamBase_ = streamBase;
}

void VideoFrameScheduler::applyClockModel(VideoFrame& frame) {
    const uint64_t counter = now();
    const ClockEstimate estimate = estimator_.estimate(
        static_cast<int64_t>(counter), streamTimeAt(counter), static_cast<int64_t>(frame.presentationTime),
        static_cast<int64_t>(frame.completionTime), static_cast<int64_t>(frame.decodeTime));
    if (scheduled_.full() || (estimate.flags & ClockEstimate::Resynchronise) != 0) {
        rebase(now(), estimate.targetStreamBase);
    }
    if ((estimate.flags & ClockEstimate::RateValid) != 0) {
        const uint64_t fresh = now();
        rebase(fresh, streamTimeAt(fresh));
        rate_ = estimate.newRate;
    }
    frame.displayTime = displayTimeOf(frame);
}

void VideoFrameScheduler::resetScheduler(bool keepCurrent) {
    std::lock_guard lock(mutex_);
    resetLocked(keepCurrent);
    if (!keepCurrent) {
        keepSpares_ = false;
        destroySpareImages();
    }
}

void VideoFrameScheduler::resetLocked(bool keepCurrent) {
    while (VideoFrame* frame = scheduled_.popBack()) {
        returnFrame(frame);
    }
    if (!keepCurrent && currentFrame_ != nullptr) {
        queueForReturn(currentFrame_);
        currentFrame_ = nullptr;
    }
    estimator_.clearSamples();
    rebase(now(), 0);
    rate_ = 1.0;
}

uint32_t VideoFrameScheduler::removeScheduledIf(bool (*match)(const VideoFrame*, const void*),
                                                const void* context) {
    uint32_t returned = 0;
    for (uint8_t node = scheduled_.first(); node != FrameList::end();) {
        VideoFrame* frame = scheduled_.frame(node);
        if (match(frame, context)) {
            node = scheduled_.remove(node);
            returnFrame(frame);
            ++returned;
        } else {
            node = scheduled_.next(node);
        }
    }
    if (currentFrame_ != nullptr && match(currentFrame_, context)) {
        returnFrame(currentFrame_);
        currentFrame_ = nullptr;
        ++returned;
    }
    return returned;
}

uint32_t VideoFrameScheduler::returnFrames(VideoFrame* const* frames, uint32_t count) {
    drainReturnQueue();
    struct Set {
        VideoFrame* const* frames;
        uint32_t count;
    } set{frames, count};
    std::lock_guard lock(mutex_);
    return removeScheduledIf(
        [](const VideoFrame* frame, const void* context) {
            const Set* s = static_cast<const Set*>(context);
            for (uint32_t i = 0; i < s->count; ++i) {
                if (s->frames[i] == frame) {
                    return true;
                }
            }
            return false;
        },
        &set);
}

uint32_t VideoFrameScheduler::invalidateExternalFrames(VideoFrameReturnCallback callback, void* userData) {
    drainReturnQueue();
    struct Hook {
        VideoFrameReturnCallback callback;
        void* userData;
    } hook{callback, userData};
    std::lock_guard lock(mutex_);
    return removeScheduledIf(
        [](const VideoFrame* frame, const void* context) {
            const Hook* h = static_cast<const Hook*>(context);
            return frame->returnUserData == h->userData &&
                   (h->callback == nullptr ? frame->returnCallback != nullptr
                                           : frame->returnCallback == h->callback);
        },
        &hook);
}

VideoFrame* VideoFrameScheduler::requestFrame(uint32_t width, uint32_t height) {
    KV_PROFILE_ZONE("VideoFrameScheduler::requestFrame");
    VideoFrame* frame = nullptr;
    PlaneImages images;
    bool spare = false;
    {
        std::lock_guard lock(mutex_);
        for (int sacrificed = 0; free_.empty() && sacrificed < 2 && !scheduled_.empty(); ++sacrificed) {
            returnFrame(scheduled_.popFront());
        }
        frame = free_.popFront();
        keepSpares_ = true;
        if (frame != nullptr && takeSpareImages(width, height, images)) {
            spare = true;
        }
    }
    if (frame == nullptr) {
        return nullptr;
    }
    if (!spare) {
        images.luma = createPlaneImage(gfx::ERHIFormat::R8_UNORM, width, height);
        images.cb = images.luma == 0 ? 0 : createPlaneImage(gfx::ERHIFormat::R8_UNORM, width / 2, height / 2);
        images.cr = images.cb == 0 ? 0 : createPlaneImage(gfx::ERHIFormat::R8_UNORM, width / 2, height / 2);
    }
    if (images.luma == 0 || images.cb == 0 || images.cr == 0) {
        destroyImages(images.luma, images.cb, images.cr);
        std::lock_guard lock(mutex_);
        free_.append(frame);
        return nullptr;
    }
    frame->frameNumber = 0;
    frame->flags = 0;
    frame->width = 0;
    frame->height = 0;
    for (int i = 0; i < 4; ++i) {
        frame->lumaRect[i] = i < 2 ? 0.0f : 1.0f;
        frame->chromaRect[i] = i < 2 ? 0.0f : 1.0f;
    }
    KV_CHECK(frame->texturePlane == 0);
    KV_CHECK(frame->texturePlaneChroma == 0);
    KV_CHECK(frame->texturePlaneCr == 0);
    frame->planeCount = 3;
    frame->texturePlane = images.luma;
    frame->texturePlaneChroma = images.cb;
    frame->texturePlaneCr = images.cr;
    return frame;
}

void VideoFrameScheduler::returnFrame(VideoFrame* frame) {
    KV_CHECK_MSG(frame != nullptr, "frame");
    if (frame->returnCallback != nullptr) {
        frame->returnCallback(frame->returnUserData, frame);
        return;
    }
    std::lock_guard lock(mutex_);
    keepOrDestroyImages(*frame);
    free_.append(frame);
}

// Rested spare images of the size asked for; spares of another size (the stream changed it) go.
bool VideoFrameScheduler::takeSpareImages(uint32_t width, uint32_t height, PlaneImages& images) {
    bool found = false;
    uint64_t executions = 0;
    bool executionsRead = false;
    for (SpareImages& spare : spares_) {
        if (spare.images.luma == 0) {
            continue;
        }
        const bool sameSize = spare.width == width && spare.height == height;
        if (!sameSize) {
            destroyImages(spare.images.luma, spare.images.cb, spare.images.cr);
            spare = SpareImages();
            continue;
        }
        if (found) {
            continue;
        }
        if (!executionsRead) {
            executions = gfx::rsExecutionCount();
            executionsRead = true;
        }
        if (executions >= spare.restsUntil) {
            images = spare.images;
            found = true;
            spare = SpareImages();
        }
    }
    return found;
}

void VideoFrameScheduler::keepOrDestroyImages(VideoFrame& frame) {
    gfx::ImageDescriptor descriptor;
    if (keepSpares_ && frame.texturePlane != 0 && frame.texturePlaneChroma != 0 &&
        frame.texturePlaneCr != 0 &&
        gfx::rsGetImageDescriptor(gfx::ResourceHandle{frame.texturePlane}, &descriptor)) {
        for (SpareImages& spare : spares_) {
            if (spare.images.luma == 0) {
                spare = {{frame.texturePlane, frame.texturePlaneChroma, frame.texturePlaneCr},
                         descriptor.desc.width,
                         descriptor.desc.height,
                         gfx::rsExecutionCount() + kRestingExecutions};
                frame.texturePlane = 0;
                frame.texturePlaneChroma = 0;
                frame.texturePlaneCr = 0;
                return;
            }
        }
    }
    destroyImages(frame);
}

void VideoFrameScheduler::destroySpareImages() {
    for (SpareImages& spare : spares_) {
        destroyImages(spare.images.luma, spare.images.cb, spare.images.cr);
        spare = SpareImages();
    }
}

// Every waiting timed picture follows the current clock, so that the list stays in display order across
// re-bases and rate changes.
void VideoFrameScheduler::refreshDisplayTimes() {
    for (uint8_t node = scheduled_.first(); node != FrameList::end(); node = scheduled_.next(node)) {
        VideoFrame* frame = scheduled_.frame(node);
        if ((frame->flags & VFF_Untimed) == 0) {
            frame->displayTime = displayTimeOf(*frame);
        }
    }
}

// Before the first waiting picture that is not earlier: among equal times the newest goes first. Times
// compare by their signed difference, so that the order holds across a wrap of the counter.
void VideoFrameScheduler::insertByDisplayTime(VideoFrame* frame) {
    refreshDisplayTimes();
    uint8_t node = scheduled_.first();
    for (; node != FrameList::end(); node = scheduled_.next(node)) {
        if (!displayTimeBefore(scheduled_.frame(node)->displayTime, frame->displayTime)) {
            break;
        }
    }
    scheduled_.insertBefore(node, frame);
}

void VideoFrameScheduler::scheduleFrame(VideoFrame* frame, uint32_t mode) {
    KV_PROFILE_ZONE("VideoFrameScheduler::scheduleFrame");
    KV_CHECK_MSG(frame != nullptr, "frame");
    std::lock_guard lock(mutex_);
    if ((frame->flags & VFF_Untimed) == 0) {
        applyClockModel(*frame);
    }
    if ((frame->flags & VFF_Discontinuity) != 0) {
        resetLocked(false);
    }
    if (mode == kScheduleImmediate) {
        if (mode_ == kScheduleTimed) {
            resetLocked(true);
        }
        if (currentFrame_ != nullptr) {
            queueForReturn(currentFrame_);
        }
        makeCurrent(frame);
        newFrame_ = true;
    } else {
        if (mode_ != kScheduleTimed) {
            resetLocked(true);
        }
        mode_ = kScheduleTimed;
        if (scheduled_.full()) {
            returnFrame(scheduled_.popFront());
        }
        insertByDisplayTime(frame);
    }
    timingStats_.addFrame(frame->rtpTimestamp, frame->localTime, frame->flags);
    mode_ = mode;
}

bool VideoFrameScheduler::advanceScheduler(uint64_t counter) {
    KV_PROFILE_ZONE("VideoFrameScheduler::advanceScheduler");
    drainReturnQueue();
    std::lock_guard lock(mutex_);
    if (mode_ == kScheduleImmediate) {
        const bool arrived = newFrame_;
        newFrame_ = false;
        return arrived;
    }
    refreshDisplayTimes();
    if (scheduled_.empty()) {
        return false;
    }
    if (currentFrame_ != nullptr) {
        const uint64_t due = counter + clock_.ticksPerSecond * kDueAheadMs / 1000;
        const uint64_t earliest = scheduled_.frame(scheduled_.first())->displayTime;
        if (!displayTimeBefore(earliest, due)) {
            return false;
        }
        returnFrame(currentFrame_);
        currentFrame_ = nullptr;
    }
    makeCurrent(scheduled_.popFront());
    return true;
}

void VideoFrameScheduler::makeCurrent(VideoFrame* frame) {
    const FrameMetadataHeader& header = frame->metadata.header;
    if ((header.flags & FrameMetadataHeader::FlagPanTilt) != 0 &&
        (header.flags & FrameMetadataHeader::Flag128) != 0) {
        frame->flags |= VFF_CameraPosition;
        frame->cameraPosition[0] = header.pan;
        frame->cameraPosition[1] = header.tilt;
        frame->cameraPosition[2] = header.values128[2] / header.values128[0];
        frame->cameraPosition[3] = header.values128[2] / header.values128[1];
        frame->cameraPositionTime =
            frame->localTime + static_cast<int64_t>(static_cast<int32_t>(header.words129[0]));
    }
    if ((header.flags & FrameMetadataHeader::FlagRegion) != 0) {
        frame->flags |= VFF_Region;
        const float* r = header.region;
        frame->region[0] = (r[0] + r[2]) * 0.5f;
        frame->region[1] = (r[1] + r[3]) * 0.5f;
        frame->region[2] = r[2] - r[0];
        frame->region[3] = r[3] - r[1];
    }
    uint32_t best = 0;
    if (frame->utcTime != 0) {
        uint64_t bestDistance = UINT64_MAX;
        for (uint32_t i = 0; i < 16; ++i) {
            const uint64_t t = analyticsRing_[i].absoluteTime;
            const uint64_t distance = t > frame->utcTime ? t - frame->utcTime : frame->utcTime - t;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
    } else {
        uint32_t bestDistance = UINT32_MAX;
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t distance = rtpDistance(analyticsRing_[i].rtpTimestamp, frame->rtpTimestamp);
            if (i == 0 || distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
    }
    currentAnalytics_ = &analyticsRing_[best];
    currentFrame_ = frame;
}

void VideoFrameScheduler::queueForReturn(VideoFrame* frame) {
    std::lock_guard lock(returnQueueMutex_);
    returnQueue_.append(frame);
}

void VideoFrameScheduler::drainReturnQueue() {
    for (;;) {
        VideoFrame* frame = nullptr;
        {
            std::lock_guard lock(returnQueueMutex_);
            frame = returnQueue_.popFront();
        }
        if (frame == nullptr) {
            return;
        }
        returnFrame(frame);
    }
}

void VideoFrameScheduler::getCurrentFrameTime(sys::Time64& out) {
    std::lock_guard lock(mutex_);
    out = currentFrame_ != nullptr ? currentFrame_->localTime : 0;
}

bool VideoFrameScheduler::isCurrentFrame(const VideoFrame* frame) {
    std::lock_guard lock(mutex_);
    return frame == currentFrame_;
}

void VideoFrameScheduler::pushAnalytics(const VcaFrame& record) {
    std::lock_guard lock(mutex_);
    analyticsRing_[analyticsWriteIndex_] = record;
    analyticsWriteIndex_ = (analyticsWriteIndex_ + 1) % 16;
}

bool VideoFrameScheduler::copyCurrentFrame(VideoFrame& out) {
    std::lock_guard lock(mutex_);
    if (currentFrame_ == nullptr) {
        return false;
    }
    out = *currentFrame_;
    return out.width != 0 && out.height != 0;
}

bool VideoFrameScheduler::copyCurrentAnalytics(VcaFrame& out) {
    std::lock_guard lock(mutex_);
    if (currentAnalytics_ == nullptr) {
        return false;
    }
    out = *currentAnalytics_;
    return true;
}

bool VideoFrameScheduler::getFrameTiming(FrameTiming& out) {
    std::lock_guard lock(mutex_);
    return timingStats_.read(&out, out);
}

uint32_t VideoFrameScheduler::mode() {
    std::lock_guard lock(mutex_);
    return mode_;
}

uint32_t VideoFrameScheduler::scheduledCount() {
    std::lock_guard lock(mutex_);
    return scheduled_.size();
}

double VideoFrameScheduler::rate() {
    std::lock_guard lock(mutex_);
    return rate_;
}

} // namespace video
