#include "data/ca_capture_decoder_sink.h"

#include "video/decoder/decoder.h"
#include "video/deencap/encoded_frame.h"

CaCaptureDecoderSink* CaCaptureDecoderSink::create(utils::IHeap* heap, video::DecoderManager* decoders) {
    if (decoders == nullptr) {
        return nullptr;
    }
    auto* sink = utils::createHeapObject<CaCaptureDecoderSink>(heap, decoders);
    if (sink != nullptr && !sink->valid()) {
        utils::destroyHeapObject(sink);
        return nullptr;
    }
    return sink;
}

void CaCaptureDecoderSink::destroy(CaCaptureDecoderSink* sink) {
    utils::destroyHeapObject(sink);
}

CaCaptureDecoderSink::CaCaptureDecoderSink(utils::IHeap* heap, video::DecoderManager* decoders)
    : utils::HeapObject(heap) {
    // A recording has no camera to ask for key frames: the decoder's events are not needed.
    decoder_ = video::createDecoder(decoders, &scheduler_, nullptr, nullptr);
    if (decoder_ != nullptr) {
        decoder_->setSessionFlag(true);
    }
}

// The decoder's back end writes into the scheduler: it goes first.
CaCaptureDecoderSink::~CaCaptureDecoderSink() {
    if (decoder_ != nullptr) {
        video::destroyDecoder(decoder_);
    }
    scheduler_.resetScheduler(false);
}

void CaCaptureDecoderSink::reset() {
    // No frame: the decoder waits for the next key frame and refers to nothing it decoded before.
    decoder_->decodeFrameAsync(nullptr);
    scheduler_.resetScheduler(true);
}

void CaCaptureDecoderSink::decode(const video::EncodedFrameDescriptor& frame) {
    decoder_->decodeFrameAsync(&frame);
}

bool CaCaptureDecoderSink::present(uint64_t ticks, video::VideoFrame* out) {
    decoder_->update();
    scheduler_.advanceScheduler(ticks);
    return scheduler_.copyCurrentFrame(*out) && out->width != 0 && out->height != 0;
}
