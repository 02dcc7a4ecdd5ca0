// The settings module: remembered dialog decisions, the preferences record and "app.settings", written and
// read back through real files, and damaged files that must give defaults without harm.

#include "app/settings/proxy_settings.h"
#include "app/settings/settings_dictionary.h"
#include "app/settings/user_preferences.h"
#include "io/io_manager_linux.h"
#include "io/stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "utils/four_cc.h"
#include "utils/ip_address.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

sys::uuid_t settingsTestKey(std::uint64_t n) {
    return sys::uuid_t{{n, ~n}};
}

std::vector<std::uint8_t> settingsTestRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void settingsTestWrite(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An archive in memory: written through writer(), then read back from its start through reader().
class SettingsArchive {
public:
    SettingsArchive() : stream_(utils::defaultHeap(), 256, 256) {}
    io::TaggedArchiver writer() { return io::TaggedArchiver(&stream_); }
    io::TaggedUnarchiver reader() {
        const std::uint64_t size = stream_.tell();
        bytes_.resize(size);
        stream_.seek(0, io::kSeekSet);
        stream_.read(bytes_.data(), size);
        view_ = std::make_unique<io::BufferRWStream>(bytes_.data(), size);
        return io::TaggedUnarchiver(view_.get());
    }

private:
    io::DynamicBufferRWStream stream_;
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<io::BufferRWStream> view_;
};

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv-settings-XXXXXX";
        folder = mkdtemp(pattern);
        io = std::make_unique<io::IOManagerLinux>(utils::defaultHeap(), "kelvaratest", "Kelvara Test");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string folder;
    std::unique_ptr<io::IOManagerLinux> io;
};

} // namespace

TEST(SettingsDictionaryTest, SetFindRemoveAndClear) {
    app::SettingsDictionary dictionary;
    EXPECT_TRUE(dictionary.isEmpty());
    dictionary.set(settingsTestKey(1), "Ok");
    dictionary.set(settingsTestKey(2), nullptr);
    dictionary.set(settingsTestKey(3), "0123456789012345678901234567890123456789");
    EXPECT_STREQ(dictionary.find(settingsTestKey(1)).value, "Ok");
    EXPECT_TRUE(dictionary.find(settingsTestKey(2)).found);
    EXPECT_EQ(dictionary.find(settingsTestKey(2)).value, nullptr) << "an empty value reads as null";
    EXPECT_STREQ(dictionary.find(settingsTestKey(3)).value, "01234567890123456789012345678901");
    EXPECT_FALSE(dictionary.find(settingsTestKey(4)).found);

    dictionary.set(settingsTestKey(1), "Cancel");
    EXPECT_EQ(dictionary.size(), 3u) << "an existing key is replaced, not added";
    // The last entry takes the place of one removed from the middle.
    dictionary.remove(settingsTestKey(2));
    ASSERT_EQ(dictionary.size(), 2u);
    EXPECT_EQ(dictionary.keyAt(1), settingsTestKey(3));
    EXPECT_STREQ(dictionary.find(settingsTestKey(1)).value, "Cancel");
    EXPECT_TRUE(dictionary.find(settingsTestKey(3)).found);
    dictionary.remove(settingsTestKey(9));
    EXPECT_EQ(dictionary.size(), 2u);
    dictionary.clear();
    EXPECT_TRUE(dictionary.isEmpty());
}

TEST(SettingsDictionaryTest, RoundTripsAndMergesLegacyDecisions) {
    SettingsArchive archive;
    {
        app::SettingsDictionary dictionary;
        dictionary.set(settingsTestKey(1), "Ok");
        dictionary.set(settingsTestKey(2), nullptr);
        io::TaggedArchiver writer = archive.writer();
        ASSERT_TRUE(dictionary.write(writer));
        const sys::uuid_t legacyKeys[2] = {settingsTestKey(2), settingsTestKey(7)};
        const std::int32_t codes[2] = {2, 1};
        ASSERT_TRUE(writer.writeDataWithExtra(utils::fourCC("deke"), 2, legacyKeys, sizeof legacyKeys,
                                              io::kArchiveRaw | io::kArchiveExtraWordBit));
        ASSERT_TRUE(writer.writeDataWithExtra(utils::fourCC("deva"), 2, codes, sizeof codes,
                                              io::kArchiveRaw | io::kArchiveExtraWordBit));
    }
    app::SettingsDictionary read;
    io::TaggedUnarchiver reader = archive.reader();
    ASSERT_TRUE(read.read(reader));
    EXPECT_EQ(read.size(), 3u);
    EXPECT_STREQ(read.find(settingsTestKey(1)).value, "Ok");
    EXPECT_STREQ(read.find(settingsTestKey(2)).value, "Cancel");
    EXPECT_STREQ(read.find(settingsTestKey(7)).value, "Ok");
}

