#include "common/user_settings.h"

#include "app/settings/settings_log.h"
#include "io/atomic_file_rw_stream.h"
#include "io/stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "sys/keychain.h"
#include "utils/four_cc.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kUserSettingsMagic = utils::fourCC("itus");
constexpr std::uint32_t kUserSettingsHeaderSize = 12;
constexpr std::uint32_t kUserSettingsAccount = utils::fourCC("dbik");
constexpr std::uint32_t kUserSettingsAccountName = utils::fourCC("dpn_");
constexpr std::uint32_t kUserSettingsEmail = utils::fourCC("dpe_");
constexpr std::uint32_t kUserSettingsExpiry = utils::fourCC("dtet");
constexpr std::uint32_t kUserSettingsPreferences = utils::fourCC("stup");
constexpr std::uint32_t kUserSettingsApps = utils::fourCC("apps");
constexpr std::uint32_t kUserSettingsFeed = utils::fourCC("feed");
constexpr std::uint32_t kUserSettingsDictionary = utils::fourCC("cbdd");
constexpr std::uint32_t kUserSettingsChoices = utils::fourCC("pref");
constexpr std::uint32_t kUserSettingsSyncTime = utils::fourCC("qmsd");
constexpr std::uint32_t kUserSettingsStartMode = utils::fourCC("selo");
constexpr std::uint32_t kUserSettingsSortOrder = utils::fourCC("psoi");
constexpr std::uint32_t kUserSettingsLocalExport = utils::fourCC("epre");
constexpr std::uint32_t kUserSettingsProjectExport = utils::fourCC("eppr");

struct UserSettingsHeader {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t offset;
};

// A UTF-16 text record (type 4) of a bounded size; another type or an odd size is not taken.
bool userSettingsReadWide(io::Unarchiver& archive, std::uint32_t tag, std::u16string& out) {
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    if (!archive.findRecord(tag, &size, &type, nullptr) ||
        (type & io::kArchiveTypeMask) != io::kArchiveWideString || (type & io::kArchiveCompressedBit) != 0 ||
        size % 2 != 0 || size > UserSettings::kMaxTextBytes) {
        return false;
    }
    std::u16string text(size / 2, u'\0');
    if (size > 0 && archive.readPayload(text.data(), size, 0) != size) {
        return false;
    }
    out = std::move(text);
    return true;
}

// An 8-bit text record (type 8) of a bounded size.
bool userSettingsReadText(io::Unarchiver& archive, std::uint32_t tag, std::string& out) {
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    if (!archive.findRecord(tag, &size, &type, nullptr) || type != io::kArchiveString8 ||
        size > UserSettings::kMaxTextBytes) {
        return false;
    }
    std::string text(size, '\0');
    if (size > 0 && archive.readPayload(text.data(), size, 0) != size) {
        return false;
    }
    out = text.c_str();
    return true;
}

bool userSettingsWriteWide(io::Archiver& archive, std::uint32_t tag, const std::u16string& text) {
    return archive.writeData(tag, text.data(), static_cast<std::uint32_t>(text.size() * sizeof(char16_t)),
                             io::kArchiveWideString);
}

// Keychain items of the installation tool's default credentials.
constexpr char kUserSettingsWebCredentialItem[] = "pdwc";
constexpr char kUserSettingsWlanKeyItem[] = "pdwk";
constexpr std::uint32_t kUserSettingsItemLength = 4;

} // namespace

UserSettings::UserSettings(std::string path, io::IOManager* io) : io_(io), path_(std::move(path)) {}

void UserSettings::setAside(const char* why) {
    const std::string aside = path_ + kDamagedSuffix;
    std::remove(aside.c_str());
    const bool moved = std::rename(path_.c_str(), aside.c_str()) == 0;
    char line[256];
    std::snprintf(line, sizeof line, "user.settings: %s%s", why,
                  moved ? "; the file is kept as user.settings.damaged" : "");
    app::logSettingsWarning(line);
}

