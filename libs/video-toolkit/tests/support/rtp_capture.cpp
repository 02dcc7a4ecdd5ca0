#include "support/rtp_capture.h"

#include "camsim/h264_packetizer.h"
#include "camsim/h265_packetizer.h"
#include "camsim/jpeg_packetizer.h"
#include "camsim/test_pattern.h"
#include "camsim/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace video::test {
namespace {

camsim::VideoCodec camsimCodec(Codec codec) {
    switch (codec) {
    case Codec::H264:
        return camsim::VideoCodec::H264;
    case Codec::H265:
        return camsim::VideoCodec::H265;
    default:
        return camsim::VideoCodec::Jpeg;
    }
}

void indexTimestamps(RtpCapture& capture) {
    for (const Bytes& packet : capture.packets) {
        if (packet.size() < 12) {
            continue;
        }
        const uint32_t ts = (uint32_t(packet[4]) << 24) | (uint32_t(packet[5]) << 16) |
                            (uint32_t(packet[6]) << 8) | packet[7];
        capture.unitOfTimestamp.emplace(ts, capture.unitOfTimestamp.size());
    }
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The folder's files whose names start with `prefix`, in name order, become the capture's access units; the
// folder goes and the units' timestamps are indexed.
void rtpCaptureTakeAccessUnits(RtpCapture& capture, const std::filesystem::path& folder,
                               const std::string& prefix) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        capture.accessUnits.push_back(readFile(path));
    }
    std::filesystem::remove_all(folder);
    indexTimestamps(capture);
}

// Where the element `name` starts in a gst-launch-1.0 fragment, or npos.
size_t rtpCaptureElementAt(const std::string& fragment, const std::string& name) {
    for (size_t at = fragment.find(name); at != std::string::npos; at = fragment.find(name, at + 1)) {
        const bool starts = at == 0 || fragment[at - 1] == ' ' || fragment[at - 1] == '!';
        const size_t end = at + name.size();
        const bool ends = end == fragment.size() || fragment[end] == ' ';
        if (starts && ends) {
            return at;
        }
    }
    return std::string::npos;
}

// The settings that make x264 and x265 write the same stream on every machine. gst-launch-1.0 applies an
// element's properties in order, and x265 its option string's keys, so the fragment's own come after these.
// x265's worker pool keeps its own size: with one frame thread and no lookahead slices the pool's size does
// not change the stream, and slices crash x265 on a pool of one.
constexpr const char* kRtpCaptureX264Threads = " threads=1 sliced-threads=false";
constexpr const char* kRtpCaptureX265Threads = "frame-threads=1:lookahead-slices=0";

// Puts the fixed thread settings first in the option string of the x265enc at `at` (adding one if it has
// none), inside its quotes when it has them.
void rtpCaptureFixX265Threads(std::string& fragment, size_t at) {
    const std::string key = "option-string=";
    const size_t options = fragment.find(key, at);
    if (options == std::string::npos || options > fragment.find('!', at)) {
        fragment.insert(at + std::strlen("x265enc"), " " + key + kRtpCaptureX265Threads);
        return;
    }
    const size_t value = options + key.size();
    const bool quoted = value < fragment.size() && (fragment[value] == '"' || fragment[value] == '\'');
    fragment.insert(value + (quoted ? 1 : 0), std::string(kRtpCaptureX265Threads) + ":");
}

uint64_t planeChecksum(const AVFrame* frame, int plane, int width, int height, uint64_t hash) {
    for (int row = 0; row < height; ++row) {
        const uint8_t* p = frame->data[plane] + static_cast<ptrdiff_t>(row) * frame->linesize[plane];
        for (int x = 0; x < width; ++x) {
            hash = (hash ^ p[x]) * 1099511628211ull;
        }
    }
    return hash;
}

} // namespace

