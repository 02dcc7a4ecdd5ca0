// Frame decoder of the VOQ+ control connection and the payload readers behind it, fed with hostile bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "voqplus/stream.h"
#include "voqplus/wire.h"

using namespace voqplus::wire;

namespace {

void readPayload(const Frame& frame) {
    Hello hello;
    Challenge challenge;
    Welcome welcome;
    MediaConnect media;
    ScanProbe probe;
    BinaryScanReply binary;
    MacRequestPrefix prefix;
    size_t offset = 0;
    switch (frame.header.kind) {
    case FrameKind::Hello:
        decodeHello(frame.payload, hello);
        break;
    case FrameKind::Challenge:
        decodeChallenge(frame.payload, challenge);
        break;
    case FrameKind::Welcome:
        decodeWelcome(frame.payload, welcome);
        break;
    case FrameKind::MediaConnect:
        decodeMediaConnect(frame.payload, media);
        break;
    case FrameKind::ScanProbe:
        decodeScanProbe(frame.payload, probe);
        break;
    case FrameKind::ScanReply:
        decodeBinaryScanReply(frame.payload, binary);
        break;
    case FrameKind::MacRequest:
        if (decodeMacRequest(frame.payload, prefix, offset) && offset > frame.payload.size()) {
            __builtin_trap();
        }
        break;
    default: {
        voqplus::VoqInputStream in(frame.payload.data(), frame.payload.size());
        char text[64];
        uint32_t v = 0;
        while (in.readULong(v) && in.readString(text, sizeof text) < sizeof text) {
        }
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks how the stream is cut into reads, as TCP would.
    const size_t chunk = size ? (data[0] % 61) + 1 : 1;
    FrameDecoder decoder;
    Frame frame;
    for (size_t at = size ? 1 : 0; at < size; at += chunk) {
        decoder.feed(data + at, std::min(chunk, size - at));
        DecodeStatus status;
        while ((status = decoder.next(frame)) == DecodeStatus::Ok) {
            if (frame.payload.size() != frame.header.length || frame.header.length > kMaxPayload) {
                __builtin_trap();
            }
            readPayload(frame);
        }
        if (status == DecodeStatus::Invalid && !decoder.failed()) {
            __builtin_trap();
        }
    }
    if (decodeDatagram(data, size, frame) == DecodeStatus::Ok) {
        readPayload(frame);
    }
    return 0;
}