bool UserSettings::load() {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::FILE* file = std::fopen(path_.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    const char* damage = nullptr;
    bool headerOk = false;
    {
        io::FileRWStream stream(file, true);
        headerOk = readFrom(stream, &damage);
    }
    if (damage != nullptr) {
        setAside(damage);
    }
    return headerOk;
}

bool UserSettings::readFrom(io::IReadStream& stream, const char** damage) {
    UserSettingsHeader header{};
    if (stream.read(&header, sizeof header) != sizeof header || header.magic != kUserSettingsMagic ||
        header.offset < kUserSettingsHeaderSize || !stream.seek(header.offset, io::kSeekSet)) {
        *damage = "not a settings file, the defaults apply";
        return false;
    }
    io::TaggedUnarchiver archive(&stream);
    readRecords(archive, damage);
    // A record that runs past its container (or a header cut short) ends what can be read: the settings
    // behind it would be lost at the next save unless the file is kept.
    if (*damage == nullptr && archive.metDamage()) {
        *damage = "a record is damaged, the settings behind it take their defaults";
    }
    return true;
}

void UserSettings::readRecords(io::TaggedUnarchiver& archive, const char** damage) {
    if (!archive.beginSingleContainer(kUserSettingsAccount)) {
        *damage = "the account record cannot be read, the defaults apply";
        return;
    }
    DropboxAccountSettings account;
    const bool names = userSettingsReadWide(archive, kUserSettingsAccountName, account.accountName) &&
                       userSettingsReadWide(archive, kUserSettingsEmail, account.email);
    archive.readValue(kUserSettingsExpiry, &account.tokenExpiry);
    archive.endContainer();
    account_ = account;
    if (!names || !archive.beginSingleContainer(kUserSettingsPreferences)) {
        return;
    }
    const bool placement = preferences_.read(archive);
    archive.endContainer();
    if (!placement || !archive.beginSingleContainer(kUserSettingsApps)) {
        return;
    }
    const bool feed = archive.readValue(kUserSettingsFeed, &videoFormat_);
    archive.endContainer();
    if (!feed || !archive.beginSingleContainer(kUserSettingsDictionary)) {
        return;
    }
    const bool dictionary = dictionary_.read(archive);
    archive.endContainer();
    if (!dictionary || !archive.beginSingleContainer(kUserSettingsChoices)) {
        return;
    }
    folders_.syncTimeWithComputer = 1;
    folders_.startMode = 1;
    folders_.projectSortOrder = 0;
    archive.readValue(kUserSettingsSyncTime, &folders_.syncTimeWithComputer);
    archive.readValue(kUserSettingsStartMode, &folders_.startMode);
    archive.readValue(kUserSettingsSortOrder, &folders_.projectSortOrder);
    if (folders_.projectSortOrder > 1) {
        folders_.projectSortOrder = 0;
    }
    userSettingsReadText(archive, kUserSettingsLocalExport, folders_.localExportFolder);
    userSettingsReadText(archive, kUserSettingsProjectExport, folders_.projectExportFolder);
    archive.endContainer();
}

bool UserSettings::saveWith(io::IOManager* io) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (io == nullptr) {
        return false;
    }
    // The signed-in account's name and e-mail are nobody else's business, whatever an earlier installation
    // left the file and its folder open to.
    io::AtomicFileRWStream stream(io, path_.c_str(), "wb", io::AtomicFileRWStream::Access::kOwnerOnly);
    const UserSettingsHeader header{kUserSettingsMagic, 1, kUserSettingsHeaderSize};
    if (!stream.isOpen() || stream.write(&header, sizeof header) != sizeof header) {
        return false;
    }
    io::TaggedArchiver archive(&stream);
    // Each container is written only when everything before it was; a save that stops early is not closed,
    // so the previous file stays in place.
    const bool ok =
        archive.beginContainer(kUserSettingsAccount, 1) &&
        userSettingsWriteWide(archive, kUserSettingsAccountName, account_.accountName) &&
        userSettingsWriteWide(archive, kUserSettingsEmail, account_.email) &&
        archive.writeInteger(kUserSettingsExpiry, account_.tokenExpiry) && archive.endContainer() &&
        archive.beginContainer(kUserSettingsPreferences, 1) && preferences_.write(archive) &&
        archive.endContainer() && archive.beginContainer(kUserSettingsApps, 1) &&
        archive.writeValue(kUserSettingsFeed, videoFormat_) && archive.endContainer() &&
        archive.beginContainer(kUserSettingsDictionary, 1) && dictionary_.write(archive) &&
        archive.endContainer() && archive.beginContainer(kUserSettingsChoices, 1) &&
        archive.writeBool(kUserSettingsSyncTime, folders_.syncTimeWithComputer != 0) &&
        archive.writeValue(kUserSettingsStartMode, folders_.startMode) &&
        archive.writeValue(kUserSettingsSortOrder, folders_.projectSortOrder) &&
        archive.writeStringType8(kUserSettingsLocalExport, folders_.localExportFolder.c_str()) &&
        archive.writeStringType8(kUserSettingsProjectExport, folders_.projectExportFolder.c_str()) &&
        archive.endContainer();
    return ok && stream.close();
}

std::string UserSettings::readSecret(const char* item, const char* factory) const {
    if (keychain_ == nullptr) {
        return factory;
    }
    char value[sys::MAX_VALUE_LENGTH + 1];
    const sys::KeychainReadResult read =
        keychain_->read(item, kUserSettingsItemLength, value, sizeof value, nullptr, 0);
    if (read.found == 0 || read.valueLength == 0) {
        return factory;
    }
    return std::string(value, read.valueLength);
}

bool UserSettings::writeSecret(const char* item, const std::string& value) {
    if (keychain_ == nullptr) {
        return false;
    }
    if (value.empty()) {
        keychain_->remove(item, kUserSettingsItemLength);
        return true;
    }
    return keychain_->write(item, kUserSettingsItemLength, value.data(),
                            static_cast<std::uint32_t>(value.size()), nullptr);
}

std::string UserSettings::defaultWebCredential() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return readSecret(kUserSettingsWebCredentialItem, kFactoryWebCredential);
}

std::string UserSettings::defaultWlanKey() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return readSecret(kUserSettingsWlanKeyItem, kFactoryWlanKey);
}

bool UserSettings::setDefaultWebCredential(const std::string& value) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (value.size() > kMaxWebCredentialBytes) {
        return false;
    }
    return writeSecret(kUserSettingsWebCredentialItem, value);
}

bool UserSettings::setDefaultWlanKey(const std::string& value) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!value.empty() && (value.size() < kMinWlanKeyBytes || value.size() > kMaxWlanKeyBytes)) {
        return false;
    }
    return writeSecret(kUserSettingsWlanKeyItem, value);
}
