#include "camsim/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <mutex>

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

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

class LibavEncoder final : public VideoEncoder {
public:
    explicit LibavEncoder(VideoCodec codec) : codec_(codec) {}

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
        c->max_b_frames = 0;
        c->thread_count = 1;
        AVDictionary* options = nullptr;
        switch (codec_) {
        case VideoCodec::H264:
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            av_dict_set(&options, "preset", "ultrafast", 0);
            av_dict_set(&options, "tune", "zerolatency", 0);
            av_dict_set(&options, "forced-idr", "1", 0);
            // Parameter sets before every key frame, so that a client that joins late can start decoding.
            // Longer groups than the usual two seconds are asked for exactly: no key frames at scene cuts.
            av_dict_set(&options, "x264-params",
                        keyFrameSeconds > 2 ? "repeat-headers=1:scenecut=0" : "repeat-headers=1", 0);
            break;
        case VideoCodec::H265:
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            av_dict_set(&options, "preset", "ultrafast", 0);
            av_dict_set(&options, "tune", "zerolatency", 0);
            av_dict_set(&options, "forced-idr", "1", 0);
            av_dict_set(&options, "x265-params",
                        "repeat-headers=1:log-level=error:pools=none:frame-threads=1", 0);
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
        Bytes out;
        while (avcodec_receive_packet(c, packet_.get()) == 0) {
            out.insert(out.end(), packet_->data, packet_->data + packet_->size);
            av_packet_unref(packet_.get());
        }
        return out;
    }

    VideoCodec codec() const override { return codec_; }

private:
    void copyPlane(const uint8_t* source, int width, int height, int plane) {
        for (int row = 0; row < height; ++row) {
            std::memcpy(frame_->data[plane] + static_cast<ptrdiff_t>(row) * frame_->linesize[plane],
                        source + static_cast<size_t>(row) * width, static_cast<size_t>(width));
        }
    }

    VideoCodec codec_;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> context_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    int64_t pts_ = 0;
};

} // namespace

std::unique_ptr<VideoEncoder> VideoEncoder::create(VideoCodec codec, int width, int height,
                                                   int framesPerSecond, std::string* error,
                                                   int keyFrameSeconds) {
    // The encoders' own chatter (statistics on close) is of no use in a test log.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    std::string reason;
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0 || framesPerSecond <= 0 ||
        keyFrameSeconds <= 0) {
        reason = "bad picture size, frame rate or key frame interval";
    } else {
        auto encoder = std::make_unique<LibavEncoder>(codec);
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
