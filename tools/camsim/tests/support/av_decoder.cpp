#include "support/av_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace camsim::test {

struct AvDecoder::State {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~State() {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
};

AvDecoder::AvDecoder(VideoCodec codec) : state_(std::make_unique<State>()) {
    const AVCodecID id = codec == VideoCodec::H264   ? AV_CODEC_ID_H264
                         : codec == VideoCodec::H265 ? AV_CODEC_ID_HEVC
                                                     : AV_CODEC_ID_MJPEG;
    const AVCodec* decoder = avcodec_find_decoder(id);
    state_->context = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
    state_->frame = av_frame_alloc();
    state_->packet = av_packet_alloc();
    if (state_->context == nullptr || state_->frame == nullptr || state_->packet == nullptr) {
        return;
    }
    state_->context->thread_count = 1;
    ok_ = avcodec_open2(state_->context, decoder, nullptr) == 0;
}

AvDecoder::~AvDecoder() = default;

std::vector<DecodedPicture> AvDecoder::decode(const Bytes& unit) {
    std::vector<DecodedPicture> out;
    if (!ok_ || unit.empty()) {
        return out;
    }
    if (av_new_packet(state_->packet, static_cast<int>(unit.size())) < 0) {
        return out;
    }
    std::copy(unit.begin(), unit.end(), state_->packet->data);
    const int sent = avcodec_send_packet(state_->context, state_->packet);
    av_packet_unref(state_->packet);
    if (sent < 0) {
        return out;
    }
    while (avcodec_receive_frame(state_->context, state_->frame) == 0) {
        DecodedPicture picture;
        picture.width = state_->frame->width;
        picture.height = state_->frame->height;
        picture.luma.resize(static_cast<size_t>(picture.width) * picture.height);
        for (int row = 0; row < picture.height; ++row) {
            const uint8_t* source =
                state_->frame->data[0] + static_cast<ptrdiff_t>(row) * state_->frame->linesize[0];
            std::copy(source, source + picture.width,
                      picture.luma.begin() + static_cast<ptrdiff_t>(row) * picture.width);
        }
        out.push_back(std::move(picture));
        av_frame_unref(state_->frame);
    }
    return out;
}

DecodedPicture decodeJpeg(const Bytes& jpeg) {
    AvDecoder decoder(VideoCodec::Jpeg);
    auto pictures = decoder.decode(jpeg);
    return pictures.empty() ? DecodedPicture{} : pictures.front();
}

} // namespace camsim::test