TEST(SettingsDictionaryTest, DamagedArraysEndWithEqualLengthsAndNothingSizedByACount) {
    struct Case {
        const char* name;
        std::uint32_t keyCount;
        std::uint32_t keyBytes;
        std::uint32_t valueCount;
        std::uint32_t valueBytes;
        std::size_t expected;
        bool readOk;
    };
    const Case cases[] = {
        {"more keys than values", 3, 48, 2, 66, 2, true},
        {"a count beyond the payload", 0x40000000u, 48, 3, 99, 0, true},
        {"a count the payload does not match", 3, 48, 4, 99, 0, false},
        {"an oversized count", 100000, 1600000, 3, 99, 0, true},
    };
    for (const Case& c : cases) {
        SettingsArchive archive;
        {
            std::vector<std::uint8_t> keys(c.keyBytes, 0x11);
            std::vector<std::uint8_t> values(c.valueBytes, 'a');
            io::TaggedArchiver writer = archive.writer();
            writer.writeDataWithExtra(utils::fourCC("ddke"), c.keyCount, keys.data(), c.keyBytes,
                                      io::kArchiveRaw | io::kArchiveExtraWordBit);
            writer.writeDataWithExtra(utils::fourCC("ddva"), c.valueCount, values.data(), c.valueBytes,
                                      io::kArchiveRaw | io::kArchiveExtraWordBit);
        }
        app::SettingsDictionary dictionary;
        dictionary.set(settingsTestKey(5), "kept?");
        io::TaggedUnarchiver reader = archive.reader();
        EXPECT_EQ(dictionary.read(reader), c.readOk) << c.name;
        EXPECT_EQ(dictionary.size(), c.expected) << c.name;
        for (std::size_t i = 0; i < dictionary.size(); ++i) {
            EXPECT_EQ(std::strlen(dictionary.find(dictionary.keyAt(i)).value), 32u) << "values end in a NUL";
        }
    }
}

TEST(UserPreferencesTest, RoundTripsEveryRecord) {
    app::UserPreferences written;
    written.viewState = 1;
    written.placementLength = 44;
    written.placementFlags = 2;
    written.showCommand = 3;
    written.minPosition[0] = -1;
    written.maxPosition[1] = -8;
    const std::int32_t rect[4] = {10, 20, 810, 620};
    std::copy(std::begin(rect), std::end(rect), written.normalRect);
    written.usageMode = 2;
    std::strcpy(written.dateLocale, "de-DE");
    written.clockFormat = 2;
    written.automaticChecks = false;
    written.lastCheckTime = 1700000000;
    written.acceptedLegalRevision = 7;
    written.whatsNewRevision = 3;
    SettingsArchive archive;
    {
        io::TaggedArchiver writer = archive.writer();
        ASSERT_TRUE(written.write(writer));
    }
    app::UserPreferences read;
    io::TaggedUnarchiver reader = archive.reader();
    ASSERT_TRUE(read.read(reader));
    EXPECT_EQ(std::memcmp(&read, &written, sizeof read), 0);
}

TEST(UserPreferencesTest, AMissingPlacementRecordKeepsTheDefaultsButReadsTheRest) {
    SettingsArchive archive;
    {
        io::TaggedArchiver writer = archive.writer();
        const std::uint8_t byte = 1;
        writer.writeValue(utils::fourCC("wnst"), byte);
        writer.writeValue(utils::fourCC("winm"), byte);
        writer.writeString(utils::fourCC("dtls"), "fr-FR");
        writer.writeValue(utils::fourCC("lrev"), std::uint32_t{5}, io::kArchiveInteger);
        // A revision of the wrong size is not taken.
        writer.writeValue(utils::fourCC("lwhn"), std::uint8_t{9}, io::kArchiveInteger);
    }
    app::UserPreferences read;
    io::TaggedUnarchiver reader = archive.reader();
    EXPECT_FALSE(read.read(reader));
    EXPECT_EQ(read.placementLength, 0u);
    EXPECT_STREQ(read.dateLocale, "fr-FR");
    EXPECT_EQ(read.acceptedLegalRevision, 5u);
    EXPECT_EQ(read.whatsNewRevision, 0u);
    EXPECT_TRUE(read.automaticChecks);
}

