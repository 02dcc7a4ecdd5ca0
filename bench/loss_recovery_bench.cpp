// Pictures shown after random packet loss, against the limit: the pictures whose own packets and whose
// references all arrived (a lost packet of parameter sets alone costs no picture: the camera repeats the same
// ones). The simulated camera's 720p H.264 and H.265 streams (every picture a reference,
// and three B-frames between references of which two are referred to by none) lose 0.1 %, 1 % and 5 % of
// their packets (a fixed seed); the front hands on what the decoder would decode (after a loss that reaches
// a picture others refer to it waits for the next key frame; an H.265 picture marked as referring to a lost
// one is left out alone), and libavcodec decodes it once to check that every shown picture is the sender's.
// Counters: shown, decodable, ratio (goal at least 0.95), wrong (must be 0); the time column is the front's
// work per run.
#include "camsim/camera.h"
#include "camsim/h264_packetizer.h"
#include "camsim/h265_packetizer.h"
#include "camsim/test_pattern.h"
#include "camsim/video_encoder.h"
#include "utils/memory.h"
#include "video/deencap/rtp_deencapsulator.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kLossFrames = 300;

struct LossStream {
    std::vector<Bytes> packets;
    std::vector<size_t> unitOfPacket;
    std::vector<Bytes> units; // Annex B, decoding order
    std::vector<int64_t> pictureOfUnit;
    std::map<uint32_t, size_t> unitOfTimestamp;
};

constexpr int kH264 = 0;
constexpr int kH265 = 1;

const LossStream& lossStream(int codec, int bFrames) {
    static std::map<std::pair<int, int>, LossStream> cache;
    LossStream& stream = cache[{codec, bFrames}];
    if (!stream.units.empty()) {
        return stream;
    }
    auto encoder =
        camsim::VideoEncoder::create(codec == kH264 ? camsim::VideoCodec::H264 : camsim::VideoCodec::H265,
                                     1280, 720, 25, nullptr, 2, bFrames);
    if (!encoder) {
        return stream;
    }
    std::unique_ptr<camsim::RtpPacketizer> packetizer;
    if (codec == kH264) {
        packetizer = std::make_unique<camsim::H264Packetizer>(camsim::kPayloadTypeH264, 1);
    } else {
        packetizer = std::make_unique<camsim::H265Packetizer>(camsim::kPayloadTypeH265, 1);
    }
    camsim::TestPattern pattern(1280, 720);
    camsim::YuvFrame picture;
    const auto send = [&](Bytes unit) {
        if (unit.empty()) {
            return;
        }
        const auto timestamp = uint32_t(encoder->lastPicture() * 3600);
        stream.unitOfTimestamp[timestamp] = stream.units.size();
        (void)packetizer->packetize(unit.data(), unit.size(), timestamp, [&](const uint8_t* p, size_t n) {
            stream.packets.emplace_back(p, p + n);
            stream.unitOfPacket.push_back(stream.units.size());
        });
        stream.pictureOfUnit.push_back(encoder->lastPicture());
        stream.units.push_back(std::move(unit));
    };
    for (int i = 0; i < kLossFrames; ++i) {
        pattern.render(i, picture);
        send(encoder->encode(picture, i == 0));
    }
    for (Bytes unit = encoder->flush(); !unit.empty(); unit = encoder->flush()) {
        send(std::move(unit));
    }
    return stream;
}

// What the first slice of an Annex B unit says: a key picture (H.264 IDR, H.265 IRAP) and whether others
// may refer to it (H.264 nal_ref_idc, the H.265 types that end in _R).
struct UnitKind {
    bool key = false;
    bool reference = false;
};

UnitKind unitKind(int codec, const Bytes& unit) {
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1) {
            continue;
        }
        const uint8_t header = unit[i + 3];
        if (codec == kH264) {
            const uint32_t type = header & 0x1F;
            if (type == 1 || type == 5) {
                return {type == 5, (header & 0x60) != 0};
            }
        } else {
            const uint32_t type = (header >> 1) & 0x3F;
            if (type < 32) {
                const bool irap = type >= 16 && type <= 23;
                return {irap, irap || type % 2 == 1};
            }
        }
    }
    return {};
}

