#include "camsim/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <deque>
#include <mutex>
#include <string>

#include <cstring>

namespace camsim {

namespace {

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// The most B-frames between two reference pictures that both encoders take.
constexpr int kMaxBFrames = 16;

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

class LibavEncoder final : public VideoEncoder {
public:
    LibavEncoder(VideoCodec codec, int bFrames)
        : codec_(codec), bFrames_(codec == VideoCodec::Jpeg ? 0 : bFrames) {}

    bool open(int width, int height, int fps, int keyFrameSeconds, std::string& error) {
        const char* name = codec_ == VideoCodec::H264   ? "libx264"
                           : codec_ == VideoCodec::H265 ? "libx265"
                                                        : "mjpeg";
        const AVCodec* encoder = avcodec_find_encoder_by_name(name);
        if (encoder == nullptr) {
            error = std::string("encoder not available: ") + name;
            return false;
        }
        context_.reset(avcodec_alloc_context3(encoder));
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!context_ || !frame_ || !packet_) {
            error = "out of memory";
            return false;
        }
        AVCodecContext* c = context_.get();
        c->width = width;
        c->height = height;
        c->time_base = AVRational{1, fps};
        c->framerate = AVRational{fps, 1};
        c->gop_size = fps * keyFrameSeconds;
        c->max_b_frames = bFrames_;
        c->thread_count = 1;
        AVDictionary* options = nullptr;
        switch (codec_) {
        case VideoCodec::H264:
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            av_dict_set(&options, "preset", "ultrafast", 0);
            av_dict_set(&options, "forced-idr", "1", 0);
            if (bFrames_ == 0) {
                av_dict_set(&options, "tune", "zerolatency", 0);
            }
            // Parameter sets before every key frame, so that a client that joins late can start decoding.
            // Longer groups than the usual two seconds are asked for exactly: no key frames at scene cuts.
            // B-frames come as a pyramid (B-frames that others refer to) in open groups of pictures.
            av_dict_set(&options, "x264-params",
                        bFrames_ > 0          ? "repeat-headers=1:b-pyramid=normal:open-gop=1:scenecut=0"
                        : keyFrameSeconds > 2 ? "repeat-headers=1:scenecut=0"
                                              : "repeat-headers=1",
                        0);
            break;
        case VideoCodec::H265:
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            av_dict_set(&options, "preset", "ultrafast", 0);
            av_dict_set(&options, "forced-idr", "1", 0);
            if (bFrames_ == 0) {
                av_dict_set(&options, "tune", "zerolatency", 0);
                av_dict_set(&options, "x265-params",
                            "repeat-headers=1:log-level=error:pools=none:frame-threads=1", 0);
            } else {
                const std::string params = "repeat-headers=1:log-level=error:pools=none:frame-threads=1:"
                                           "b-pyramid=1:open-gop=1:b-adapt=0:bframes=" +
                                           std::to_string(bFrames_);
                av_dict_set(&options, "x265-params", params.c_str(), 0);
            }
            break;
        case VideoCodec::Jpeg:
            c->pix_fmt = AV_PIX_FMT_YUVJ420P;
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->color_range = AVCOL_RANGE_JPEG;
            // The RTP form rebuilds the standard tables on the receiver, so optimised ones must not be used.
            av_dict_set(&options, "huffman", "default", 0);
            break;
        }
        const int result = avcodec_open2(c, encoder, &options);
        av_dict_free(&options);
        if (result < 0) {
            error = "cannot open " + std::string(name) + ": " + averror(result);
            return false;
        }
        frame_->format = c->pix_fmt;
        frame_->width = width;
        frame_->height = height;
        if (av_frame_get_buffer(frame_.get(), 0) < 0) {
            error = "cannot allocate a frame";
            return false;
        }
        return true;
    }

    Bytes encode(const YuvFrame& picture, bool forceKeyFrame) override {
        AVCodecContext* c = context_.get();
        if (picture.width != c->width || picture.height != c->height ||
            av_frame_make_writable(frame_.get()) < 0) {
            return {};
        }
        copyPlane(picture.y.data(), picture.width, picture.height, 0);
        copyPlane(picture.u.data(), picture.width / 2, picture.height / 2, 1);
        copyPlane(picture.v.data(), picture.width / 2, picture.height / 2, 2);
        frame_->pts = pts_++;
        frame_->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (codec_ == VideoCodec::Jpeg) {
            frame_->quality = FF_QP2LAMBDA * 4;
        }
        if (avcodec_send_frame(c, frame_.get()) < 0) {
            return {};
        }
        receivePackets();
        return nextUnit();
    }

    Bytes flush() override {
        if (!flushing_) {
            flushing_ = true;
            if (avcodec_send_frame(context_.get(), nullptr) == 0) {
                receivePackets();
            }
        }
        return nextUnit();
    }

    int64_t lastPicture() const override { return lastPicture_; }
    bool lastUnitIsKey() const override { return lastKey_; }

    VideoCodec codec() const override { return codec_; }

private:
    struct Unit {
        Bytes bytes;
        int64_t picture = 0;
        bool key = false;
    };

    void receivePackets() {
        AVCodecContext* c = context_.get();
        while (avcodec_receive_packet(c, packet_.get()) == 0) {
            pending_.push_back({Bytes(packet_->data, packet_->data + packet_->size), packet_->pts,
                                (packet_->flags & AV_PKT_FLAG_KEY) != 0});
            av_packet_unref(packet_.get());
        }
    }

    // One unit a call: an encoder with B-frames may hand out several once the pictures it held are coded.
    Bytes nextUnit() {
        if (pending_.empty()) {
            return {};
        }
        Unit unit = std::move(pending_.front());
        pending_.pop_front();
        lastPicture_ = unit.picture;
        lastKey_ = unit.key;
        return std::move(unit.bytes);
    }

    void copyPlane(const uint8_t* source, int width, int height, int plane) {
        for (int row = 0; row < height; ++row) {
            std::memcpy(frame_->data[plane] + static_cast<ptrdiff_t>(row) * frame_->linesize[plane],
                        source + static_cast<size_t>(row) * width, static_cast<size_t>(width));
        }
    }

    VideoCodec codec_;
    int bFrames_;
    std::deque<Unit> pending_;
    int64_t lastPicture_ = 0;
    bool lastKey_ = false;
    bool flushing_ = false;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> context_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    int64_t pts_ = 0;
};

} // namespace

std::unique_ptr<VideoEncoder> VideoEncoder::create(VideoCodec codec, int width, int height,
                                                   int framesPerSecond, std::string* error,
                                                   int keyFrameSeconds, int bFrames) {
    // The encoders' own chatter (statistics on close) is of no use in a test log.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    std::string reason;
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0 || framesPerSecond <= 0 ||
        keyFrameSeconds <= 0 || bFrames < 0 || bFrames > kMaxBFrames) {
        reason = "bad picture size, frame rate, key frame interval or B-frame count";
    } else {
        auto encoder = std::make_unique<LibavEncoder>(codec, bFrames);
        if (encoder->open(width, height, framesPerSecond, keyFrameSeconds, reason)) {
            return encoder;
        }
    }
    if (error != nullptr) {
        *error = reason;
    }
    return nullptr;
}

} // namespace camsim

#if defined(__SANITIZE_ADDRESS__)
// libx265 keeps a few allocations of every encoder it opened until the process ends; they are not ours to
// free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}
#endif