RtpCapture captureFromCamera(Codec codec, int width, int height, int frames, int bFrames) {
    RtpCapture capture;
    auto encoder =
        camsim::VideoEncoder::create(camsimCodec(codec), width, height, 25, &capture.error, 2, bFrames);
    if (!encoder) {
        return capture;
    }
    std::unique_ptr<camsim::RtpPacketizer> packetizer;
    if (codec == Codec::H264) {
        packetizer = std::make_unique<camsim::H264Packetizer>(35, 0x11223344);
    } else if (codec == Codec::H265) {
        packetizer = std::make_unique<camsim::H265Packetizer>(102, 0x11223344);
    } else {
        packetizer = std::make_unique<camsim::JpegPacketizer>(26, 0x11223344);
    }
    const auto send = [&](Bytes unit) {
        if (unit.empty()) {
            return true;
        }
        // wraps within the run
        const uint32_t timestamp = 0xFFFF0000u + static_cast<uint32_t>(encoder->lastPicture()) * 3600;
        const bool ok =
            packetizer->packetize(unit.data(), unit.size(), timestamp, [&](const uint8_t* p, size_t n) {
                capture.packets.emplace_back(p, p + n);
            });
        if (!ok) {
            capture.error = "packetizer refused a unit";
            return false;
        }
        capture.accessUnits.push_back(std::move(unit));
        return true;
    };
    camsim::TestPattern pattern(width, height);
    camsim::YuvFrame picture;
    for (int i = 0; i < frames; ++i) {
        pattern.render(i, picture);
        if (!send(encoder->encode(picture, i == 0))) {
            return capture;
        }
    }
    for (Bytes unit = encoder->flush(); !unit.empty(); unit = encoder->flush()) {
        if (!send(std::move(unit))) {
            return capture;
        }
    }
    indexTimestamps(capture);
    return capture;
}

bool haveGstreamerElement(const char* name) {
    const std::string command = std::string("gst-inspect-1.0 --exists ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool haveFfprobe() {
    return std::system("ffprobe -version >/dev/null 2>&1") == 0;
}

std::string ffprobeSummary(const Bytes& elementaryStream) {
    char path[] = "/tmp/kv-probe-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return {};
    }
    const bool written =
        write(fd, elementaryStream.data(), elementaryStream.size()) == ssize_t(elementaryStream.size());
    close(fd);
    std::string summary;
    if (written) {
        const std::string command =
            std::string("ffprobe -v error -select_streams v:0 -show_entries "
                        "stream=width,height,r_frame_rate,profile -of default=nw=1 ") +
            path;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char line[256];
            while (fgets(line, sizeof(line), pipe) != nullptr) {
                summary += line;
            }
            pclose(pipe);
        }
    }
    unlink(path);
    return summary;
}

std::string withFixedEncoderThreads(const std::string& encoder) {
    std::string fixed = encoder;
    const size_t x264 = rtpCaptureElementAt(fixed, "x264enc");
    if (x264 != std::string::npos) {
        fixed.insert(x264 + std::strlen("x264enc"), kRtpCaptureX264Threads);
    }
    const size_t x265 = rtpCaptureElementAt(fixed, "x265enc");
    if (x265 != std::string::npos) {
        rtpCaptureFixX265Threads(fixed, x265);
    }
    return fixed;
}