// Whether an RTP packet carries a slice of its picture (not only parameter sets or SEI, which the decoder
// does without when they repeat what it has).
bool carriesSlice(int codec, const Bytes& packet) {
    constexpr size_t kRtpHeader = 12;
    if (packet.size() <= kRtpHeader + 2) {
        return false;
    }
    const uint8_t* p = packet.data() + kRtpHeader;
    const size_t n = packet.size() - kRtpHeader;
    const auto isSlice = [codec](uint8_t header) {
        if (codec == kH264) {
            const uint32_t type = header & 0x1F;
            return type == 1 || type == 5;
        }
        return ((header >> 1) & 0x3F) < 32;
    };
    const uint32_t type = codec == kH264 ? p[0] & 0x1F : (p[0] >> 1) & 0x3F;
    const uint32_t fragment = codec == kH264 ? 28 : 49;
    const uint32_t aggregate = codec == kH264 ? 24 : 48;
    const size_t header = codec == kH264 ? 1 : 2;
    if (type == fragment) {
        return codec == kH264 ? isSlice(p[1]) : (p[2] & 0x3F) < 32;
    }
    if (type != aggregate) {
        return isSlice(p[0]);
    }
    for (size_t at = header; at + 2 < n;) {
        const size_t size = size_t(p[at]) << 8 | p[at + 1];
        if (isSlice(p[at + 2])) {
            return true;
        }
        at += 2 + size;
    }
    return false;
}

// Pictures whose own slices arrived and whose references did: the references of a picture lie among the
// reference pictures decoded before it since its group's key picture, and, for a leading picture (shown
// before that key picture), those of the group before and the leading pictures before it.
size_t decodableCount(int codec, const LossStream& stream, const std::vector<bool>& unitArrived) {
    size_t decodable = 0;
    bool groupIntact = true;
    bool previousGroupIntact = true;
    bool leadingIntact = true;
    int64_t keyPicture = 0;
    for (size_t i = 0; i < stream.units.size(); ++i) {
        const UnitKind kind = unitKind(codec, stream.units[i]);
        const bool key =
            kind.key || i == 0 || (stream.pictureOfUnit[i] % 50 == 0 && stream.pictureOfUnit[i] > keyPicture);
        if (key) {
            previousGroupIntact = groupIntact;
            groupIntact = true;
            leadingIntact = true;
            keyPicture = stream.pictureOfUnit[i];
        }
        const bool leading = stream.pictureOfUnit[i] < keyPicture;
        if (unitArrived[i] && groupIntact && (!leading || (previousGroupIntact && leadingIntact))) {
            ++decodable;
        }
        if (kind.reference && !unitArrived[i]) {
            if (leading) {
                leadingIntact = false;
            } else {
                groupIntact = false;
            }
        }
    }
    return decodable;
}

struct PictureHasher {
    explicit PictureHasher(int codecKind) {
        const AVCodec* codec = avcodec_find_decoder(codecKind == kH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
        context = avcodec_alloc_context3(codec);
        context->thread_count = 1;
        (void)avcodec_open2(context, codec, nullptr);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
    }
    ~PictureHasher() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
    void decode(const Bytes& unit, int64_t pts) {
        Bytes padded = unit;
        padded.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        packet->data = padded.data();
        packet->size = int(unit.size());
        packet->pts = pts;
        if (avcodec_send_packet(context, packet) == 0) {
            drain();
        }
    }
    void finish() {
        if (avcodec_send_packet(context, nullptr) == 0) {
            drain();
        }
        avcodec_flush_buffers(context);
    }
    void drain() {
        while (avcodec_receive_frame(context, frame) == 0) {
            uint64_t hash = 14695981039346656037ull;
            for (int plane = 0; plane < 3; ++plane) {
                const int rows = plane == 0 ? frame->height : frame->height / 2;
                const int columns = plane == 0 ? frame->width : frame->width / 2;
                for (int row = 0; row < rows; ++row) {
                    for (int x = 0; x < columns; ++x) {
                        hash = (hash ^ frame->data[plane][ptrdiff_t(row) * frame->linesize[plane] + x]) *
                               1099511628211ull;
                    }
                }
            }
            hashes[frame->pts] = hash;
            av_frame_unref(frame);
        }
    }
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::map<int64_t, uint64_t> hashes;
};

Bytes annexB(const uint8_t* data, size_t size) {
    Bytes out;
    for (size_t at = 0; at + 4 <= size;) {
        const size_t length =
            size_t(data[at]) << 24 | size_t(data[at + 1]) << 16 | size_t(data[at + 2]) << 8 | data[at + 3];
        if (length > size - at - 4) {
            break;
        }
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), data + at + 4, data + at + 4 + length);
        at += 4 + length;
    }
    return out;
}

