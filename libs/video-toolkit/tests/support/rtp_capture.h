// RTP streams for the de-encapsulator tests: captured from the simulated camera (in process) or from
// GStreamer's payloaders (gst-launch-1.0 writing an RFC 4571 framed file), each with the sender's own
// elementary stream cut into access units, and a libavcodec decoder that checksums the pictures.
#pragma once

#include "video/deencap/rtp_deencapsulator.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace video::test {

using Bytes = std::vector<uint8_t>;

enum class Codec { H264, H265, Jpeg };

struct RtpCapture {
    std::vector<Bytes> packets;
    // The sender's access units (Annex B or JPEG files) in decode order.
    std::vector<Bytes> accessUnits;
    // RTP timestamp -> index of the access unit in decode order.
    std::map<uint32_t, size_t> unitOfTimestamp;
    std::string error;
};

// The camera's encoder and packetizer, `frames` pictures of the moving test pattern, with up to `bFrames`
// B-frames between reference pictures (in decoding order, each unit with its picture's timestamp).
RtpCapture captureFromCamera(Codec codec, int width, int height, int frames, int bFrames = 0);
// Runs `encoder` (a gst-launch-1.0 fragment from raw video to a parsed elementary stream) and `payloader`
// on `frames` pictures of videotestsrc; the elementary stream goes to one file per access unit.
// The packets are relabelled with `payloadType` (the payloaders negotiate their own with the file sink).
// x264enc and x265enc run on one thread unless the fragment names its own count (withFixedEncoderThreads):
// what they write follows their thread count, which by default follows the machine's cores.
RtpCapture captureFromGstreamer(const std::string& source, const std::string& encoder,
                                const std::string& payloader, uint8_t payloadType);
// Encodes `frames` pictures of ffmpeg's `lavfiSource` with `encoder` (ffmpeg output options, one encoder
// thread unless they say otherwise) into one file per picture, then has ffmpeg's own RTP muxer send them
// (stream copy) to a UDP socket on 127.0.0.1.
RtpCapture captureFromFfmpeg(const std::string& lavfiSource, const std::string& encoder, int frames,
                             const std::string& extension);
// `encoder` (a gst-launch-1.0 fragment) with x264enc and x265enc on fixed thread counts: one thread, or the
// count that a property after the element's name (x264enc `threads=N`) or a key in its option string
// (x265enc `frame-threads=N`) already gives.
std::string withFixedEncoderThreads(const std::string& encoder);
bool haveGstreamerElement(const char* name);
bool haveFfprobe();
// What ffprobe reports of an elementary stream: "profile=...\nwidth=...\nheight=...\nr_frame_rate=...\n".
std::string ffprobeSummary(const Bytes& elementaryStream);

// H.264/H.265 length-prefixed units as an Annex B byte stream.
Bytes annexBFromLengthPrefixed(const uint8_t* data, size_t size);

struct Picture {
    int64_t pts = 0;
    uint64_t checksum = 0;
    int width = 0;
    int height = 0;
};

class PictureDecoder {
public:
    explicit PictureDecoder(Codec codec);
    ~PictureDecoder();
    PictureDecoder(const PictureDecoder&) = delete;
    PictureDecoder& operator=(const PictureDecoder&) = delete;
    // Pictures that came out, tagged with the pts of the unit they were decoded from.
    std::vector<Picture> decode(const Bytes& unit, int64_t pts);
    std::vector<Picture> flush();
    // Drains the pictures still held, then starts afresh (as a decoder does at a key frame after a loss,
    // which also skips the leading pictures that refer to what was lost).
    std::vector<Picture> restart();

private:
    std::vector<Picture> drain();
    struct State;
    State* state_;
};

// Decodes every unit with pts = its decode-order index; pictures keyed by that index.
std::map<int64_t, Picture> decodeReference(Codec codec, const std::vector<Bytes>& units);

// What the front delivered for one frame.
struct DeliveredFrame {
    Bytes bytes; // Annex B for H.264/H.265, the JPEG file for JPEG
    uint32_t rtpTimestamp = 0;
    uint32_t flags = 0;
    bool restart = false;              // the first frame after a wait for a key frame
    EncodedFrameDescriptor descriptor; // a copy, its pointers cleared (the copies below hold the bytes)
    Bytes codecConfig;
    Bytes parameterSets[EncodedFrameDescriptor::SlotCount];
};

// Feeds packets through a front as a decoder would: after a frame marked as a discontinuity it waits for a
// key frame and restarts there, and it takes frames out after every packet.
// `beforePacket` (when given) is called with each packet's index before it goes in (to set a clock).
std::vector<DeliveredFrame> runFront(RTPDeencapsultor& front, const std::vector<Bytes>& packets, Codec codec,
                                     const std::function<void(size_t)>& beforePacket = {});

// Packet impairments.
std::vector<Bytes> dropEvery(const std::vector<Bytes>& packets, size_t period, size_t offset);
std::vector<Bytes> swapEvery(const std::vector<Bytes>& packets, size_t period);
std::vector<Bytes> duplicateEvery(const std::vector<Bytes>& packets, size_t period);

// Checks that every delivered frame decodes to the sender's picture for its timestamp; returns the number of
// pictures compared and fills `failure` on the first mismatch.
size_t compareWithReference(Codec codec, const RtpCapture& capture, const std::vector<DeliveredFrame>& frames,
                            std::string& failure);

} // namespace video::test