RtpCapture captureFromGstreamer(const std::string& source, const std::string& encoder,
                                const std::string& payloader, uint8_t payloadType) {
    RtpCapture capture;
    char pattern[] = "/tmp/kv-deencap-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) {
        capture.error = "no temporary folder";
        return capture;
    }
    const std::filesystem::path folder(dir);
    const std::string command =
        "gst-launch-1.0 -q " + source + " ! " + withFixedEncoderThreads(encoder) +
        " ! tee name=t t. ! queue ! " + "multifilesink location=" + (folder / "au_%05d.bin").string() +
        " t. ! queue ! " + payloader +
        " ! rtpstreampay ! filesink buffer-mode=unbuffered location=" + (folder / "rtp.bin").string() +
        " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        capture.error = "gst-launch-1.0 failed: " + command;
        std::filesystem::remove_all(folder);
        return capture;
    }
    const Bytes stream = readFile(folder / "rtp.bin");
    constexpr size_t kRtpHeader = 12;
    for (size_t at = 0; at < stream.size();) {
        const size_t length = at + 2 <= stream.size() ? (size_t(stream[at]) << 8) | stream[at + 1] : 0;
        // Each packet is RTP version 2 and follows its predecessor: anything else is framing gone wrong,
        // and the packets after it would be garbage.
        const bool framed =
            length >= kRtpHeader && length <= stream.size() - at - 2 && (stream[at + 2] & 0xC0) == 0x80;
        const uint16_t sequence = framed ? uint16_t(stream[at + 4] << 8 | stream[at + 5]) : 0;
        const bool follows =
            capture.packets.empty() ||
            sequence == uint16_t((capture.packets.back()[2] << 8 | capture.packets.back()[3]) + 1);
        if (!framed || !follows) {
            capture.error = "the recorded RTP stream loses its framing at packet " +
                            std::to_string(capture.packets.size());
            break;
        }
        capture.packets.emplace_back(stream.begin() + ptrdiff_t(at + 2),
                                     stream.begin() + ptrdiff_t(at + 2 + length));
        if (capture.packets.back().size() >= 2) {
            capture.packets.back()[1] =
                static_cast<uint8_t>((capture.packets.back()[1] & 0x80) | payloadType);
        }
        at += 2 + length;
    }
    rtpCaptureTakeAccessUnits(capture, folder, "au_");
    return capture;
}

RtpCapture captureFromFfmpeg(const std::string& lavfiSource, const std::string& encoder, int frames,
                             const std::string& extension) {
    RtpCapture capture;
    char pattern[] = "/tmp/kv-deencap-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) {
        capture.error = "no temporary folder";
        return capture;
    }
    const std::filesystem::path folder(dir);
    const std::string units = (folder / ("au_%05d." + extension)).string();
    const std::string encode = "ffmpeg -nostdin -v error -f lavfi -i '" + lavfiSource + "' -frames:v " +
                               std::to_string(frames) + " -threads 1 " + encoder + " '" + units + "'";
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t addressSize = sizeof(address);
    const int bufferSize = 8 << 20;
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof(bufferSize));
    if (socket < 0 || bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &addressSize) != 0) {
        capture.error = "no UDP socket";
    } else if (std::system(encode.c_str()) != 0) {
        capture.error = "ffmpeg failed: " + encode;
    } else {
        // The sender's own pictures, stream-copied: the packets carry exactly these bytes.
        const std::string send =
            "ffmpeg -nostdin -v error -f image2 -i '" + units +
            "' -c:v copy -f rtp 'rtp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "' >/dev/null";
        if (std::system(send.c_str()) != 0) {
            capture.error = "ffmpeg failed: " + send;
        }
    }
    uint8_t datagram[65536];
    for (;;) {
        const ssize_t n = socket < 0 ? -1 : recv(socket, datagram, sizeof(datagram), MSG_DONTWAIT);
        if (n <= 0) {
            break;
        }
        capture.packets.emplace_back(datagram, datagram + n);
    }
    if (socket >= 0) {
        close(socket);
    }
    rtpCaptureTakeAccessUnits(capture, folder, "");
    return capture;
}

Bytes annexBFromLengthPrefixed(const uint8_t* data, size_t size) {
    Bytes out;
    for (size_t at = 0; at + 4 <= size;) {
        const size_t length = (size_t(data[at]) << 24) | (size_t(data[at + 1]) << 16) |
                              (size_t(data[at + 2]) << 8) | data[at + 3];
        at += 4;
        if (length > size - at) {
            break;
        }
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), data + at, data + at + length);
        at += length;
    }
    return out;
}

struct PictureDecoder::State {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
};

PictureDecoder::PictureDecoder(Codec codec) : state_(new State) {
    const AVCodecID id = codec == Codec::H264   ? AV_CODEC_ID_H264
                         : codec == Codec::H265 ? AV_CODEC_ID_HEVC
                                                : AV_CODEC_ID_MJPEG;
    const AVCodec* decoder = avcodec_find_decoder(id);
    state_->context = avcodec_alloc_context3(decoder);
    state_->context->thread_count = 1;
    state_->frame = av_frame_alloc();
    state_->packet = av_packet_alloc();
    if (avcodec_open2(state_->context, decoder, nullptr) < 0) {
        avcodec_free_context(&state_->context);
    }
}