void lossRecovery(benchmark::State& state, int codec) {
    const int bFrames = int(state.range(0));
    const double loss = double(state.range(1)) / 1000.0;
    const LossStream& stream = lossStream(codec, bFrames);
    if (stream.units.empty()) {
        state.SkipWithError("the encoder is not available");
        return;
    }
    std::vector<Bytes> received;
    std::vector<bool> unitArrived(stream.units.size(), true);
    uint32_t seed = 7;
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        if (double(seed >> 8) / double(1u << 24) < loss) {
            if (carriesSlice(codec, stream.packets[i])) {
                unitArrived[stream.unitOfPacket[i]] = false;
            }
        } else {
            received.push_back(stream.packets[i]);
        }
    }
    // What the front hands on, as the decoder takes it: after a break it waits for a key frame, starts
    // afresh there and leaves out that key frame's leading pictures, which refer to pictures before it.
    struct Shown {
        size_t unit;
        bool restart;
        Bytes bytes;
    };
    const auto run = [&](std::vector<Shown>* shown) {
        video::RTPDeencapsultor* front = video::createRTPDeencapsultor(utils::defaultHeap(), 1, nullptr);
        bool waiting = false;
        bool restart = false;
        bool skippingLeading = false;
        size_t count = 0;
        for (const Bytes& packet : received) {
            bool gap = false;
            (void)front->processRTPPacket(packet.data(), packet.size(), gap);
            bool corrupt = false;
            while (video::EncodedFrameDescriptor* d = front->getNextFrame(corrupt, video::PictureType::All)) {
                const uint32_t flags = d->info.flags;
                const bool key = (flags & video::EncodedFrameInfo::FlagKey) != 0;
                const bool broken = (flags & video::EncodedFrameInfo::FlagDiscontinuity) != 0;
                const bool leading = (flags & video::EncodedFrameInfo::FlagSkippableLeading) != 0;
                const bool missingReference = (flags & video::EncodedFrameInfo::FlagMissingReference) != 0;
                waiting = (waiting || broken) && !key;
                restart = restart || waiting || broken;
                const bool resumes = key && restart;
                if (resumes) {
                    skippingLeading = true;
                } else if (!leading) {
                    skippingLeading = false;
                }
                if (!waiting && !missingReference && !(skippingLeading && leading)) {
                    ++count;
                    if (shown != nullptr) {
                        const auto unit = stream.unitOfTimestamp.find(uint32_t(d->info.rtpTimestamp));
                        if (unit != stream.unitOfTimestamp.end()) {
                            shown->push_back({unit->second, resumes, annexB(d->data, d->size)});
                        }
                    }
                    restart = restart && !key;
                }
                front->releaseFrame(d);
            }
        }
        utils::destroyHeapObject(front);
        return count;
    };
    std::vector<Shown> shown;
    (void)run(&shown);
    PictureHasher reference(codec);
    for (size_t i = 0; i < stream.units.size(); ++i) {
        reference.decode(stream.units[i], int64_t(i));
    }
    reference.finish();
    PictureHasher ours(codec);
    for (const Shown& frame : shown) {
        if (frame.restart) {
            ours.finish();
        }
        ours.decode(frame.bytes, int64_t(frame.unit));
    }
    ours.finish();
    size_t wrong = 0;
    for (const auto& [pts, hash] : ours.hashes) {
        const auto expected = reference.hashes.find(pts);
        wrong += expected == reference.hashes.end() || expected->second != hash ? 1 : 0;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(run(nullptr));
    }
    const size_t decodable = decodableCount(codec, stream, unitArrived);
    state.counters["shown"] = double(ours.hashes.size());
    state.counters["decodable"] = double(decodable);
    state.counters["ratio"] = decodable != 0 ? double(ours.hashes.size()) / double(decodable) : 0.0;
    state.counters["wrong"] = double(wrong);
}

// B-frames between references (0 or 3), packets lost in thousandths
void lossCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bframes", "loss"})->Unit(benchmark::kMillisecond);
    for (int bFrames : {0, 3}) {
        for (int loss : {1, 10, 50}) {
            b->Args({bFrames, loss});
        }
    }
}

} // namespace

BENCHMARK_CAPTURE(lossRecovery, H264, kH264)->Name("LossRecovery/H264")->Apply(lossCases);
BENCHMARK_CAPTURE(lossRecovery, H265, kH265)->Name("LossRecovery/H265")->Apply(lossCases);
