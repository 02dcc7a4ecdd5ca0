#include "support/camera_stream.h"

#include "camsim/h264_packetizer.h"
#include "camsim/h265_packetizer.h"
#include "camsim/jpeg_packetizer.h"
#include "camsim/test_pattern.h"
#include "camsim/video_encoder.h"

#include <algorithm>
#include <memory>

namespace bench_support {

CameraStream makeCameraStream(camsim::VideoCodec codec, int width, int height, int frames, int keyInterval) {
    CameraStream stream;
    auto encoder = camsim::VideoEncoder::create(codec, width, height, 25);
    if (!encoder) {
        return stream;
    }
    std::unique_ptr<camsim::RtpPacketizer> packetizer;
    if (codec == camsim::VideoCodec::H264) {
        packetizer = std::make_unique<camsim::H264Packetizer>(camsim::kPayloadTypeH264, 1);
    } else if (codec == camsim::VideoCodec::H265) {
        packetizer = std::make_unique<camsim::H265Packetizer>(camsim::kPayloadTypeH265, 1);
    } else {
        packetizer = std::make_unique<camsim::JpegPacketizer>(camsim::kPayloadTypeJpeg, 1);
    }
    camsim::TestPattern pattern(width, height);
    camsim::YuvFrame picture;
    uint32_t seed = 12345;
    for (int i = 0; i < frames; ++i) {
        pattern.render(i, picture);
        for (uint8_t& sample : picture.y) {
            seed = seed * 1664525u + 1013904223u;
            sample = uint8_t(std::min(255, std::max(0, int(sample) + int(seed >> 29) - 4)));
        }
        const bool key = i == 0 || (keyInterval > 0 && i % keyInterval == 0);
        std::vector<uint8_t> unit = encoder->encode(picture, key);
        if (unit.empty()) {
            continue;
        }
        (void)packetizer->packetize(unit.data(), unit.size(), uint32_t(i) * 3600,
                                    [&](const uint8_t* p, size_t n) {
                                        stream.packets.emplace_back(p, p + n);
                                        stream.payloadBytes += n - 12;
                                    });
        stream.accessUnits.push_back(std::move(unit));
    }
    return stream;
}

void StreamRestamper::restamp(std::vector<uint8_t>& packet) {
    packet[2] = uint8_t(sequence_ >> 8);
    packet[3] = uint8_t(sequence_);
    ++sequence_;
    const uint32_t ts =
        ((uint32_t(packet[4]) << 24) | (uint32_t(packet[5]) << 16) | (uint32_t(packet[6]) << 8) | packet[7]) +
        offset_;
    packet[4] = uint8_t(ts >> 24);
    packet[5] = uint8_t(ts >> 16);
    packet[6] = uint8_t(ts >> 8);
    packet[7] = uint8_t(ts);
}

} // namespace bench_support