TEST_F(SettingsFileTest, ProxySettingsRoundTripInEveryMode) {
    const std::string path = folder + "/app.settings";
    {
        app::ProxySettings settings(path, io.get());
        EXPECT_EQ(settings.record().mode, app::ProxyRecord::kSystem) << "no file: the system's settings";
        EXPECT_EQ(settings.record().port, 8080);
        settings.record().mode = app::ProxyRecord::kManual;
        std::strcpy(settings.record().host, "proxy.example.test");
        settings.record().port = 3128;
        settings.record().exceptions = "127.0.0.1;*.local";
        ASSERT_TRUE(app::saveProxySettings(settings));
    }
    {
        app::ProxySettings settings(path, io.get());
        EXPECT_EQ(settings.record().mode, app::ProxyRecord::kManual);
        EXPECT_STREQ(settings.record().host, "proxy.example.test");
        EXPECT_EQ(settings.record().port, 3128);
        EXPECT_EQ(settings.record().exceptions, "127.0.0.1;*.local");
        settings.record().mode = app::ProxyRecord::kPac;
        std::strcpy(settings.record().pacUrl, "http://127.0.0.1/proxy.pac");
        ASSERT_TRUE(app::saveProxySettings(settings));
    }
    {
        app::ProxySettings settings(path, io.get());
        EXPECT_EQ(settings.record().mode, app::ProxyRecord::kPac);
        EXPECT_STREQ(settings.record().pacUrl, "http://127.0.0.1/proxy.pac");
        EXPECT_STREQ(settings.record().host, "") << "the manual host is not read in the PAC mode";
        settings.record().mode = app::ProxyRecord::kOff;
        ASSERT_TRUE(app::saveProxySettings(settings));
    }
    // Only the mode is left: header, container header, "pmod" record.
    const std::vector<std::uint8_t> bytes = settingsTestRead(path);
    EXPECT_EQ(bytes.size(), 12u + 9u + 9u + 4u);
    EXPECT_EQ(std::memcmp(bytes.data(), "apst\1\0\0\0\x0C\0\0\0", 12), 0);
}

TEST_F(SettingsFileTest, DamagedProxyFilesGiveTheDefaults) {
    const std::string path = folder + "/app.settings";
    {
        app::ProxySettings settings(path, io.get());
        settings.record().mode = app::ProxyRecord::kManual;
        std::strcpy(settings.record().host, "proxy");
        ASSERT_TRUE(app::saveProxySettings(settings));
    }
    const std::vector<std::uint8_t> good = settingsTestRead(path);
    std::vector<std::vector<std::uint8_t>> damaged = {
        {},
        {'a', 'p', 's', 't', 1, 0},
        std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() - 3)),
        std::vector<std::uint8_t>(64, 0xFF),
    };
    std::vector<std::uint8_t> foreign = good;
    std::memcpy(foreign.data(), "itus", 4);
    damaged.push_back(foreign);
    std::vector<std::uint8_t> farOffset = good;
    farOffset[8] = 0xF0;
    farOffset[11] = 0x7F;
    damaged.push_back(farOffset);
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        settingsTestWrite(path, damaged[i]);
        app::ProxySettings settings(path, io.get());
        EXPECT_TRUE(settings.record().mode == app::ProxyRecord::kSystem ||
                    settings.record().mode == app::ProxyRecord::kManual)
            << i;
        EXPECT_LT(std::strlen(settings.record().host), app::ProxyRecord::kTextCapacity) << i;
    }
    // A version 2 file reads like version 1.
    std::vector<std::uint8_t> version2 = good;
    version2[4] = 2;
    settingsTestWrite(path, version2);
    EXPECT_STREQ(app::ProxySettings(path, io.get()).record().host, "proxy");
}

TEST(ProxyConfigurationTest, FillsTheHttpLayersRecordByMode) {
    app::ProxyRecord record;
    net::ProxySettings configuration;
    record.mode = app::ProxyRecord::kManual;
    std::memset(record.host, 'h', sizeof record.host - 1);
    record.exceptions = std::string(600, 'e');
    record.port = 3128;
    app::fillProxyConfiguration(record, configuration);
    EXPECT_EQ(configuration.kind, net::ProxySettings::kNamedProxy);
    EXPECT_EQ(std::strlen(configuration.host), 127u);
    EXPECT_EQ(std::strlen(configuration.bypass), 511u);
    EXPECT_EQ(configuration.port, 3128);

    record.mode = app::ProxyRecord::kPac;
    std::strcpy(record.pacUrl, "http://127.0.0.1/p.pac");
    app::fillProxyConfiguration(record, configuration);
    EXPECT_EQ(configuration.kind, net::ProxySettings::kAutoConfigScript);
    EXPECT_STREQ(configuration.autoConfigURL, "http://127.0.0.1/p.pac");
    EXPECT_STREQ(configuration.host, "") << "a fresh record each time";

    for (std::uint32_t mode : {app::ProxyRecord::kOff, utils::fourCC("junk")}) {
        record.mode = mode;
        app::fillProxyConfiguration(record, configuration);
        EXPECT_EQ(configuration.kind, net::ProxySettings::kNoProxy);
        EXPECT_EQ(configuration.port, 80);
    }
    record.mode = app::ProxyRecord::kAuto;
    app::fillProxyConfiguration(record, configuration);
    EXPECT_EQ(configuration.kind, net::ProxySettings::kAutoDetect);

    setenv("http_proxy", "http://127.0.0.1:3129", 1);
    record.mode = app::ProxyRecord::kSystem;
    app::fillProxyConfiguration(record, configuration);
    unsetenv("http_proxy");
    EXPECT_EQ(configuration.kind, net::ProxySettings::kNamedProxy);
    EXPECT_EQ(configuration.port, 3129);
}
