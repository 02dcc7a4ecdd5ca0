#include "utils/url_parts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

bool split(const std::string& url, net::URLParts* components) {
    std::memset(components, 0, sizeof *components);
    return net::splitURL(url.c_str(), components);
}

TEST(SplitURLTest, SplitsAllComponents) {
    net::URLParts components;
    ASSERT_TRUE(split("kelvara-app://user:pw@host.example:8080/oauth/done?code=a%2Fb&state=x_1#frag ment",
                      &components));
    EXPECT_STREQ(components.scheme, "kelvara-app");
    EXPECT_STREQ(components.authority, "user:pw@host.example:8080");
    ASSERT_EQ(components.segmentCount, 2u);
    EXPECT_STREQ(components.segments[0], "oauth");
    EXPECT_STREQ(components.segments[1], "done");
    ASSERT_EQ(components.parameterCount, 2u);
    EXPECT_STREQ(components.parameters[0].name, "code");
    EXPECT_STREQ(components.parameters[0].value, "a%2Fb") << "values stay encoded";
    EXPECT_STREQ(components.parameters[1].name, "state");
    EXPECT_STREQ(components.parameters[1].value, "x_1");
    EXPECT_STREQ(components.fragment, "frag ment");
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
        net::URLParts components;
        EXPECT_EQ(split(c.url, &components), c.accepted);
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
