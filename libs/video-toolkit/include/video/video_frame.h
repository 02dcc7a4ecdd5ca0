#pragma once
// One decoded picture as the video views see it, and the pool interface through which decoders obtain
// pictures to fill and hand them over for display (the frame scheduler implements it).
#include "video/deencap/frame_metadata.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace video {

// Picture-type and state bits of VideoFrame::flags.
enum : uint32_t {
    VFF_Region = 1u << 0,
    VFF_CameraPosition = 1u << 1,
    VFF_IFrame = 4,
    VFF_PFrame = 8,
    VFF_BFrame = 16,
    VFF_Untimed = 1u << 30,
    VFF_Discontinuity = 1u << 31,
};

using VideoFrameReturnCallback = void (*)(void* userData, VideoFrame* frame);

struct VideoFrame {
    uint64_t frameNumber = 0;
    sys::Time64 localTime = 0;
    sys::Time64 utcTime = 0;
    uint32_t rtpTimestamp = 0;
    uint64_t completionTime = 0;   // ticks
    uint64_t presentationTime = 0; // ticks
    uint64_t decodeTime = 0;       // ticks
    uint64_t displayTime = 0;      // ticks, set by the scheduler
    uint32_t flags = 0;
    uint32_t pixelAspectX = 1;
    uint32_t pixelAspectY = 1;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t planeCount = 0;
    uint32_t texturePlane = 0;
    // The chroma: Cb and Cr interleaved in one image, or Cb alone when texturePlaneCr holds Cr (each R8 at
    // half the luma size, as a decoder gives them).
    uint32_t texturePlaneChroma = 0;
    uint32_t texturePlaneCr = 0;
    float lumaRect[4] = {0, 0, 1, 1};
    float chromaRect[4] = {0, 0, 1, 1};
    // Region (metadata item 133): centre x, centre y, width, height.
    float region[4] = {};
    // Camera position (items 128 and 129): pan, tilt, two ratios of the item-128 values.
    float cameraPosition[4] = {};
    uint64_t cameraPositionTime = 0;
    FrameMetadata metadata;
    uint32_t colourConversion = 1;
    // Return hook: a frame with a callback belongs to someone else and goes back through it.
    void* returnUserData = nullptr;
    uint32_t returnIndex = 0;
    VideoFrameReturnCallback returnCallback = nullptr;
};

// Scheduling modes.
enum : uint32_t { kScheduleImmediate = 0, kScheduleTimed = 1 };

class VideoFramePool {
public:
    virtual ~VideoFramePool() = default;
    virtual void resetScheduler(bool keepCurrent) = 0;
    virtual uint32_t returnFrames(VideoFrame* const* frames, uint32_t count) = 0;
    // Gives back every scheduled or current frame with this hook (any callback when `callback` is null).
    virtual uint32_t invalidateExternalFrames(VideoFrameReturnCallback callback, void* userData) = 0;
    // A pool frame with a luma image of width x height and Cb and Cr images of half that, or null.
    virtual VideoFrame* requestFrame(uint32_t width, uint32_t height) = 0;
    virtual void returnFrame(VideoFrame* frame) = 0;
    virtual void scheduleFrame(VideoFrame* frame, uint32_t mode) = 0;
    virtual void getCurrentFrameTime(sys::Time64& out) = 0;
    virtual bool isCurrentFrame(const VideoFrame* frame) = 0;
    virtual void pushAnalytics(const VcaFrame& record) = 0;
};

} // namespace video
