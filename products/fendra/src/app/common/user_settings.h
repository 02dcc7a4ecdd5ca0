#pragma once

#include "app/settings/settings_dictionary.h"
#include "app/settings/user_preferences.h"
#include "io/io_fwd.h"
#include "sys/sys_fwd.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <string>

// The per-user settings, kept in "user.settings" in the application data folder: the signed-in Dropbox
// account's name, e-mail and token expiry (the tokens themselves live in the keychain), the preferences
// record (window placement, view mode, date and clock format, updater and legal-document state), the
// preferred live video format, the remembered dialog decisions and a few remembered screen choices.
//
// File layout: a 12-byte header {magic "itus", u32 version 1, u32 offset 12} and a tagged archive with the
// containers "dbik" (account), "stup" (preferences), "apps" (video format), "cbdd" (dialog decisions) and
// "pref" (remembered choices), each read only when the one before it was complete. The file is replaced
// atomically. A file that exists but cannot be read as settings (damaged, truncated, foreign) is moved aside
// to "user.settings.damaged" with a log line, so the next save cannot lose it: what was read before the
// damage is kept, everything behind it takes its default.
//
// The installation tool's default credentials ("defaultWebCredential", the word sent as user name and
// password to a tool without its own, and "defaultWlanKey", the WLAN key of a tool without its own) are
// secrets: they live in the keychain only, never in the file, and read as their factory values while unset
// or without a keychain.
//
// Screens change members in place and call save(). Main thread only.

struct DropboxAccountSettings {
    std::u16string accountName;
    std::u16string email;
    std::int64_t tokenExpiry = 0; // seconds since 1970-01-01 UTC
};

struct UserFolderSettings {
    std::uint8_t syncTimeWithComputer = 1;
    std::int32_t startMode = 1;
    std::uint8_t projectSortOrder = 0; // 0 or 1; anything else counts as 0
    std::string localExportFolder;
    std::string projectExportFolder;
};

class UserSettings {
public:
    static constexpr char kFileName[] = "user.settings";
    static constexpr char kDamagedSuffix[] = ".damaged";
    // Longest text taken from a file for a folder or an account text (bytes).
    static constexpr std::uint32_t kMaxTextBytes = 4096;

    static constexpr char kFactoryWebCredential[] = "zarvu";
    static constexpr char kFactoryWlanKey[] = "58213674";
    // Longest default web credential (the tools take passwords of up to 43 bytes); WLAN keys are WPA2
    // passphrases of 8 to 63 bytes.
    static constexpr std::size_t kMaxWebCredentialBytes = 43;
    static constexpr std::size_t kMinWlanKeyBytes = 8;
    static constexpr std::size_t kMaxWlanKeyBytes = 63;

    UserSettings(std::string path, io::IOManager* io);

    // The keychain of the default credentials (not owned); null keeps the factory values.
    void setKeychain(sys::Keychain* keychain) { keychain_ = keychain; }
    std::string defaultWebCredential() const;
    std::string defaultWlanKey() const;
    // False for a value out of bounds or when the keychain could not be written; the stored value stays.
    // An empty value returns to the factory value.
    bool setDefaultWebCredential(const std::string& value);
    bool setDefaultWlanKey(const std::string& value);

    // False only when the file cannot be opened or its header is wrong; the defaults then stay.
    bool load();
    bool save() const { return saveWith(io_); }
    bool saveWith(io::IOManager* io) const;

    DropboxAccountSettings& getDropboxAccount() { return account_; }
    app::UserPreferences& getPreferences() { return preferences_; }
    std::uint16_t& getVideoFormat() { return videoFormat_; }
    app::SettingsDictionary& getDictionary() { return dictionary_; }
    UserFolderSettings& getFolderSettings() { return folders_; }
    const std::string& path() const { return path_; }

private:
    // Fills the members from the stream; *damage names what makes the file unusable, if anything.
    bool readFrom(io::IReadStream& stream, const char** damage);
    void readRecords(io::TaggedUnarchiver& archive, const char** damage);
    void setAside(const char* why);

    std::string readSecret(const char* item, const char* factory) const;
    bool writeSecret(const char* item, const std::string& value);

    io::IOManager* io_;
    sys::Keychain* keychain_ = nullptr;
    std::string path_;
    DropboxAccountSettings account_;
    app::UserPreferences preferences_;
    std::uint16_t videoFormat_ = 0; // 0 video, 1 single frame (JPEG)
    app::SettingsDictionary dictionary_;
    UserFolderSettings folders_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
