// The talkback log takes the payload of whole RTP packets only, past their optional header parts.
#include "device/talkback_log.h"

#include <gtest/gtest.h>

namespace camsim {
namespace {

using namespace std::chrono_literals;

TEST(TalkbackLog, TakesThePayloadPastTheOptionalHeaderParts) {
    const Bytes payload = {0x11, 0x22, 0x33};
    const Bytes fixed = {0x80, 0x00, 0x01, 0x02, 0x00, 0x00, 0x02, 0x80, 0xAA, 0xBB, 0xCC, 0xDD};
    const struct {
        const char* what;
        Bytes packet;
        bool taken;
    } cases[] = {
        {"plain",
         [&] {
             Bytes p = fixed;
             p.insert(p.end(), payload.begin(), payload.end());
             return p;
         }(),
         true},
        {"one contributing source",
         [&] {
             Bytes p = fixed;
             p[0] = 0x81;
             p.insert(p.end(), {1, 2, 3, 4});
             p.insert(p.end(), payload.begin(), payload.end());
             return p;
         }(),
         true},
        {"extension of one word",
         [&] {
             Bytes p = fixed;
             p[0] = 0x90;
             p.insert(p.end(), {0xBE, 0xDE, 0x00, 0x01, 9, 9, 9, 9});
             p.insert(p.end(), payload.begin(), payload.end());
             return p;
         }(),
         true},
        {"two octets of padding",
         [&] {
             Bytes p = fixed;
             p[0] = 0xA0;
             p.insert(p.end(), payload.begin(), payload.end());
             p.insert(p.end(), {0, 2});
             return p;
         }(),
         true},
        {"short header", Bytes(fixed.begin(), fixed.begin() + 11), false},
        {"version 1",
         [&] {
             Bytes p = fixed;
             p[0] = 0x40;
             return p;
         }(),
         false},
        {"extension cut off",
         [&] {
             Bytes p = fixed;
             p[0] = 0x90;
             p.insert(p.end(), {0xBE, 0xDE, 0x00, 0x05});
             return p;
         }(),
         false},
        {"padding longer than the packet",
         [&] {
             Bytes p = fixed;
             p[0] = 0xA0;
             p.push_back(200);
             return p;
         }(),
         false},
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
