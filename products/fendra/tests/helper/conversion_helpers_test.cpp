// Application helpers: the daylight-saving table under fixed time zones, passwords, label texts, MAC and
// IPv4 texts and ranges, the installation tool's network proposal, snapshot names and help topics.

#include "helper/conversion_helpers.h"
#include "helper/help_topics.h"
#include "ui/date_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace helper {
namespace {

uint32_t ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        saved_ = old != nullptr ? old : "";
        hadOld_ = old != nullptr;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (hadOld_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string saved_;
    bool hadOld_ = false;
};

TEST(DaylightSaving, TableFollowsTheTimeZone) {
    {
        TimeZone zone("UTC");
        DstTable table{};
        EXPECT_EQ(dstTransitionTable(table), 0u) << "no daylight saving, no entries";
    }
    TimeZone zone("Europe/Berlin");
    DstTable table{};
    const uint32_t count = dstTransitionTable(table);
    ASSERT_EQ(count, 20u);
    const int64_t now = static_cast<int64_t>(std::time(nullptr)) - 946684800;
    EXPECT_LT(static_cast<int64_t>(table.entries[0].time), now) << "starts with the latest past transition";
    EXPECT_GT(static_cast<int64_t>(table.entries[1].time), now - 366 * 86400);
    for (uint32_t i = 0; i < count; ++i) {
        const DstEntry& e = table.entries[i];
        EXPECT_TRUE(e.offset == 3600 || e.offset == 0) << i;
        if (i > 0) {
            EXPECT_GT(e.time, table.entries[i - 1].time);
            EXPECT_NE(e.offset, table.entries[i - 1].offset) << "beginnings and ends alternate";
        }
        // Berlin changes at 01:00 UTC.
        EXPECT_EQ(e.time % 86400, 3600u) << i;
    }
}

// Device times are local wall-clock texts in one fixed form whatever the language: a Berlin summer time keeps
// its hour in winter, and German shows no "dd.MM.yyyy".
TEST(DeviceTime, FixedFormInLocalTime) {
    struct Case {
        const char* zone;
        const char* language;
        int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {"UTC", "en-US", 0, "01/01/1970 00:00:00"},
        {"UTC", "de-DE", 1719835200, "07/01/2024 12:00:00"},
        {"Europe/Berlin", "en-US", 1719835200, "07/01/2024 14:00:00"},
        {"Europe/Berlin", "de-DE", 1735732799, "01/01/2025 12:59:59"},
        {"Europe/Berlin", "de-DE", 946684800, "01/01/2000 01:00:00"},
        {"Europe/Berlin", "en-US", 1711846800, "03/31/2024 03:00:00"}, // first second of summer time
    };
    const int savedLocale = ui::getDateLocale();
    const bool saved24Hour = ui::getUse24Hour();
    for (const Case& c : cases) {
        TimeZone zone(c.zone);
        ui::setDateLocale(c.language, false);
        char text[32] = {};
        EXPECT_EQ(formatDeviceTime(c.seconds, text, sizeof(text)), std::strlen(c.text))
            << c.zone << c.language;
        EXPECT_STREQ(text, c.text) << c.zone << " " << c.language;
    }
    ui::setDateLocaleIndex(savedLocale);
    ui::setUse24Hour(saved24Hour);

    TimeZone zone("UTC");
    char small[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(formatDeviceTime(0, small, sizeof(small)), 5u);
    EXPECT_STREQ(small, "01/01") << "cut to the capacity and terminated";
    char far[32] = {'x'};
    EXPECT_EQ(formatDeviceTime(int64_t{1} << 50, far, sizeof(far)), 0u);
    EXPECT_STREQ(far, "");
}

TEST(Passwords, GeneratedFromTheAlphabet) {
    char buffer[20];
    generateRandomPassword(buffer, sizeof buffer);
    EXPECT_EQ(std::strlen(buffer), 19u);
    for (char c : std::string(buffer)) {
        EXPECT_NE(std::strchr(kPasswordAlphabet, c), nullptr) << c;
    }
    char one[1] = {'x'};
    generateRandomPassword(one, 1);
    EXPECT_EQ(one[0], 0);
}

TEST(Labels, SerialMacAndPassphrase) {
    const DeviceLabel label =
        parseDeviceLabelCode("SN:123456789012345678 MAC:00-07-5F-AA-BB-CC WP:12345678901234567890");
    EXPECT_STREQ(label.serialNumber, "123456789012345678");
    EXPECT_EQ(label.mac[5], 0xCC);
    EXPECT_STREQ(label.wlanPassphrase, "12345678901234567890");
    const DeviceLabel leading = parseDeviceLabelCode("12345678901234567890");
    EXPECT_FALSE(hasWlanPassphrase(leading)) << "20 digits at the start have no character before them";
    EXPECT_STREQ(leading.serialNumber, "123456789012345678");
    // As a scan delivers it: a character outside ASCII is no digit and no separator.
    const DeviceLabel scanned =
        parseDeviceLabelCode(std::u16string(u"MAC:00075FAABBCC \u00E912345678901234567890"));
    EXPECT_EQ(scanned.mac[5], 0xCC);
    EXPECT_STREQ(scanned.wlanPassphrase, "12345678901234567890");

    char out[19];
    EXPECT_FALSE(findEighteenDigitNumber("12345678901234567890", 20, out)) << "a 20-digit run does not count";
    EXPECT_TRUE(findEighteenDigitNumber("x123456789012345678y", 20, out));
    uint8_t suffix[3];
    ASSERT_TRUE(parseMacSuffix("Varneth 12-AB-cd", 16, suffix));
    EXPECT_EQ(suffix[0], 0x12);
    EXPECT_EQ(suffix[2], 0xCD);
    EXPECT_FALSE(parseMacSuffix("12-AB-CDE", 9, suffix));
    uint8_t mac[6];
    ASSERT_TRUE(parseMacAddressLoose(u"00:1a-2b 3c.4d|5e", mac));
    EXPECT_EQ(mac[1], 0x1A);
    EXPECT_EQ(mac[5], 0x5E);
    EXPECT_FALSE(parseMacAddressLoose(u"00:1a-2b", mac));
    EXPECT_TRUE(parseMacAddressText(u"00-1A-2B-3C-4D-5E", mac));
    EXPECT_FALSE(parseMacAddressText(u"00-1A-2B-3C-4D-5", mac));
}

TEST(Addresses, RangesAndInstallationTool) {
    EXPECT_EQ(ipv4RangeSize(ip(10, 0, 0, 1), ip(10, 0, 0, 1)), 1u);
    EXPECT_EQ(ipv4RangeSize(ip(10, 0, 0, 9), ip(10, 0, 0, 1)), 0u);
    EXPECT_EQ(ipv4RangeSize(ip(10, 0, 0, 250), ip(10, 0, 1, 5)), 12u);
    EXPECT_EQ(compareIpv4Addresses(ip(10, 0, 1, 0), ip(10, 0, 0, 255)), 1);
    EXPECT_TRUE(isIpv4AddressInRange(ip(10, 0, 0, 1), ip(10, 0, 0, 9), ip(10, 0, 0, 9), 0));
    EXPECT_FALSE(isIpv4AddressInRange(ip(10, 0, 0, 1), ip(10, 0, 0, 9), ip(10, 0, 0, 9), 1));
    EXPECT_EQ(ipv4AddressToString(ip(192, 168, 0, 77)), u"192.168.0.77");
    uint32_t parsed = 0;
    EXPECT_TRUE(parseIpv4Address(u"192.168.0.77", parsed, 0));
    EXPECT_EQ(parsed, ip(192, 168, 0, 77));

    const InstallationToolNetwork small =
        proposeInstallationToolNetwork(ip(10, 0, 0, 1), ip(255, 255, 255, 252), 0, 0);
    EXPECT_EQ(small.toolAddress, 0u) << "a /30 network is too small";
    const InstallationToolNetwork p =
        proposeInstallationToolNetwork(ip(192, 168, 0, 77), ip(255, 255, 255, 0), 0, 0);
    EXPECT_EQ(p.toolAddress, ip(192, 168, 0, 1));
    EXPECT_EQ(p.poolStart, ip(192, 168, 0, 2));
    EXPECT_EQ(p.poolEnd, ip(192, 168, 0, 12));
    EXPECT_EQ(p.broadcast, ip(192, 168, 0, 255));
}

TEST(Files, SnapshotName) {
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::string name;
    ASSERT_TRUE(snapshotFileName(mac, 10, name));
    EXPECT_EQ(name, "00-1A-2B-3C-4D-5E_line_10.jpg");
    const uint8_t none[6] = {};
    std::string untouched = "x";
    EXPECT_FALSE(snapshotFileName(none, 1, untouched));
    EXPECT_EQ(untouched, "x");
}

TEST(Help, TopicsAndDocuments) {
    const HelpContent missing = helpTopicContent(26);
    EXPECT_EQ(std::u16string(missing.text), helpTopicContent(-1).text);
    EXPECT_EQ(missing.title, nullptr);
    const HelpContent import = helpTopicContent(12);
    EXPECT_EQ(import.text, helpTopicContent(12).text) << "built once and kept";
    const std::u16string doc = import.text;
    EXPECT_EQ(doc.rfind(u"[rev]: # (1)## ", 0), 0u);
    EXPECT_EQ(doc.back(), u')');
    EXPECT_NE(doc.find(u"artNr=1701210484"), std::u16string::npos);
    EXPECT_NE(import.title, nullptr);
    EXPECT_EQ(std::u16string(helpTopicContent(22).text).rfind(u"[rev]: # (1)\n## ", 0), 0u);
    EXPECT_EQ(helpTopicContent(19).presentation, 1u);
    EXPECT_EQ(helpTopicContent(6).presentation, 1u);
    EXPECT_EQ(helpTopicContent(5).presentation, 0u);
}

} // namespace
} // namespace helper
