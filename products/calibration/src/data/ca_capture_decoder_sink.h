#pragma once
// Decodes the frames the capture player plays: a decoder of the video pipeline writes the pictures into a
// frame scheduler of its own, from which the camera source takes the current picture like it takes the live
// one. The decoder's back end delivers on its own thread; everything else runs on the main thread.

#include "data/ca_image_source_capture_player.h"
#include "utils/memory.h"
#include "video/scheduler/video_frame_scheduler.h"
#include "video/video_fwd.h"

class CaCaptureDecoderSink final : public CaCaptureFrameSink, public utils::HeapObject {
public:
    // Null without a decoder manager or when it makes no decoder.
    static CaCaptureDecoderSink* create(utils::IHeap* heap, video::DecoderManager* decoders);
    static void destroy(CaCaptureDecoderSink* sink);

    CaCaptureDecoderSink(utils::IHeap* heap, video::DecoderManager* decoders);
    ~CaCaptureDecoderSink() override;
    CaCaptureDecoderSink(const CaCaptureDecoderSink&) = delete;
    CaCaptureDecoderSink& operator=(const CaCaptureDecoderSink&) = delete;

    bool valid() const { return decoder_ != nullptr; }
    // The picture shown stays until the first one decoded after the reset replaces it.
    void reset() override;
    void decode(const video::EncodedFrameDescriptor& frame) override;
    bool present(uint64_t ticks, video::VideoFrame* out) override;

private:
    video::VideoFrameScheduler scheduler_;
    video::Decoder* decoder_ = nullptr;
};
