#include "utils/ip_address.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct URLCase {
    const char* url;
    const char* host;
    std::uint16_t port;
    const char* user;
    const char* password;
    std::uint32_t flags;
    const char* rest;
};

// Each row would catch a parser that loses one component of the URL or reports the wrong flag for it.
const URLCase kURLCases[] = {
    {"https://ad%20min:p%40ss@[fe80::1]:8443/path?x=1", "[fe80::1]", 8443, "ad min", "p@ss", 0x73,
     "/path?x=1"},
    {"voqp://10.0.0.5", "10.0.0.5", 1756, "", "", 0x04, ""},
    {"camera-7", "camera-7", 0, "", "", 0x08, ""},
    {"http://010.1.1.1/snap.jpg", "10.1.1.1", 80, "", "", 0x24, "/snap.jpg"},
    {"https://host.example:99999/", "host.example", 99999 & 0xFFFF, "", "", 0x69, "/"},
    {"http://user@host", "host", 80, "user", "", 0x38, ""},
    // An upper-case digit ends the bracketed host at once.
    {"http://[FE80::1]:80/", "[]", 80, "", "", 0x22, "FE80::1]:80/"},
    {"http://host:/x", "host", 80, "", "", 0x28, ":/x"},
    // Credentials end at the last '@' of the authority; an '@' behind it is path, query or fragment.
    {"http://user:p@ss@host/a@b?c=d@e#f@g", "host", 80, "user", "p@ss", 0x38, "/a@b?c=d@e#f@g"},
    {"http://host/path@x", "host", 80, "", "", 0x28, "/path@x"},
    {"http://host?q=a@b", "host", 80, "", "", 0x28, "?q=a@b"},
    {"http://10.0.0.9#frag@x", "10.0.0.9", 80, "", "", 0x24, "#frag@x"},
};

TEST(ParseURL, SplitsEveryComponent) {
    for (const URLCase& c : kURLCases) {
        SCOPED_TRACE(c.url);
        char host[128];
        char user[64];
        char password[44];
        std::uint16_t port = 1;
        std::uint32_t flags = 0;
        const char* rest =
            net::parseURL(c.url, host, &port, user, sizeof(user), password, sizeof(password), &flags);
        ASSERT_NE(rest, nullptr);
        EXPECT_STREQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_STREQ(user, c.user);
        EXPECT_STREQ(password, c.password);
        EXPECT_EQ(flags, c.flags);
        EXPECT_STREQ(rest, c.rest);
    }
}

TEST(ParseURL, OverlongCredentialsAreAParseFailure) {
    const std::string longUser = "http://" + std::string(64, 'u') + ":pw@host/";
    const std::string longPassword = "http://user:" + std::string(44, 'p') + "@host/";
    // 63 characters after decoding fit, even when the encoded text is longer.
    const std::string encodedFits = "http://" + std::string(60, 'u') + "%41%42%43:pw@host/";
    char host[128];
    char user[64];
    char password[44];
    std::uint16_t port = 0;
    for (const std::string& url : {longUser, longPassword}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(
            net::parseURL(url.c_str(), host, &port, user, sizeof(user), password, sizeof(password), nullptr),
            nullptr);
        EXPECT_STREQ(host, "");
    }
    ASSERT_NE(net::parseURL(encodedFits.c_str(), host, &port, user, sizeof(user), password, sizeof(password),
                            nullptr),
              nullptr);
    EXPECT_EQ(std::strlen(user), 63u);

    // Without credential buffers the text before '@' is skipped, whatever its length.
    std::uint32_t flags = 0;
    EXPECT_STREQ(net::parseURL(longUser.c_str(), host, &port, nullptr, 0, nullptr, 0, &flags), "/");
    EXPECT_STREQ(host, "host");
    EXPECT_EQ(flags & net::kURLCredentials, net::kURLCredentials);
}

