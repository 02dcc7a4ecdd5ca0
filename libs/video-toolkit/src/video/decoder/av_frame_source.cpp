#include "video/decoder/av_frame_source.h"

#include "sys/thread.h"
#include "utils/byte_order.h"
#include "utils/profiler.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace video {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

AVCodecID codecIdOf(uint32_t codecKind) {
    switch (codecKind) {
    case CodecKind::H264:
        return AV_CODEC_ID_H264;
    case CodecKind::H265:
        return AV_CODEC_ID_HEVC;
    case CodecKind::Jpeg:
        return AV_CODEC_ID_MJPEG;
    default:
        return AV_CODEC_ID_NONE;
    }
}

// Bytes of the Annex B form: every length prefix becomes a start code, parameter sets go in front.
uint64_t annexBSize(const SourceFrame& frame) {
    uint64_t size = frame.size;
    if (frame.parameterSets != nullptr) {
        for (uint32_t i = 0; i < EncodedFrameDescriptor::SlotCount; ++i) {
            if (frame.parameterSets[i].size != 0) {
                size += sizeof(kStartCode) + frame.parameterSets[i].size;
            }
        }
    }
    return size;
}

// False when a unit's length runs past the frame.
bool writeAnnexB(const SourceFrame& frame, uint8_t* out) {
    if (frame.parameterSets != nullptr) {
        // VPS, SPS, PPS: the order a decoder needs them in.
        for (uint32_t slot : {EncodedFrameDescriptor::SlotVps, EncodedFrameDescriptor::SlotSps,
                              EncodedFrameDescriptor::SlotPps}) {
            const EncodedFrameDescriptor::ParameterSet& set = frame.parameterSets[slot];
            if (set.size == 0) {
                continue;
            }
            std::memcpy(out, kStartCode, sizeof(kStartCode));
            std::memcpy(out + sizeof(kStartCode), set.bytes, set.size);
            out += sizeof(kStartCode) + set.size;
        }
    }
    uint64_t at = 0;
    while (at + 4 <= frame.size) {
        const uint8_t* p = frame.data + at;
        const uint64_t length = utils::loadBe32(p);
        if (length > frame.size - at - 4) {
            return false;
        }
        std::memcpy(out, kStartCode, sizeof(kStartCode));
        std::memcpy(out + 4, p + 4, length);
        out += 4 + length;
        at += 4 + length;
    }
    return at == frame.size;
}

uint32_t pictureTypeOf(const AVFrame* frame) {
    if (frame->key_frame != 0 || frame->pict_type == AV_PICTURE_TYPE_I) {
        return PictureType::Key;
    }
    if (frame->pict_type == AV_PICTURE_TYPE_B) {
        return PictureType::B;
    }
    return PictureType::P;
}

bool isPlanar420(int format) {
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

} // namespace

void* retainSourcePicture(void* owner) {
    // A new reference to the same buffers: the decoder reuses a buffer only once every reference is gone.
    return owner != nullptr ? av_frame_clone(static_cast<const AVFrame*>(owner)) : nullptr;
}

void releaseSourcePicture(void* holder) {
    AVFrame* frame = static_cast<AVFrame*>(holder);
    av_frame_free(&frame);
}

AvFrameSource::AvFrameSource(const SourceCallbacks& callbacks) : callbacks_(callbacks) {
    frame_ = av_frame_alloc();
    converted_ = av_frame_alloc();
    if (frame_ != nullptr && converted_ != nullptr) {
        thread_ = sys::createThread("Video decode", threadEntry, this);
    }
}

AvFrameSource::~AvFrameSource() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    room_.notify_all();
    if (thread_ != nullptr) {
        sys::destroyThread(thread_);
    }
    for (Queued& item : queue_) {
        av_packet_free(&item.packet);
    }
    dropKept();
    avcodec_free_context(&previous_);
    closeCodec();
    av_frame_free(&frame_);
    av_frame_free(&converted_);
}

