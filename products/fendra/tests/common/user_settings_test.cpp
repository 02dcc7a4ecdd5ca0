// "user.settings" written and read back with every record, files that are damaged, truncated, foreign, of
// another version or claim counts their bytes cannot hold, and saves killed at any moment.

#include "app/settings/proxy_settings.h"
#include "common/user_settings.h"
#include "io/io_manager_linux.h"
#include "support/kill_sweep.h"
#include "support/temp_folder.h"
#include "sys/keychain.h"
#include "utils/memory.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<std::uint8_t> userSettingsTestRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void userSettingsTestWrite(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class UserSettingsTest : public ::testing::Test {
protected:
    UserSettingsTest() : io(utils::defaultHeap(), "kelvaratest", "Kelvara Test") {}

    // Every member away from its default.
    static void fill(UserSettings& settings) {
        settings.getDropboxAccount().accountName = u"Jürgen Installer";
        settings.getDropboxAccount().email = u"j@example.test";
        settings.getDropboxAccount().tokenExpiry = 1893456000;
        app::UserPreferences& preferences = settings.getPreferences();
        preferences.viewState = 1;
        preferences.placementLength = 44;
        preferences.showCommand = 3;
        preferences.normalRect[0] = 40;
        preferences.normalRect[1] = 50;
        preferences.normalRect[2] = 840;
        preferences.normalRect[3] = 650;
        preferences.usageMode = 1;
        std::strcpy(preferences.dateLocale, "en-GB");
        preferences.clockFormat = 2;
        preferences.automaticChecks = false;
        preferences.lastCheckTime = 1234;
        preferences.acceptedLegalRevision = 6;
        preferences.whatsNewRevision = 2;
        settings.getVideoFormat() = 1;
        settings.getDictionary().set(sys::uuid_t{{1, 2}}, "Ok");
        settings.getFolderSettings().syncTimeWithComputer = 0;
        settings.getFolderSettings().startMode = 0;
        settings.getFolderSettings().projectSortOrder = 1;
        settings.getFolderSettings().localExportFolder = "/home/i/Exports";
        settings.getFolderSettings().projectExportFolder = "/home/i/Projects";
    }

    static void expectFilled(UserSettings& settings) {
        EXPECT_EQ(settings.getDropboxAccount().accountName, u"Jürgen Installer");
        EXPECT_EQ(settings.getDropboxAccount().email, u"j@example.test");
        EXPECT_EQ(settings.getDropboxAccount().tokenExpiry, 1893456000);
        EXPECT_EQ(settings.getPreferences().normalRect[2], 840);
        EXPECT_EQ(settings.getPreferences().whatsNewRevision, 2u);
        EXPECT_EQ(settings.getVideoFormat(), 1);
        EXPECT_STREQ(settings.getDictionary().find(sys::uuid_t{{1, 2}}).value, "Ok");
        EXPECT_EQ(settings.getFolderSettings().syncTimeWithComputer, 0);
        EXPECT_EQ(settings.getFolderSettings().startMode, 0);
        EXPECT_EQ(settings.getFolderSettings().projectSortOrder, 1);
        EXPECT_EQ(settings.getFolderSettings().localExportFolder, "/home/i/Exports");
        EXPECT_EQ(settings.getFolderSettings().projectExportFolder, "/home/i/Projects");
    }

    testing_support::TempFolder folder;
    io::IOManagerLinux io;
};

} // namespace

TEST_F(UserSettingsTest, RoundTripsEveryRecordAndSavesIdenticalFilesTwice) {
    const std::string path = folder / "user.settings";
    {
        UserSettings settings(path, &io);
        EXPECT_FALSE(settings.load()) << "no file yet";
        fill(settings);
        ASSERT_TRUE(settings.save());
    }
    const std::vector<std::uint8_t> first = userSettingsTestRead(path);
    EXPECT_EQ(std::memcmp(first.data(), "itus\1\0\0\0\x0C\0\0\0", 12), 0);
    UserSettings read(path, &io);
    ASSERT_TRUE(read.load());
    expectFilled(read);
    ASSERT_TRUE(read.save());
    EXPECT_EQ(userSettingsTestRead(path), first);

    // Version 2 reads like version 1.
    std::vector<std::uint8_t> version2 = first;
    version2[4] = 2;
    userSettingsTestWrite(path, version2);
    UserSettings again(path, &io);
    ASSERT_TRUE(again.load());
    expectFilled(again);
}

