#include "video/clip_writer.h"

#include "camsim/test_pattern.h"
#include "camsim/video_encoder.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <memory>

namespace camsim {

namespace {

struct ClipContextDeleter {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr) {
            uint8_t* buffer = nullptr;
            avio_close_dyn_buf(context->pb, &buffer);
            av_free(buffer);
        }
        avformat_free_context(context);
    }
};

// The parameter sets in front of the first picture of an Annex B access unit.
Bytes clipParameterSets(const Bytes& unit) {
    for (size_t i = 0; i + 4 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            const uint8_t type = unit[i + 3] & 0x1F;
            if (type == 1 || type == 5) {
                const size_t start = i > 0 && unit[i - 1] == 0 ? i - 1 : i;
                return Bytes(unit.begin(), unit.begin() + long(start));
            }
        }
    }
    return {};
}

} // namespace

Bytes makeClip(int width, int height, int framesPerSecond, int frames, uint32_t startTime,
               std::string* error) {
    auto fail = [&](const char* why) {
        if (error != nullptr) {
            *error = why;
        }
        return Bytes{};
    };
    auto encoder = VideoEncoder::create(VideoCodec::H264, width, height, framesPerSecond, error);
    if (!encoder) {
        return {};
    }
    TestPattern pattern(width, height);
    std::vector<Bytes> units;
    YuvFrame frame;
    const int64_t first = int64_t(startTime) * framesPerSecond;
    for (int i = 0; i < frames; ++i) {
        pattern.render(first + i, frame);
        Bytes unit = encoder->encode(frame, i == 0);
        if (!unit.empty()) {
            units.push_back(std::move(unit));
        }
    }
    if (units.empty()) {
        return fail("the encoder gave no pictures");
    }
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr) < 0) {
        return fail("no MP4 muxer");
    }
    std::unique_ptr<AVFormatContext, ClipContextDeleter> context(raw);
    AVStream* stream = avformat_new_stream(raw, nullptr);
    const Bytes parameterSets = clipParameterSets(units.front());
    if (stream == nullptr || parameterSets.empty()) {
        return fail("no stream");
    }
    stream->time_base = {1, 90000};
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = width;
    par->height = height;
    par->extradata = static_cast<uint8_t*>(av_mallocz(parameterSets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) {
        return fail("out of memory");
    }
    std::copy(parameterSets.begin(), parameterSets.end(), par->extradata);
    par->extradata_size = int(parameterSets.size());
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    if (avio_open_dyn_buf(&raw->pb) < 0) {
        return fail("out of memory");
    }
    const int header = avformat_write_header(raw, &options);
    av_dict_free(&options);
    if (header < 0) {
        return fail("the MP4 header was refused");
    }
    const int64_t step = 90000 / framesPerSecond;
    for (size_t i = 0; i < units.size(); ++i) {
        AVPacket* packet = av_packet_alloc();
        if (packet == nullptr || av_new_packet(packet, int(units[i].size())) < 0) {
            av_packet_free(&packet);
            return fail("out of memory");
        }
        std::copy(units[i].begin(), units[i].end(), packet->data);
        packet->pts = packet->dts = int64_t(i) * step;
        packet->duration = step;
        packet->flags = i == 0 ? AV_PKT_FLAG_KEY : 0;
        packet->stream_index = 0;
        av_packet_rescale_ts(packet, {1, 90000}, stream->time_base);
        const int written = av_write_frame(raw, packet);
        av_packet_free(&packet);
        if (written < 0) {
            return fail("a picture was refused");
        }
    }
    if (av_write_trailer(raw) < 0) {
        return fail("the MP4 trailer was refused");
    }
    uint8_t* buffer = nullptr;
    const int size = avio_close_dyn_buf(raw->pb, &buffer);
    raw->pb = nullptr;
    Bytes out(buffer, buffer + std::max(size, 0));
    av_free(buffer);
    return out;
}

} // namespace camsim