bool AvFrameSource::addFrame(const SourceFrame& frame) {
    KV_PROFILE_ZONE("video::AvFrameSource::addFrame");
    if (thread_ == nullptr || codecIdOf(frame.codecKind) == AV_CODEC_ID_NONE || frame.size == 0 ||
        frame.size > INT32_MAX / 2) {
        return false;
    }
    const bool annexB = frame.codecKind != CodecKind::Jpeg;
    SourceFrame units = frame;
    if (!annexB || frame.pictureType != PictureType::Key) {
        units.parameterSets = nullptr;
    }
    const uint64_t size = annexB ? annexBSize(units) : frame.size;
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr || av_new_packet(packet, static_cast<int>(size)) != 0) {
        av_packet_free(&packet);
        return false;
    }
    if (annexB) {
        if (!writeAnnexB(units, packet->data)) {
            av_packet_free(&packet);
            return false;
        }
    } else {
        std::memcpy(packet->data, frame.data, frame.size);
    }
    packet->pts = static_cast<int64_t>(frame.userValue);
    packet->dts = AV_NOPTS_VALUE;
    if (frame.pictureType == PictureType::Key) {
        packet->flags |= AV_PKT_FLAG_KEY;
    }
    {
        // A full queue holds the caller back until the decoder has taken a frame: the frame is not lost.
        std::unique_lock lock(mutex_);
        const bool room = room_.wait_for(lock, kQueueRoomWait,
                                         [this] { return stopping_ || queue_.size() < kMaxQueuedFrames; });
        if (!room || stopping_) {
            av_packet_free(&packet);
            return false;
        }
        queue_.push_back({packet, frame.codecKind, frame.pictureType, frame.discontinuity, frame.leading,
                          frame.pixels, frame.rtpTimestamp});
    }
    wake_.notify_one();
    return true;
}

void AvFrameSource::threadEntry(void* self) {
    static_cast<AvFrameSource*>(self)->run();
}

void AvFrameSource::run() {
    for (;;) {
        Queued item{};
        {
            std::unique_lock lock(mutex_);
            const auto ready = [this] { return stopping_ || !queue_.empty(); };
            if (!holdsPictures()) {
                wake_.wait(lock, ready);
            } else if (!wake_.wait_for(lock, kInputPause, ready)) {
                lock.unlock();
                releaseHeldPictures();
                continue;
            }
            if (stopping_) {
                return;
            }
            item = queue_.front();
            queue_.pop_front();
            backlog_ = queue_.size();
        }
        room_.notify_one();
        handOutUs_ = 0;
        const uint64_t start = nowUs();
        decode(item);
        const uint64_t spent = nowUs() - start;
        pace_.noteFrame(item.rtpTimestamp, spent - std::min(spent, handOutUs_));
        av_packet_free(&item.packet);
    }
}

AVCodecContext* AvFrameSource::makeCodec(uint32_t codecKind, Threading threading) const {
    const AVCodec* codec = avcodec_find_decoder(codecIdOf(codecKind));
    if (codec == nullptr) {
        return nullptr;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr) {
        return nullptr;
    }
    context->thread_count = static_cast<int>(threading.threads);
    if (threading.frames) {
        context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    } else {
        // Pictures come out as soon as they are decoded, without frame-thread delay.
        context->thread_type = FF_THREAD_SLICE;
        context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    }
    if (avcodec_open2(context, codec, nullptr) != 0) {
        avcodec_free_context(&context);
    }
    return context;
}

bool AvFrameSource::openCodec(uint32_t codecKind, Threading threading) {
    closeCodec();
    codec_ = makeCodec(codecKind, threading);
    if (codec_ == nullptr) {
        return false;
    }
    codecKind_ = codecKind;
    noteThreading(threading);
    owed_ = 0;
    return true;
}

void AvFrameSource::noteThreading(Threading threading) {
    threads_.store(threading.threads);
    frameThreads_.store(threading.frames);
}

// Large pictures decode on frame and slice threads from a key frame where decoding starts afresh anyway
// (the first, or one after a break); any decoder that fell behind goes over at its next key frame.
AvFrameSource::Threading AvFrameSource::threadingFor(const Queued& item) const {
    const Threading current{std::max<uint32_t>(threads_.load(), 1), frameThreads_.load()};
    if (item.pictureType != PictureType::Key || item.codecKind == CodecKind::Jpeg || current.frames) {
        return current;
    }
    const bool restart = codec_ == nullptr || item.discontinuity;
    // Frame threads decode side by side only the frames that wait: one handed over at a time gains nothing.
    const bool behind = pace_.behind() && backlog_ > 0;
    if (!(restart && item.pixels >= kThreadedPixels) && !behind) {
        return current;
    }
    const uint32_t cores = std::thread::hardware_concurrency();
    return {std::clamp<uint32_t>(cores, 2, kMaxDecodeThreads), true};
}

