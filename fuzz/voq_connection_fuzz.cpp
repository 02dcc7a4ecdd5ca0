// What a hostile device can send a connection: frames after the log-in (answers to waiting requests,
// messages, media, pings, frames out of place) and UDP datagrams, fed to a connection without sockets. Every
// request completes at most once, and only packets from the device's address reach the receiver.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "connection.h"

using namespace voqplus;

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Observed {
    std::map<void*, int> completions; // by request tag
    int packets = 0;
};

void onAnswer(void* user, const VoqHeader& header, VoqInputStream& payload) {
    auto* seen = static_cast<Observed*>(user);
    if (header.tag != nullptr) {
        require(++seen->completions[header.tag] == 1);
    }
    std::uint8_t byte;
    while (payload.readOctet(byte)) {
    }
}

void onPacket(void* user, std::uint8_t, const std::uint8_t* data, std::uint32_t size) {
    auto* seen = static_cast<Observed*>(user);
    if (size > 0) {
        require(data != nullptr && size >= 12 && (data[0] >> 6) == 2);
        ++seen->packets;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    Observed seen;
    detail::Gate& gate = detail::Gate::instance();
    const std::uint64_t scope = detail::Gate::newScope();
    auto connection = std::make_shared<detail::Connection>(detail::Endpoint{}, "user", "password", true);
    // A connection detached before its first request never starts its thread: everything below runs here.
    require(connection->attach());
    connection->detach();
    connection->subscribe(scope, gate.make(onAnswer, &seen, scope), {0x08070C30, 0x01C10030, 0x00241430});
    connection->setReceiver(gate.makeReceiver(onPacket, &seen, scope));
    int tags[4];
    for (int i = 0; i < 4; ++i) {
        detail::Outgoing out;
        out.kind = i == 3 ? wire::FrameKind::MediaConnect : wire::FrameKind::Request;
        out.code = 0x002F1030;
        out.reg = gate.make(onAnswer, &seen, scope);
        out.tag = &tags[i];
        out.timeout = 600000;
        require(connection->submit(std::move(out)) == static_cast<std::uint32_t>(i + 1));
    }

    // The first byte splits the input into a byte stream of frames and a run of datagrams.
    const std::size_t streamSize = std::min<std::size_t>(size - 1, std::size_t{data[0]} * 8);
    wire::FrameDecoder decoder;
    decoder.feed(data + 1, streamSize);
    wire::Frame frame;
    while (decoder.next(frame) == wire::DecodeStatus::Ok && connection->acceptFrame(frame)) {
    }
    // Datagrams: a length octet, then that many bytes; odd lengths come from another address.
    std::size_t at = 1 + streamSize;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        const int before = seen.packets;
        connection->acceptDatagram(data + at + 1, length, length % 2 == 1 ? "192.0.2.1" : "");
        require(length % 2 == 0 || seen.packets == before);
        at += 1 + length;
    }
    gate.revokeScope(scope);
    return 0;
}
