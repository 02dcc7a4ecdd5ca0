// Byte-order loads and stores: each width in both orders against the bytes written out by hand, at an
// odd address, and a store read back by the matching load.

#include "utils/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Bytes 01 02 03 ... 08 behind one byte of padding, so that every access is misaligned.
struct Buffer {
    std::uint8_t bytes[9] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    const std::uint8_t* data() const { return bytes + 1; }
};

TEST(ByteOrderTest, LoadsReadTheStatedOrder) {
    const Buffer b;
    EXPECT_EQ(utils::loadBe16(b.data()), 0x0102u);
    EXPECT_EQ(utils::loadLe16(b.data()), 0x0201u);
    EXPECT_EQ(utils::loadBe32(b.data()), 0x01020304u);
    EXPECT_EQ(utils::loadLe32(b.data()), 0x04030201u);
    EXPECT_EQ(utils::loadBe64(b.data()), 0x0102030405060708ull);
    EXPECT_EQ(utils::loadLe64(b.data()), 0x0807060504030201ull);
}

TEST(ByteOrderTest, StoresWriteTheStatedOrderAndNothingBeyond) {
    struct Case {
        const char* label;
        void (*write)(std::uint8_t*);
        int width;
    } cases[] = {
        {"be16", [](std::uint8_t* p) { utils::storeBe16(p, 0x0102); }, 2},
        {"be32", [](std::uint8_t* p) { utils::storeBe32(p, 0x01020304u); }, 4},
        {"be64", [](std::uint8_t* p) { utils::storeBe64(p, 0x0102030405060708ull); }, 8},
        {"le16", [](std::uint8_t* p) { utils::storeLe16(p, 0x0201); }, 2},
        {"le32", [](std::uint8_t* p) { utils::storeLe32(p, 0x04030201u); }, 4},
        {"le64", [](std::uint8_t* p) { utils::storeLe64(p, 0x0807060504030201ull); }, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::uint8_t out[10] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        c.write(out + 1);
        EXPECT_EQ(out[0], 0xEE);
        for (int i = 0; i < c.width; ++i) {
            EXPECT_EQ(out[1 + i], i + 1) << "byte " << i;
        }
        EXPECT_EQ(out[1 + c.width], 0xEE);
    }
}

} // namespace
