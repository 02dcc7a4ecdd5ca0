#include <gtest/gtest.h>

#include <cstring>

#include "voqplus/stream.h"

namespace voqplus {
namespace {

TEST(VoqStreams, ValuesTravelBigEndian) {
    VoqOutputStream out;
    out.writeOctet(0x01);
    out.writeUShort(0x0203);
    out.writeULong(0x04050607);
    out.writeInt(-2);
    out.write("ab", 2);
    const uint8_t expected[] = {1, 2, 3, 4, 5, 6, 7, 0xFF, 0xFF, 0xFF, 0xFE, 'a', 'b'};
    ASSERT_EQ(out.size(), sizeof expected);
    EXPECT_EQ(0, std::memcmp(out.data(), expected, sizeof expected));

    VoqInputStream in(out.data(), out.size());
    uint8_t o = 0;
    uint16_t s = 0;
    uint32_t l = 0;
    int32_t i = 0;
    char text[2];
    ASSERT_TRUE(in.readOctet(o) && in.readUShort(s) && in.readULong(l) && in.readInt(i) && in.read(text, 2));
    EXPECT_EQ(o, 1);
    EXPECT_EQ(s, 0x0203);
    EXPECT_EQ(l, 0x04050607u);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(VoqStreams, ShortReadsFailWithoutConsuming) {
    const uint8_t bytes[] = {0xAA, 0xBB, 0xCC};
    VoqInputStream in(bytes, sizeof bytes);
    uint32_t l = 7;
    EXPECT_FALSE(in.readULong(l));
    EXPECT_EQ(l, 7u);
    EXPECT_EQ(in.position(), 0u);
    EXPECT_FALSE(in.skip(4));
    EXPECT_TRUE(in.skip(3));
    uint8_t o;
    EXPECT_FALSE(in.readOctet(o));
    EXPECT_TRUE(in.setPosition(1));
    EXPECT_FALSE(in.setPosition(4));
    EXPECT_TRUE(in.readOctet(o));
    EXPECT_EQ(o, 0xBB);
}

TEST(VoqStreams, ReadStringStopsAtNulAndBuffer) {
    struct Case {
        std::string bytes;
        size_t buffer;
        const char* text;
        size_t consumed;
    };
    const Case cases[] = {
        {std::string("abc\0def", 7), 16, "abc", 4}, // consumes through the NUL
        {"abcdef", 4, "abc", 6},                    // cut to the buffer, the rest consumed
        {"abc", 16, "abc", 3},                      // no NUL: up to the end
        {"", 16, "", 0},
    };
    for (const Case& c : cases) {
        VoqInputStream in(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        char buf[16];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(in.readString(buf, c.buffer), std::strlen(c.text));
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(in.position(), c.consumed);
    }
}

TEST(VoqStreams, AllocBufferFeedsAHandler) {
    VoqInputStream in;
    uint8_t* p = in.allocBuffer(4);
    p[0] = 0x12;
    p[3] = 0x78;
    uint32_t v = 0;
    ASSERT_TRUE(in.readULong(v));
    EXPECT_EQ(v, 0x12000078u);
    EXPECT_EQ(noPayload().size(), 0u);
}

} // namespace
} // namespace voqplus