// The account's name and e-mail are the user's alone, also when an earlier installation left the settings
// folder and the file open to others.
TEST_F(UserSettingsTest, TheFileIsTheOwnersAloneWhateverWasThereBefore) {
    const std::string path = folder / "user.settings";
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    userSettingsTestWrite(path, {1, 2, 3});
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    UserSettings settings(path, &io);
    fill(settings);
    ASSERT_TRUE(settings.save());
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(UserSettingsTest, AnEmptyAccountStillCarriesItsRecordsAndLoadsCompletely) {
    const std::string path = folder / "user.settings";
    UserSettings written(path, &io);
    fill(written);
    written.getDropboxAccount() = DropboxAccountSettings();
    ASSERT_TRUE(written.save());
    UserSettings read(path, &io);
    ASSERT_TRUE(read.load());
    EXPECT_TRUE(read.getDropboxAccount().accountName.empty());
    EXPECT_EQ(read.getFolderSettings().projectExportFolder, "/home/i/Projects");
}

TEST_F(UserSettingsTest, DamagedFilesGiveDefaultsAndAreKeptAside) {
    const std::string path = folder / "user.settings";
    {
        UserSettings written(path, &io);
        fill(written);
        ASSERT_TRUE(written.save());
    }
    const std::vector<std::uint8_t> good = userSettingsTestRead(path);
    std::vector<std::uint8_t> foreign = good;
    std::memcpy(foreign.data(), "apst", 4);
    std::vector<std::uint8_t> farOffset = good;
    farOffset[11] = 0x40;
    std::vector<std::uint8_t> hugeRecord = good;
    // The first record header after the container's: its size claims far more than the file holds.
    hugeRecord[12 + 9 + 4] = 0xFF;
    hugeRecord[12 + 9 + 7] = 0x7F;
    const std::vector<std::vector<std::uint8_t>> damaged = {
        {'i', 't', 'u'},
        foreign,
        farOffset,
        std::vector<std::uint8_t>(good.begin(), good.begin() + 20),
        std::vector<std::uint8_t>(200, 0xFF),
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        userSettingsTestWrite(path, damaged[i]);
        UserSettings settings(path, &io);
        settings.load();
        EXPECT_TRUE(settings.getDropboxAccount().accountName.empty()) << i;
        EXPECT_EQ(settings.getPreferences().placementLength, 0u) << i;
        EXPECT_EQ(settings.getFolderSettings().startMode, 1) << i;
        EXPECT_FALSE(std::filesystem::exists(path)) << i << ": a later save must not overwrite it";
        EXPECT_EQ(userSettingsTestRead(path + ".damaged"), damaged[i]) << i;
        ASSERT_TRUE(settings.save()) << i;
    }
    // A record whose size is beyond the file: whatever loads, nothing is sized by it.
    userSettingsTestWrite(path, hugeRecord);
    UserSettings settings(path, &io);
    settings.load();
    EXPECT_TRUE(settings.getDropboxAccount().accountName.empty());
}

TEST_F(UserSettingsTest, ATruncatedTailKeepsWhatCameBeforeIt) {
    const std::string path = folder / "user.settings";
    {
        UserSettings written(path, &io);
        fill(written);
        ASSERT_TRUE(written.save());
    }
    std::vector<std::uint8_t> bytes = userSettingsTestRead(path);
    // Cut into the last container ("pref"): everything before it still loads.
    bytes.resize(bytes.size() - 10);
    userSettingsTestWrite(path, bytes);
    UserSettings read(path, &io);
    read.load();
    EXPECT_EQ(read.getDropboxAccount().email, u"j@example.test");
    EXPECT_EQ(read.getVideoFormat(), 1);
    EXPECT_EQ(read.getFolderSettings().projectExportFolder, "") << "the cut record keeps its default";
}

// A record in the middle of the file that runs past its container: what came before it loads, and the file
// is kept aside, so that the save that follows does not write the defaults over the settings behind it.
TEST_F(UserSettingsTest, ADamagedRecordInsideKeepsTheFileAsideAndWhatCameBeforeIt) {
    const std::string path = folder / "user.settings";
    {
        UserSettings written(path, &io);
        fill(written);
        ASSERT_TRUE(written.save());
    }
    const std::vector<std::uint8_t> good = userSettingsTestRead(path);
    // Each record's header: tag (4 bytes), payload size (u32), type.
    const auto damagedAt = [&good](const char* tag) {
        std::vector<std::uint8_t> bytes = good;
        const auto at = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
        EXPECT_NE(at, bytes.end()) << tag;
        if (at != bytes.end()) {
            at[7] = 0x7F;
        }
        return bytes;
    };
    struct Case {
        const char* tag;
        bool videoFormatRead;
    };
    for (const Case& c : {Case{"wnst", false}, Case{"epre", true}}) {
        SCOPED_TRACE(c.tag);
        std::filesystem::remove(path + ".damaged");
        const std::vector<std::uint8_t> damaged = damagedAt(c.tag);
        userSettingsTestWrite(path, damaged);
        UserSettings settings(path, &io);
        EXPECT_TRUE(settings.load());
        EXPECT_EQ(settings.getDropboxAccount().email, u"j@example.test");
        EXPECT_EQ(settings.getVideoFormat(), c.videoFormatRead ? 1 : 0);
        ASSERT_TRUE(settings.save());
        EXPECT_EQ(userSettingsTestRead(path + ".damaged"), damaged) << "the file behind the damage is kept";
    }
}

TEST_F(UserSettingsTest, TheToolDefaultsLiveOnlyInTheKeychain) {
    const std::string path = folder / "user.settings";
    UserSettings settings(path, &io);
    // Without a keychain: the factory values, and nothing can be changed.
    EXPECT_EQ(settings.defaultWebCredential(), "zarvu");
    EXPECT_EQ(settings.defaultWlanKey(), "58213674");
    EXPECT_FALSE(settings.setDefaultWlanKey("site-key-2026"));

    const std::string keychainPath = folder / "user.keychain";
    sys::Keychain* keychain = sys::createKeychain(
        utils::defaultHeap(), std::u16string(keychainPath.begin(), keychainPath.end()).c_str());
    ASSERT_NE(keychain, nullptr);
    settings.setKeychain(keychain);
    EXPECT_EQ(settings.defaultWlanKey(), "58213674") << "unset";
    ASSERT_TRUE(settings.setDefaultWebCredential("site-admin"));
    ASSERT_TRUE(settings.setDefaultWlanKey("site-key-2026"));
    struct Case {
        const char* what;
        bool wlanKey;
        std::string value;
    };
    const Case refused[] = {
        {"a WLAN key shorter than a WPA2 passphrase", true, "1234567"},
        {"a WLAN key longer than one", true, std::string(64, 'k')},
        {"a web credential longer than a tool takes", false, std::string(44, 'w')},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(c.wlanKey ? settings.setDefaultWlanKey(c.value)
                               : settings.setDefaultWebCredential(c.value))
            << c.what;
    }
    ASSERT_TRUE(settings.save());
    const std::vector<std::uint8_t> file = userSettingsTestRead(path);
    const std::string bytes(file.begin(), file.end());
    EXPECT_EQ(bytes.find("site-admin"), std::string::npos);
    EXPECT_EQ(bytes.find("site-key-2026"), std::string::npos);

    // A later start reads them back from the keychain; an empty value returns to the factory value.
    UserSettings later(path, &io);
    ASSERT_TRUE(later.load());
    later.setKeychain(keychain);
    EXPECT_EQ(later.defaultWebCredential(), "site-admin");
    EXPECT_EQ(later.defaultWlanKey(), "site-key-2026");
    ASSERT_TRUE(later.setDefaultWebCredential(""));
    EXPECT_EQ(later.defaultWebCredential(), "zarvu");
    sys::destroyKeychain(keychain);
}

// A process killed at any moment of its saves (the keychain's entry, the settings file that goes with it,
// the proxy settings): every later start finds each value as it was before a save or after it, never a
// default, and no file taken for damaged. The kills sweep the delays from the start, so that they fall on
// every step of a save.
TEST_F(UserSettingsTest, AKillDuringASaveLeavesTheOldOrTheNewValues) {
    const std::string path = folder / "user.settings";
    const std::string keychainPath = folder / "user.keychain";
    const std::u16string keychainName(keychainPath.begin(), keychainPath.end());
    const std::string proxyPath = folder / "app.settings";
    constexpr int kRuns = 60;
    constexpr int kSavesEach = 400;
    constexpr useconds_t kStepMicroseconds = 97;
    {
        UserSettings first(path, &io);
        fill(first);
        first.getFolderSettings().startMode = 0;
        ASSERT_TRUE(first.save());
        app::ProxySettings proxy(proxyPath, &io);
        proxy.record().mode = app::ProxyRecord::kManual;
        std::strcpy(proxy.record().host, "proxy.example");
        proxy.record().exceptions = "*.local";
        ASSERT_TRUE(app::saveProxySettings(proxy));
    }
    testing_support::killDuringSaves(
        kRuns, kStepMicroseconds,
        [&](const std::function<void()>& ready) {
            // The parent's IO manager stays with the parent (its threads are not in the child).
            io::IOManagerLinux childIo(utils::defaultHeap(), "kelvaratest", "Kelvara Test");
            sys::Keychain* keychain = sys::createKeychain(utils::defaultHeap(), keychainName.c_str());
            UserSettings settings(path, &childIo);
            settings.load();
            settings.setKeychain(keychain);
            app::ProxySettings proxy(proxyPath, &childIo);
            ready();
            // Each round moves the start mode on by one and keeps the web credential in step with it.
            for (int i = 0; i < kSavesEach; ++i) {
                const std::int32_t next = settings.getFolderSettings().startMode + 1;
                settings.getFolderSettings().startMode = next;
                proxy.record().port = static_cast<std::uint16_t>(next);
                if (!settings.setDefaultWebCredential("cred-" + std::to_string(next)) || !settings.save() ||
                    !app::saveProxySettings(proxy)) {
                    ::_exit(1);
                }
            }
        },
        [&](int) {
            app::ProxySettings proxy(proxyPath, &io);
            EXPECT_EQ(proxy.record().mode, app::ProxyRecord::kManual);
            EXPECT_STREQ(proxy.record().host, "proxy.example");
            EXPECT_EQ(proxy.record().exceptions, "*.local");

            UserSettings later(path, &io);
            ASSERT_TRUE(later.load());
            EXPECT_FALSE(std::filesystem::exists(path + ".damaged"));
            const std::int32_t mode = later.getFolderSettings().startMode;
            EXPECT_GE(mode, 0);
            // Everything else is as it was filled.
            later.getFolderSettings().startMode = 0;
            expectFilled(later);
            sys::Keychain* keychain = sys::createKeychain(utils::defaultHeap(), keychainName.c_str());
            later.setKeychain(keychain);
            const std::string credential = later.defaultWebCredential();
            sys::destroyKeychain(keychain);
            // The credential goes first: it is the one of the last save that reached the file, or of the save
            // after it.
            if (mode > 0 || credential != "zarvu") {
                EXPECT_TRUE(credential == "cred-" + std::to_string(mode) ||
                            credential == "cred-" + std::to_string(mode + 1))
                    << mode << " " << credential;
            }
        });
    EXPECT_FALSE(std::filesystem::exists(keychainPath + ".damaged"));
}
