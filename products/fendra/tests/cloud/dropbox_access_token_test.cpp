#include "cloud/dropbox_access_token.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tokens up to the longest one taken go into the header whole; a longer one is refused, never cut, and
// stops the requests until a usable token comes.
TEST(DropboxAccessToken, TakesTokensUpToTheLongestWholeAndRefusesLongerOnes) {
    struct Case {
        std::size_t length;
        bool taken;
    };
    const Case cases[] = {
        {1, true},
        {255, true},
        {256, true},
        {1500, true},
        {kDropboxMaxTokenLength, true},
        {kDropboxMaxTokenLength + 1, false},
    };
    for (const Case& c : cases) {
        DropboxAccessToken token;
        const std::string used(c.length, 'x');
        EXPECT_EQ(token.set(used.c_str()), c.taken) << c.length;
        EXPECT_EQ(token.isAuthorised(), c.taken) << c.length;
        std::string header;
        const std::uint32_t number = token.header(header);
        EXPECT_EQ(header, c.taken ? "Bearer " + used : std::string()) << c.length;
        // A refused request reports the whole token it carried.
        EXPECT_EQ(token.takeRefused(number & 0xFFu), c.taken ? used : std::string()) << c.length;
    }
}

TEST(DropboxAccessToken, ARefusedTokenEndsTheHeaderOfTheOneBefore) {
    DropboxAccessToken token;
    const std::string first = "sl." + std::string(1497, 'a');
    ASSERT_TRUE(token.set(first.c_str()));
    std::string header;
    const std::uint32_t before = token.header(header);
    EXPECT_FALSE(token.set(std::string(kDropboxMaxTokenLength + 1, 'b').c_str()));
    EXPECT_FALSE(token.isAuthorised());
    EXPECT_NE(token.header(header), before) << "the token changed";
    EXPECT_TRUE(header.empty());
    EXPECT_TRUE(token.set(first.c_str())) << "requests may go again";
}

} // namespace
