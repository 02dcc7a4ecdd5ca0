// The talkback log takes the payload of whole RTP packets only, past their optional header fields.
#include "device/talkback_log.h"

#include <gtest/gtest.h>

namespace camsim {
namespace {

using namespace std::chrono_literals;

// An RTP packet with first octet `first`: the fixed header, `head` (sources, extension), then `rest`.
Bytes rtp(uint8_t first, const Bytes& head, const Bytes& rest) {
    Bytes p = {first, 0x00, 0x01, 0x02, 0x00, 0x00, 0x02, 0x80, 0xAA, 0xBB, 0xCC, 0xDD};
    p.insert(p.end(), head.begin(), head.end());
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}

TEST(TalkbackLog, TakesThePayloadPastTheOptionalHeaderFields) {
    const Bytes payload = {0x11, 0x22, 0x33};
    const Bytes padded = {0x11, 0x22, 0x33, 0, 2};
    const struct {
        const char* what;
        Bytes packet;
        bool taken;
    } cases[] = {
        {"plain", rtp(0x80, {}, payload), true},
        {"one contributing source", rtp(0x81, {1, 2, 3, 4}, payload), true},
        {"extension of one word", rtp(0x90, {0xBE, 0xDE, 0x00, 0x01, 9, 9, 9, 9}, payload), true},
        {"two octets of padding", rtp(0xA0, {}, padded), true},
        {"short header", Bytes(11, 0x80), false},
        {"version 1", rtp(0x40, {}, payload), false},
        {"extension cut off", rtp(0x90, {0xBE, 0xDE, 0x00, 0x05}, {}), false},
        {"padding longer than the packet", rtp(0xA0, {}, {200}), false},
    };
    for (const auto& c : cases) {
        TalkbackLog log;
        EXPECT_EQ(log.add(c.packet.data(), c.packet.size()), c.taken) << c.what;
        const std::vector<TalkbackPacket> packets = log.packets();
        ASSERT_EQ(packets.size(), c.taken ? 1u : 0u) << c.what;
        if (c.taken) {
            EXPECT_EQ(packets[0].payload, payload) << c.what;
            EXPECT_EQ(packets[0].sequence, 0x0102) << c.what;
            EXPECT_EQ(packets[0].timestamp, 0x0280u) << c.what;
        }
    }
}

} // namespace
} // namespace camsim
