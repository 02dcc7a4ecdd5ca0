#include "user_data_protector.h"

#include "private_file.h"
#include "sys/crypt.h"
#include "sys/log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys::detail {

namespace {

constexpr std::uint8_t kKeyFileMagic[4] = {'k', 'v', 'u', 'k'};
constexpr std::uint8_t kKeyFileVersion = 1;
constexpr std::size_t kKeyFileSize = 8 + 32;
constexpr std::uint8_t kFormatVersion = 1;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

void logError(const char* text, const std::string& path) {
    char line[512];
    const int length = std::snprintf(line, sizeof line, "Keychain: %s \"%s\"", text, path.c_str());
    if (length > 0) {
        logger().log(LogLevel::Error, line,
                     std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
    }
}

struct ProtectorCipherContext {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    ~ProtectorCipherContext() { EVP_CIPHER_CTX_free(context); }
};

// Reads the key file only when it is a regular file of this user that nobody else can read.
enum class KeyFileState { Ok, Missing, Unusable };

KeyFileState readKeyFile(const std::string& path, std::uint8_t key[32]) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno == ENOENT ? KeyFileState::Missing : KeyFileState::Unusable;
    }
    struct stat info {};
    std::uint8_t buffer[kKeyFileSize + 1];
    ssize_t got = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) == 0) {
        got = ::read(fd, buffer, sizeof buffer);
    }
    ::close(fd);
    const bool ok = got == static_cast<ssize_t>(kKeyFileSize) && std::memcmp(buffer, kKeyFileMagic, 4) == 0 &&
                    buffer[4] == kKeyFileVersion;
    if (ok) {
        std::memcpy(key, buffer + 8, 32);
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    return ok ? KeyFileState::Ok : KeyFileState::Unusable;
}

void putDescription(std::vector<std::uint8_t>& record, const char16_t* description) {
    std::size_t units = 0;
    while (description != nullptr && description[units] != 0 && units < 0xFFFF) {
        ++units;
    }
    record.push_back(static_cast<std::uint8_t>(units));
    record.push_back(static_cast<std::uint8_t>(units >> 8));
    for (std::size_t i = 0; i < units; ++i) {
        record.push_back(static_cast<std::uint8_t>(description[i]));
        record.push_back(static_cast<std::uint8_t>(description[i] >> 8));
    }
}

} // namespace

UserDataProtector::~UserDataProtector() {
    OPENSSL_cleanse(key_, sizeof key_);
}

bool UserDataProtector::loadKey(bool createWhenMissing) {
    if (haveKey_) {
        return true;
    }
    KeyFileState state = readKeyFile(keyFilePath_, key_);
    if (state == KeyFileState::Missing && createWhenMissing) {
        std::uint8_t file[kKeyFileSize] = {};
        std::memcpy(file, kKeyFileMagic, 4);
        file[4] = kKeyFileVersion;
        if (!randomBytes(file + 8, 32)) {
            return false;
        }
        const CreateResult created = createFile(keyFilePath_, file, sizeof file, 0600);
        OPENSSL_cleanse(file, sizeof file);
        // Another process may have made it first: its key is the one to use.
        if (created != CreateResult::Failed) {
            state = readKeyFile(keyFilePath_, key_);
        } else {
            logError("cannot create the key file", keyFilePath_);
        }
    }
    if (state == KeyFileState::Unusable) {
        logError("the key file is damaged or not private to this user:", keyFilePath_);
    }
    haveKey_ = state == KeyFileState::Ok;
    return haveKey_;
}

bool UserDataProtector::protect(const std::uint8_t* associated, std::size_t associatedLength,
                                const char16_t* description, const std::uint8_t* value,
                                std::size_t valueLength, std::vector<std::uint8_t>& out) {
    out.clear();
    if (!loadKey(true)) {
        return false;
    }
    std::vector<std::uint8_t> record;
    putDescription(record, description);
    record.insert(record.end(), value, value + valueLength);

    out.resize(1 + kNonceSize + record.size() + kTagSize);
    out[0] = kFormatVersion;
    std::uint8_t* nonce = out.data() + 1;
    std::uint8_t* cipherText = nonce + kNonceSize;
    int produced = 0;
    int finalBytes = 0;
    ProtectorCipherContext cipher;
    const bool ok =
        randomBytes(nonce, kNonceSize) && cipher.context != nullptr &&
        EVP_EncryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, key_, nonce) == 1 &&
        EVP_EncryptUpdate(cipher.context, nullptr, &produced, associated,
                          static_cast<int>(associatedLength)) == 1 &&
        EVP_EncryptUpdate(cipher.context, cipherText, &produced, record.data(),
                          static_cast<int>(record.size())) == 1 &&
        EVP_EncryptFinal_ex(cipher.context, cipherText + produced, &finalBytes) == 1 &&
        EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_GET_TAG, kTagSize, cipherText + record.size()) == 1;
    OPENSSL_cleanse(record.data(), record.size());
    if (!ok) {
        out.clear();
    }
    return ok;
}

bool UserDataProtector::unprotect(const std::uint8_t* associated, std::size_t associatedLength,
                                  const std::uint8_t* data, std::size_t length,
                                  std::vector<std::uint8_t>& value, std::u16string& description) {
    value.clear();
    description.clear();
    if (length < kOverhead || data[0] != kFormatVersion || !loadKey(false)) {
        return false;
    }
    const std::uint8_t* nonce = data + 1;
    const std::uint8_t* cipherText = nonce + kNonceSize;
    const std::size_t cipherLength = length - 1 - kNonceSize - kTagSize;
    std::vector<std::uint8_t> record(cipherLength);
    std::uint8_t tag[kTagSize];
    std::memcpy(tag, cipherText + cipherLength, kTagSize);
    int produced = 0;
    int finalBytes = 0;
    ProtectorCipherContext cipher;
    const bool ok = cipher.context != nullptr &&
                    EVP_DecryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, key_, nonce) == 1 &&
                    EVP_DecryptUpdate(cipher.context, nullptr, &produced, associated,
                                      static_cast<int>(associatedLength)) == 1 &&
                    EVP_DecryptUpdate(cipher.context, record.data(), &produced, cipherText,
                                      static_cast<int>(cipherLength)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
                    EVP_DecryptFinal_ex(cipher.context, record.data() + produced, &finalBytes) == 1;
    bool parsed = false;
    if (ok && record.size() >= 2) {
        const std::size_t units = record[0] | std::size_t{record[1]} << 8;
        if (record.size() - 2 >= units * 2) {
            for (std::size_t i = 0; i < units; ++i) {
                description.push_back(static_cast<char16_t>(record[2 + 2 * i] | record[3 + 2 * i] << 8));
            }
            value.assign(record.begin() + static_cast<std::ptrdiff_t>(2 + units * 2), record.end());
            parsed = true;
        }
    }
    OPENSSL_cleanse(record.data(), record.size());
    if (!parsed) {
        description.clear();
        value.clear();
    }
    return parsed;
}

} // namespace sys::detail
