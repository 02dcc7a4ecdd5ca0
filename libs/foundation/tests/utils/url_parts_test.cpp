#include "utils/url_parts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

bool split(const std::string& url, net::URLParts* parts) {
    std::memset(parts, 0, sizeof *parts);
    return net::splitURL(url.c_str(), parts);
}

TEST(SplitURLTest, SplitsAllParts) {
    net::URLParts parts;
    ASSERT_TRUE(
        split("kelvara-app://user:pw@host.example:8080/oauth/done?code=a%2Fb&state=x_1#frag ment", &parts));
    EXPECT_STREQ(parts.scheme, "kelvara-app");
    EXPECT_STREQ(parts.authority, "user:pw@host.example:8080");
    ASSERT_EQ(parts.segmentCount, 2u);
    EXPECT_STREQ(parts.segments[0], "oauth");
    EXPECT_STREQ(parts.segments[1], "done");
    ASSERT_EQ(parts.parameterCount, 2u);
    EXPECT_STREQ(parts.parameters[0].name, "code");
    EXPECT_STREQ(parts.parameters[0].value, "a%2Fb") << "values stay encoded";
    EXPECT_STREQ(parts.parameters[1].name, "state");
    EXPECT_STREQ(parts.parameters[1].value, "x_1");
    EXPECT_STREQ(parts.fragment, "frag ment");
}

TEST(SplitURLTest, AcceptsAndRejects) {
    std::string elevenSegments = "a://h";
    std::string tenSegments = "a://h";
    for (int i = 0; i < 11; ++i) {
        elevenSegments += "/s";
        if (i < 10) {
            tenSegments += "/s";
        }
    }
    std::string elevenParameters = "a://h/p?";
    for (int i = 0; i < 11; ++i) {
        elevenParameters += (i != 0 ? "&" : "") + std::string("k") + std::to_string(i) + "=v";
    }

    struct Case {
        std::string url;
        bool accepted;
    };
    const Case cases[] = {
        {"a://host", true},
        {"a://host//x//", true}, // empty segments are skipped
        {"a://host?x=1", true},
        {tenSegments, true},
        {elevenSegments, false},
        {elevenParameters, false},
        {"a://h/p?x=has blank", false},
        {"a://h/p?x=a+b", false},
        {"a://h/p?" + std::string(64, 'n') + "=v", false},
        {"a://h/p?" + std::string(63, 'n') + "=v", true},
        {"a://h/p?novalue", false},
        {"a://h/p?x=", false},
        {"a://h/" + std::string(30, 's'), false},
        {"a:/h", false},
        {"nocolon", false},
        {"://h", false},
        {std::string(30, 'a') + "://h", false},
        {"a://h#" + std::string(256, 'f'), false},
        {"a://bad host", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        net::URLParts parts;
        EXPECT_EQ(split(c.url, &parts), c.accepted);
    }
}

TEST(PercentDecodeTest, DecodesOnlyCompleteEscapes) {
    const std::pair<const char*, const char*> cases[] = {
        {"a%41b", "aAb"}, {"a%4", "a%4"}, {"a%zz", "a%zz"}, {"%2f%2F", "//"}, {"", ""}, {"100%", "100%"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        char buffer[32];
        EXPECT_EQ(net::percentDecode(in, buffer, sizeof buffer), std::strlen(out));
        EXPECT_STREQ(buffer, out);
    }
    char small[3];
    EXPECT_EQ(net::percentDecode("abcdef", small, sizeof small), 2u);
    EXPECT_STREQ(small, "ab");
}

} // namespace