bool AvFrameSource::handOver(const Queued& item, Threading threading) {
    AVCodecContext* next = makeCodec(item.codecKind, threading);
    if (next == nullptr) {
        return false;
    }
    previous_ = codec_;
    codec_ = next;
    noteThreading(threading);
    owed_ = 0;
    if (avcodec_send_packet(previous_, item.packet) == 0) {
        receivePictures(previous_);
    }
    duplicatePts_ = item.packet->pts;
    dropDuplicate_ = true;
    return true;
}

void AvFrameSource::finishHandover() {
    if (avcodec_send_packet(previous_, nullptr) == 0) {
        receivePictures(previous_);
    }
    avcodec_free_context(&previous_);
}

void AvFrameSource::closeCodec() {
    dropKept();
    rebuild_ = false;
    owed_ = 0;
    avcodec_free_context(&codec_);
    threads_.store(0);
    frameThreads_.store(false);
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    codecKind_ = 0;
}

uint64_t AvFrameSource::nowUs() const {
    if (callbacks_.nowUs != nullptr) {
        return callbacks_.nowUs(callbacks_.context);
    }
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void AvFrameSource::reportNeedsKeyFrame() {
    if (callbacks_.needsKeyFrame != nullptr) {
        callbacks_.needsKeyFrame(callbacks_.context);
    }
}

void AvFrameSource::decode(const Queued& item) {
    KV_PROFILE_ZONE("video::AvFrameSource::decode");
    if (previous_ != nullptr) {
        if (item.leading && !item.discontinuity && item.codecKind == codecKind_) {
            // It refers to pictures before the key frame the new decoder started at: only the old one has
            // them.
            if (avcodec_send_packet(previous_, item.packet) == 0) {
                receivePictures(previous_);
            }
            return;
        }
        finishHandover();
    }
    if (rebuild_) {
        // A key frame needs nothing before it.
        const bool fresh =
            item.pictureType == PictureType::Key || item.discontinuity || item.codecKind != codecKind_;
        if (fresh) {
            rebuild_ = false;
            dropKept();
        } else {
            rebuildReferences();
        }
    }
    const Threading threading = threadingFor(item);
    const bool sameCodec = codec_ != nullptr && codecKind_ == item.codecKind;
    // A break on frame threads replaces the decoder too: its held pictures go out once its threads ended.
    const bool replace = !sameCodec || threading.threads != threads_.load() ||
                         threading.frames != frameThreads_.load() || (item.discontinuity && threading.frames);
    if (replace && sameCodec && !item.discontinuity && handOver(item, threading)) {
        // The new decoder takes the key frame too, below.
    } else if (replace) {
        // Pictures still held for reordering go out before the decoder is replaced.
        closeGivingOut();
        if (!openCodec(item.codecKind, threading)) {
            reportNeedsKeyFrame();
            return;
        }
    } else if (item.discontinuity) {
        // Pictures decoded before the break and still held for reordering are whole: they go out first.
        if (avcodec_send_packet(codec_, nullptr) == 0) {
            receivePictures();
        }
        avcodec_flush_buffers(codec_);
    }
    const int sent = avcodec_send_packet(codec_, item.packet);
    if (sent != 0 && sent != AVERROR(EAGAIN)) {
        // A frame the decoder rejects leaves its references unusable: start again at a key frame.
        avcodec_flush_buffers(codec_);
        owed_ = 0;
        dropKept();
        reportNeedsKeyFrame();
        return;
    }
    noteSent(item);
    receivePictures();
}

void AvFrameSource::noteSent(const Queued& item) {
    if (item.pictureType == PictureType::Key || item.discontinuity) {
        dropKept();
        givenOut_.clear();
        keptWhole_ = true;
    }
    if (!frameThreads_.load()) {
        dropKept();
        return;
    }
    ++owed_;
    AVPacket* copy = keptWhole_ && kept_.size() < kMaxKeptFrames ? av_packet_clone(item.packet) : nullptr;
    if (copy == nullptr) {
        dropKept();
        return;
    }
    kept_.push_back(copy);
}

void AvFrameSource::dropKept() {
    for (AVPacket*& packet : kept_) {
        av_packet_free(&packet);
    }
    kept_.clear();
    keptWhole_ = false;
}

bool AvFrameSource::holdsPictures() const {
    // With no kept frames to rebuild from, the pictures wait for the next frames rather than the decoder
    // losing its references.
    return codec_ != nullptr && previous_ == nullptr && frameThreads_.load() && owed_ > 0 && keptWhole_ &&
           !kept_.empty();
}

void AvFrameSource::releaseHeldPictures() {
    KV_PROFILE_ZONE("video::AvFrameSource::releaseHeldPictures");
    const Threading one{1, false};
    AVCodecContext* next = makeCodec(codecKind_, one);
    if (next == nullptr) {
        dropKept(); // keeps waiting for the next frames
        return;
    }
    closeGivingOut();
    codec_ = next;
    noteThreading(one);
    owed_ = 0;
    dropDuplicate_ = false;
    rebuild_ = true;
}

void AvFrameSource::rebuildReferences() {
    KV_PROFILE_ZONE("video::AvFrameSource::rebuildReferences");
    rebuild_ = false;
    for (AVPacket* packet : kept_) {
        givenOut_.push_back(packet->pts);
        if (avcodec_send_packet(codec_, packet) == 0) {
            receivePictures();
        }
    }
    dropKept();
}

bool AvFrameSource::alreadyGivenOut(int64_t pts) const {
    return std::find(givenOut_.begin(), givenOut_.end(), pts) != givenOut_.end();
}

bool AvFrameSource::takeReceived(const AVCodecContext* from) {
    const bool duplicate = from == codec_ && dropDuplicate_ && frame_->pts == duplicatePts_;
    dropDuplicate_ = dropDuplicate_ && !duplicate;
    if (from == codec_ && owed_ > 0) {
        --owed_;
    }
    return !duplicate && !(from == codec_ && alreadyGivenOut(frame_->pts));
}

void AvFrameSource::receivePictures(AVCodecContext* codec) {
    AVCodecContext* from = codec != nullptr ? codec : codec_;
    while (avcodec_receive_frame(from, frame_) == 0) {
        if (takeReceived(from)) {
            deliver(frame_);
        }
        av_frame_unref(frame_);
    }
}

void AvFrameSource::closeGivingOut() {
    if (codec_ == nullptr) {
        return;
    }
    if (avcodec_send_packet(codec_, nullptr) == 0) {
        while (avcodec_receive_frame(codec_, frame_) == 0) {
            // Out of memory, the picture is lost as any the decoder could not make.
            AVFrame* picture = takeReceived(codec_) ? av_frame_alloc() : nullptr;
            if (picture != nullptr) {
                av_frame_move_ref(picture, frame_);
                drained_.push_back(picture);
            }
            av_frame_unref(frame_);
        }
    }
    // Closing joins the frame threads: none of them is left to touch a picture its receiver reads.
    avcodec_free_context(&codec_);
    for (AVFrame*& picture : drained_) {
        deliver(picture);
        av_frame_free(&picture);
    }
    drained_.clear();
}

void AvFrameSource::deliver(AVFrame* frame) {
    AVFrame* planar = frame;
    if (!isPlanar420(frame->format)) {
        // Other samplings (4:2:2 JPEG, for one) are brought to 4:2:0 first.
        scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                       AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        av_frame_unref(converted_);
        converted_->format = AV_PIX_FMT_YUV420P;
        converted_->width = frame->width;
        converted_->height = frame->height;
        if (scaler_ == nullptr || av_frame_get_buffer(converted_, 0) != 0 ||
            sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, converted_->data,
                      converted_->linesize) != frame->height) {
            return;
        }
        av_frame_copy_props(converted_, frame);
        planar = converted_;
    }
    SourcePicture picture;
    picture.userValue = static_cast<uint64_t>(frame->pts);
    picture.width = static_cast<uint32_t>(frame->width);
    picture.height = static_cast<uint32_t>(frame->height);
    if (frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0) {
        picture.sampleAspectX = static_cast<uint32_t>(frame->sample_aspect_ratio.num);
        picture.sampleAspectY = static_cast<uint32_t>(frame->sample_aspect_ratio.den);
    }
    for (int i = 0; i < 3; ++i) {
        picture.planes[i] = planar->data[i]; // Y, Cb, Cr
        picture.pitches[i] = static_cast<uint32_t>(planar->linesize[i]);
    }
    picture.pictureType = pictureTypeOf(frame);
    picture.bt709 = frame->colorspace == AVCOL_SPC_BT709;
    picture.fullRange = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P ||
                        frame->format == AV_PIX_FMT_YUVJ422P || frame->format == AV_PIX_FMT_YUVJ444P;
    picture.corrupt = (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0;
    picture.owner = planar;
    if (callbacks_.picture != nullptr) {
        // A slow frame pool is no decoder falling behind.
        const uint64_t start = nowUs();
        callbacks_.picture(callbacks_.context, picture);
        handOutUs_ += nowUs() - start;
    }
}

} // namespace video
