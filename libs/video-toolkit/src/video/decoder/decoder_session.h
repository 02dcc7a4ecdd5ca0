#pragma once
// The decoder session of one stream: submits encoded frames to its decoding layer, remembers the last 256
// submissions by frame number, and turns each decoded picture into a frame of the stream's frame scheduler.
//
// Threads: decodeFrameAsync on the packet thread; transferVideoFrame and the key-frame notification on the
// decode thread.
#include "utils/memory.h"
#include "video/decoder/av_frame_source.h"
#include "video/decoder/decoder_backend.h"
#include "video/decoder/submission_ring.h"

#include <atomic>
#include <cstdint>

namespace video {

class DecoderSessionDRELX final : public IDecoderSession, public utils::HeapObject {
public:
    DecoderSessionDRELX(utils::IHeap* heap, IDecoderBackend* backend, DecoderEventCallback eventCallback,
                        void* userData);
    ~DecoderSessionDRELX() override;

    uint32_t decodeFrameAsync(const EncodedFrameDescriptor& descriptor, VideoFramePool* frameSink) override;
    // A frame left out: the key frame decoding resumes at starts the decoder afresh.
    void skipFrame(const EncodedFrameDescriptor&) override { resumePending_.store(true); }
    void flush() override {}
    void setFlag(bool) override {}
    IDecoderBackend* getBackend() override { return backend_; }

private:
    static void onNeedsKeyFrame(void* self);
    static void onPicture(void* self, const SourcePicture& picture);
    void transferVideoFrame(const SourcePicture& picture);

    IDecoderBackend* backend_;
    DecoderEventCallback eventCallback_;
    void* userData_;
    std::atomic<uint8_t> needsKeyFrame_{1};
    std::atomic<bool> resumePending_{false};
    std::atomic<VideoFramePool*> frameSink_{nullptr};
    bool starved_ = false; // decode thread only

    SubmissionRing submissions_;

    // Last: created after the tables above, destroyed (its thread stopped) before them.
    AvFrameSource* source_ = nullptr;
};

} // namespace video
