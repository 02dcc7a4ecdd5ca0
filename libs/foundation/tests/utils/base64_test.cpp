#include "utils/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string encode(const std::string& bytes) {
    char out[64];
    const std::uint64_t length = utils::base64Encode(bytes.data(), bytes.size(), out, sizeof out);
    return std::string(out, length);
}

TEST(Base64Test, EncodesWithPadding) {
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "YWJj"}, {"a", "YQ=="},        {"ab", "YWI="},
        {"", ""},        {"abcd", "YWJjZA=="}, {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(encode(in), out);
    }
}

TEST(Base64Test, EncodeNeedsRoomBeyondTheEncodedLength) {
    char out[8];
    EXPECT_EQ(utils::base64Encode("abc", 3, out, 4), 0u);
    EXPECT_EQ(utils::base64Encode("abc", 3, out, 5), 4u);
}

TEST(Base64Test, DecodeDropsBytesOfInvalidCharacters) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"YWJj", "abc"},
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YWJjZA==", "abcd"},
        {"//79", "\xff\xfe\xfd"},
        // An invalid second character drops the first byte only.
        {"Y*Jj", std::string("\x02"
                             "c",
                             2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint8_t out[16];
        const std::uint64_t count = utils::base64Decode(c.text, std::strlen(c.text), out, sizeof out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), count), c.bytes);
    }
}

TEST(Base64Test, DecodeRefusesBadLengthsAndSmallOutputs) {
    std::uint8_t out[16];
    EXPECT_EQ(utils::base64Decode("YWJjZA", 6, out, sizeof out), 0u);
    EXPECT_EQ(utils::base64Decode("YWJj", 4, out, 2), 0u);
    EXPECT_EQ(utils::base64Decode("YWJj", 4, out, 3), 3u);
}

} // namespace
