#pragma once

#include "settings/settings_dictionary.h"
#include "settings/user_preferences.h"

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
// to "user.settings.damaged" with a log line and the defaults apply, so the next save cannot lose it.
//
// Screens change members in place and call save(). Main thread only.

namespace io {
class IOManager;
class IReadStream;
} // namespace io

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

    UserSettings(std::string path, io::IOManager* io);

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
    void setAside(const char* why);

    io::IOManager* io_;
    std::string path_;
    DropboxAccountSettings account_;
    app::UserPreferences preferences_;
    std::uint16_t videoFormat_ = 0; // 0 video, 1 single frame (JPEG)
    app::SettingsDictionary dictionary_;
    UserFolderSettings folders_;
};