PictureDecoder::~PictureDecoder() {
    avcodec_free_context(&state_->context);
    av_frame_free(&state_->frame);
    av_packet_free(&state_->packet);
    delete state_;
}

std::vector<Picture> PictureDecoder::drain() {
    std::vector<Picture> out;
    while (avcodec_receive_frame(state_->context, state_->frame) == 0) {
        const AVFrame* f = state_->frame;
        Picture picture;
        picture.pts = f->pts;
        picture.width = f->width;
        picture.height = f->height;
        const int chromaW = f->format == AV_PIX_FMT_YUVJ444P ? f->width : (f->width + 1) / 2;
        const int chromaH = (f->format == AV_PIX_FMT_YUVJ420P || f->format == AV_PIX_FMT_YUV420P)
                                ? (f->height + 1) / 2
                                : f->height;
        uint64_t hash = 14695981039346656037ull;
        hash = planeChecksum(f, 0, f->width, f->height, hash);
        hash = planeChecksum(f, 1, chromaW, chromaH, hash);
        hash = planeChecksum(f, 2, chromaW, chromaH, hash);
        picture.checksum = hash;
        out.push_back(picture);
        av_frame_unref(state_->frame);
    }
    return out;
}

std::vector<Picture> PictureDecoder::decode(const Bytes& unit, int64_t pts) {
    if (state_->context == nullptr || unit.empty() || av_new_packet(state_->packet, int(unit.size())) < 0) {
        return {};
    }
    std::memcpy(state_->packet->data, unit.data(), unit.size());
    state_->packet->pts = pts;
    const int sent = avcodec_send_packet(state_->context, state_->packet);
    av_packet_unref(state_->packet);
    if (sent < 0) {
        return {};
    }
    return drain();
}

std::vector<Picture> PictureDecoder::flush() {
    if (state_->context == nullptr) {
        return {};
    }
    avcodec_send_packet(state_->context, nullptr);
    return drain();
}

std::vector<Picture> PictureDecoder::restart() {
    std::vector<Picture> pictures = flush();
    if (state_->context != nullptr) {
        avcodec_flush_buffers(state_->context);
    }
    return pictures;
}

std::map<int64_t, Picture> decodeReference(Codec codec, const std::vector<Bytes>& units) {
    std::map<int64_t, Picture> pictures;
    PictureDecoder decoder(codec);
    for (size_t i = 0; i < units.size(); ++i) {
        for (const Picture& p : decoder.decode(units[i], int64_t(i))) {
            pictures[p.pts] = p;
        }
    }
    for (const Picture& p : decoder.flush()) {
        pictures[p.pts] = p;
    }
    return pictures;
}