TEST(ParseURL, LongBracketedHostStaysInsideItsBuffer) {
    const std::string url = "http://[" + std::string(200, 'a') + "]/";
    char host[128];
    std::uint16_t port = 0;
    ASSERT_NE(net::parseURL(url.c_str(), host, &port, nullptr, 0, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(std::strlen(host), 127u);
    EXPECT_EQ(host[126], ']');
}

TEST(IPAddress, ParseSetAndPrint) {
    net::IPAddress address;
    EXPECT_STREQ(address.parse("https://admin:secret@192.168.0.10:8443/cgi"), "/cgi");
    EXPECT_TRUE(address.isHttps());
    EXPECT_EQ(address.flags, 1u);
    char text[128];
    ASSERT_TRUE(address.toString(text, sizeof(text), false));
    EXPECT_STREQ(text, "https://192.168.0.10:8443");
    ASSERT_TRUE(address.toString(text, sizeof(text), true));
    EXPECT_STREQ(text, "https://admin:secret@192.168.0.10:8443");

    // Too small: reported, and the port suffix never overruns.
    char small[16];
    EXPECT_FALSE(address.toString(small, sizeof(small), false));
    EXPECT_LT(std::strlen(small), sizeof(small));
    char fitsWithoutPort[22];
    EXPECT_TRUE(address.toString(fitsWithoutPort, sizeof(fitsWithoutPort), false));
    EXPECT_STREQ(fitsWithoutPort, "https://192.168.0.10:");

    EXPECT_EQ(address.parse(nullptr), nullptr);
    EXPECT_FALSE(address.isValid());
    EXPECT_FALSE(address.toString(text, sizeof(text), false));
    EXPECT_STREQ(text, "");

    address.set("camera", 80);
    EXPECT_TRUE(address.setCredentials("service", nullptr, true));
    EXPECT_STREQ(address.password, "");
    EXPECT_FALSE(address.setCredentials(std::string(64, 'u').c_str(), "x", false));
    EXPECT_FALSE(address.setCredentials("u", std::string(44, 'p').c_str(), false));
    EXPECT_STREQ(address.user, "service");
    EXPECT_TRUE(address.isHttps());
    address.clear();
    EXPECT_EQ(address.port, 0);
    EXPECT_EQ(address.flags, 0u);
}

struct IPv4Case {
    const char* text;
    int kind;
    bool valid;
};

const IPv4Case kIPv4Cases[] = {
    {"255.255.255.0", net::kIPv4SubnetMask, true},
    {"255.255.255.255", net::kIPv4SubnetMask, true},
    {"255.255.0.255", net::kIPv4SubnetMask, false},
    {"255.0.255.0", net::kIPv4SubnetMask, false},
    {"0.0.0.0", net::kIPv4SubnetMask, false},
    {"0.0.0.0", net::kIPv4HostAddress, false},
    {"255.255.255.255", net::kIPv4HostAddress, false},
    {"255.255.255.255", net::kIPv4NotBroadcast, false},
    {"0.0.0.0", net::kIPv4NotBroadcast, true},
    {"192.168.1.20", net::kIPv4HostAddress, true},
    {"256.1.1.1", net::kIPv4HostAddress, false},
    {"256.1.1.1", net::kIPv4NotBroadcast, false},
    {"1.2.3", net::kIPv4HostAddress, false},
    {"1.2.3", net::kIPv4SubnetMask, false},
    {"1.2.3.4.5", net::kIPv4HostAddress, false},
    {" 1.2.3.4", net::kIPv4HostAddress, false},
    {"", net::kIPv4HostAddress, false},
    {"99999999999999999999.1.1.1", net::kIPv4HostAddress, false},
};

TEST(IPv4, ParseByKind) {
    for (const IPv4Case& c : kIPv4Cases) {
        SCOPED_TRACE(std::string(c.text) + " kind " + std::to_string(c.kind));
        std::uint8_t bytes[4] = {9, 9, 9, 9};
        EXPECT_EQ(net::parseIPv4Address(c.text, bytes, c.kind), c.valid);
    }
    std::uint8_t bytes[4];
    ASSERT_TRUE(net::parseIPv4Address("10.20.30.40", bytes, net::kIPv4HostAddress));
    char text[16];
    EXPECT_TRUE(net::ipv4ToString(bytes, text, sizeof(text)));
    EXPECT_STREQ(text, "10.20.30.40");
}

struct MACCase {
    const char* text;
    const char* found; // null: none
};

const MACCase kMACCases[] = {
    {"mac 00:11:22:AA:bb:cc here", "00:11:22:AA:bb:cc"},
    {"id=001122aabbcc;", "00-11-22-aa-bb-cc"},
    {"00-11-22-33-44-55", "00-11-22-33-44-55"},
    // Mixed separators are not one address; glued to a letter neither.
    {"00:11-22:33:44:55", nullptr},
    {"x00:11:22:33:44:55", nullptr},
    {"0011223344556", nullptr},
    // A separated address anywhere wins over an earlier compact one.
    {"001122334455 and aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff"},
};

TEST(MACAddress, FindAndParse) {
    for (const MACCase& c : kMACCases) {
        SCOPED_TRACE(c.text);
        char out[18] = {};
        const bool found =
            net::findMACAddress(c.text, static_cast<std::uint32_t>(std::strlen(c.text)), out, sizeof(out));
        EXPECT_EQ(found, c.found != nullptr);
        if (c.found != nullptr) {
            EXPECT_STREQ(out, c.found);
        }
    }
    // The length bounds the search.
    char out[18] = {};
    EXPECT_FALSE(net::findMACAddress("00:11:22:33:44:55", 16, out, sizeof(out)));

    std::uint8_t bytes[6];
    const char* text = "hw=0A-1b-2C-3d-4E-5f";
    ASSERT_TRUE(net::parseMACAddress(text, static_cast<std::uint32_t>(std::strlen(text)), bytes));
    const std::uint8_t expected[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    EXPECT_EQ(std::memcmp(bytes, expected, 6), 0);
    EXPECT_FALSE(net::parseMACAddress("no address", 10, bytes));
}

class SystemProxy : public ::testing::Test {
protected:
    void SetUp() override { clearAll(); }
    void TearDown() override { clearAll(); }
    static void clearAll() {
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) {
            unsetenv(name);
        }
    }
};

TEST_F(SystemProxy, ReadsTheProxyVariables) {
    struct Case {
        const char* variable;
        const char* value;
        std::uint32_t kind;
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"http_proxy", "proxy:3128", net::ProxySettings::kNamedProxy, "proxy", 3128},
        {"HTTP_PROXY", "proxy", net::ProxySettings::kNamedProxy, "proxy", 80},
        {"https_proxy", "http://user:pw@secure.example:8080/", net::ProxySettings::kNamedProxy,
         "secure.example", 8080},
        {"http_proxy", "", net::ProxySettings::kNoProxy, "", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        clearAll();
        setenv(c.variable, c.value, 1);
        net::ProxySettings settings;
        settings.kind = 99;
        ASSERT_TRUE(net::getSystemProxySettings(&settings));
        EXPECT_EQ(settings.kind, c.kind);
        EXPECT_STREQ(settings.host, c.host);
        EXPECT_EQ(settings.port, c.port);
    }

    clearAll();
    setenv("http_proxy", "plain:1", 1);
    setenv("https_proxy", "secure:2", 1);
    setenv("no_proxy", "localhost,.lan", 1);
    net::ProxySettings settings;
    ASSERT_TRUE(net::getSystemProxySettings(&settings));
    EXPECT_STREQ(settings.host, "secure");
    EXPECT_STREQ(settings.bypass, "localhost,.lan");
}

} // namespace
