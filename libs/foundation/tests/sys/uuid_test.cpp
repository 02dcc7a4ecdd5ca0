#include "sys/uuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

sys::uuid_t countingBytes() {
    sys::uuid_t uuid{};
    auto* bytes = reinterpret_cast<unsigned char*>(uuid.half);
    for (int i = 0; i < 16; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 0x11);
    }
    return uuid;
}

TEST(UuidTest, TextFormKeepsMemoryOrder) {
    const sys::uuid_t uuid = countingBytes();
    char text[sys::kUUIDTextSize];
    sys::formatUUID(text, uuid, 0);
    EXPECT_STREQ(text, "00112233-4455-6677-8899-AABBCCDDEEFF");
    sys::formatUUID(text, uuid, 1);
    EXPECT_STREQ(text, "00112233-4455-6677-8899-aabbccddeeff");
}

TEST(UuidTest, ParseReadsDigitsAndSkipsEverythingElse) {
    const sys::uuid_t expected = countingBytes();
    for (const char* text : {"00112233-4455-6677-8899-AABBCCDDEEFF", "00112233-4455-6677-8899-aabbccddeeff",
                             "{00112233-4455-6677-8899-AABBCCDDEEFF}"}) {
        SCOPED_TRACE(text);
        sys::uuid_t parsed{};
        sys::parseUUID(&parsed, text);
        EXPECT_TRUE(sys::compareUUID(parsed, expected));
    }
}

TEST(UuidTest, ParseStopsAtTerminatorAndAt36Characters) {
    // Bytes that receive no digit keep their value.
    sys::uuid_t uuid;
    std::memset(&uuid, 0x77, sizeof uuid);
    sys::parseUUID(&uuid, "ab");
    const auto* bytes = reinterpret_cast<const unsigned char*>(uuid.half);
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[1], 0x77);

    // At most 32 digits are taken...
    std::memset(&uuid, 0, sizeof uuid);
    sys::parseUUID(&uuid, "00112233445566778899AABBCCDDEEFF1234");
    EXPECT_TRUE(sys::compareUUID(uuid, countingBytes()));

    // ...from at most the first 36 characters: eight leading dashes push the last two bytes out.
    std::memset(&uuid, 0x77, sizeof uuid);
    sys::parseUUID(&uuid, "--------00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(bytes[13], 0xDD);
    EXPECT_EQ(bytes[14], 0x77);
    EXPECT_EQ(bytes[15], 0x77);
}

TEST(UuidTest, CompareValidateAndGenerate) {
    const sys::uuid_t zero{};
    EXPECT_FALSE(sys::isValidUUID(zero));
    EXPECT_TRUE(sys::compareUUID(countingBytes(), countingBytes()));
    sys::uuid_t other = countingBytes();
    other.half[1] ^= 1;
    EXPECT_FALSE(sys::compareUUID(countingBytes(), other));

    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        sys::uuid_t generated{};
        ASSERT_TRUE(sys::generateUUID(&generated));
        EXPECT_TRUE(sys::isValidUUID(generated));
        char text[sys::kUUIDTextSize];
        sys::formatUUID(text, generated, 1);
        EXPECT_EQ(text[14], '4') << "version 4";
        EXPECT_NE(std::strchr("89ab", text[19]), nullptr) << "variant 1";
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 64u);
}

} // namespace