std::vector<DeliveredFrame> runFront(RTPDeencapsultor& front, const std::vector<Bytes>& packets, Codec codec,
                                     const std::function<void(size_t)>& beforePacket) {
    std::vector<DeliveredFrame> out;
    bool waitingForKey = false;
    bool restart = false;
    for (size_t index = 0; index < packets.size(); ++index) {
        const Bytes& packet = packets[index];
        if (beforePacket) {
            beforePacket(index);
        }
        bool gap = false;
        (void)front.processRTPPacket(packet.data(), packet.size(), gap);
        bool corrupt = false;
        while (EncodedFrameDescriptor* d = front.getNextFrame(corrupt, PictureType::All)) {
            // As the decoder does: a damaged frame that is not a key frame waits for the next key frame, and
            // the key frame it resumes at (or one that follows damage itself) starts the decoder afresh; a
            // picture that refers to a lost one is left out alone.
            const bool key = (d->info.flags & EncodedFrameInfo::FlagKey) != 0;
            const bool discontinuity = (d->info.flags & EncodedFrameInfo::FlagDiscontinuity) != 0;
            if (discontinuity && !key) {
                waitingForKey = true;
            }
            restart = restart || waitingForKey || discontinuity;
            waitingForKey = waitingForKey && !key;
            const bool missingReference = (d->info.flags & EncodedFrameInfo::FlagMissingReference) != 0;
            if (waitingForKey || missingReference) {
                front.releaseFrame(d);
                continue;
            }
            DeliveredFrame frame;
            frame.restart = restart && key;
            restart = restart && !key;
            frame.bytes = codec == Codec::Jpeg ? Bytes(d->data, d->data + d->size)
                                               : annexBFromLengthPrefixed(d->data, d->size);
            frame.rtpTimestamp = static_cast<uint32_t>(d->info.rtpTimestamp);
            frame.flags = d->info.flags;
            frame.codecConfig.assign(d->codecConfig, d->codecConfig + d->codecConfigSize);
            for (uint32_t slot = 0; slot < EncodedFrameDescriptor::SlotCount; ++slot) {
                const EncodedFrameDescriptor::ParameterSet& set = d->parameterSets[slot];
                frame.parameterSets[slot].assign(set.bytes, set.bytes + set.size);
            }
            frame.descriptor = *d;
            frame.descriptor.data = nullptr;
            frame.descriptor.codecConfig = EncodedFrameDescriptor::kNoBytes;
            for (EncodedFrameDescriptor::ParameterSet& set : frame.descriptor.parameterSets) {
                set.bytes = EncodedFrameDescriptor::kNoBytes;
            }
            front.releaseFrame(d);
            out.push_back(std::move(frame));
        }
    }
    return out;
}

std::vector<Bytes> dropEvery(const std::vector<Bytes>& packets, size_t period, size_t offset) {
    std::vector<Bytes> out;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (i % period != offset) {
            out.push_back(packets[i]);
        }
    }
    return out;
}

std::vector<Bytes> swapEvery(const std::vector<Bytes>& packets, size_t period) {
    std::vector<Bytes> out = packets;
    for (size_t i = period; i + 1 < out.size(); i += period) {
        std::swap(out[i], out[i + 1]);
    }
    return out;
}

std::vector<Bytes> duplicateEvery(const std::vector<Bytes>& packets, size_t period) {
    std::vector<Bytes> out;
    for (size_t i = 0; i < packets.size(); ++i) {
        out.push_back(packets[i]);
        if (i % period == period - 1) {
            out.push_back(packets[i]);
        }
    }
    return out;
}

size_t compareWithReference(Codec codec, const RtpCapture& capture, const std::vector<DeliveredFrame>& frames,
                            std::string& failure) {
    const std::map<int64_t, Picture> reference = decodeReference(codec, capture.accessUnits);
    PictureDecoder decoder(codec);
    std::vector<Picture> pictures;
    for (const DeliveredFrame& frame : frames) {
        const auto unit = capture.unitOfTimestamp.find(frame.rtpTimestamp);
        if (unit == capture.unitOfTimestamp.end()) {
            failure = "a frame with an unknown timestamp";
            return 0;
        }
        if (frame.restart) {
            for (const Picture& p : decoder.restart()) {
                pictures.push_back(p);
            }
        }
        for (const Picture& p : decoder.decode(frame.bytes, int64_t(unit->second))) {
            pictures.push_back(p);
        }
    }
    for (const Picture& p : decoder.flush()) {
        pictures.push_back(p);
    }
    for (const Picture& p : pictures) {
        const auto expected = reference.find(p.pts);
        if (expected == reference.end() || expected->second.checksum != p.checksum) {
            failure = "picture of unit " + std::to_string(p.pts) + " differs from the sender's";
            for (const DeliveredFrame& frame : frames) {
                const auto unit = capture.unitOfTimestamp.find(frame.rtpTimestamp);
                if (int64_t(unit->second) == p.pts) {
                    failure += " (delivered " + std::to_string(frame.bytes.size()) + " bytes, flags " +
                               std::to_string(frame.flags) + (frame.restart ? ", restart" : "") + "; sent " +
                               std::to_string(capture.accessUnits[unit->second].size()) + " bytes)";
                }
            }
            return 0;
        }
    }
    return pictures.size();
}

} // namespace video::test
