#include "sys/keychain.h"
#include "sys/keychain_file.h"

#include "support/temp_folder.h"
#include "sys/log.h"
#include "utils/spooky_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <openssl/evp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::TempFolder;

struct KeychainDeleter {
    void operator()(sys::Keychain* keychain) const { sys::destroyKeychain(keychain); }
};
using KeychainPtr = std::unique_ptr<sys::Keychain, KeychainDeleter>;

std::u16string utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

Bytes readBytes(const std::string& path) {
    const std::string text = testing_support::readTextFile(path);
    return Bytes(text.begin(), text.end());
}

void writeBytes(const std::string& path, const Bytes& bytes, mode_t mode = 0644) {
    testing_support::writeTextFile(path, std::string(bytes.begin(), bytes.end()));
    ::chmod(path.c_str(), mode);
}

void putU32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::uint32_t u32At(const Bytes& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The protected-value layout written independently with OpenSSL: version 1, nonce, AES-256-GCM of
// {u16 description units, UTF-16LE description, value} with the key as associated data, tag.
Bytes sealWithOpenSsl(const std::uint8_t key[32], const std::string& entryKey, const std::string& description,
                      const std::string& value) {
    Bytes record{static_cast<std::uint8_t>(description.size()), 0};
    for (char c : description) {
        record.push_back(static_cast<std::uint8_t>(c));
        record.push_back(0);
    }
    record.insert(record.end(), value.begin(), value.end());
    Bytes out{1};
    const std::uint8_t nonce[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
    out.insert(out.end(), nonce, nonce + 12);
    Bytes cipher(record.size());
    std::uint8_t tag[16];
    int n = 0;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key, nonce);
    EVP_EncryptUpdate(context, nullptr, &n, reinterpret_cast<const std::uint8_t*>(entryKey.data()),
                      static_cast<int>(entryKey.size()));
    EVP_EncryptUpdate(context, cipher.data(), &n, record.data(), static_cast<int>(record.size()));
    EVP_EncryptFinal_ex(context, cipher.data() + n, &n);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, tag);
    EVP_CIPHER_CTX_free(context);
    out.insert(out.end(), cipher.begin(), cipher.end());
    out.insert(out.end(), tag, tag + 16);
    return out;
}

void putEntry(Bytes& file, const std::string& key, const Bytes& sealed) {
    putU32(file, utils::spookyHash32(key.data(), key.size(), 0));
    putU32(file, static_cast<std::uint32_t>(key.size()));
    file.insert(file.end(), key.begin(), key.end());
    putU32(file, static_cast<std::uint32_t>(sealed.size()));
    file.insert(file.end(), sealed.begin(), sealed.end());
}

Bytes header(std::uint32_t version, std::uint32_t count) {
    Bytes file{'z', 'm', 'k', 'c'};
    putU32(file, version);
    putU32(file, count);
    putU32(file, 16);
    return file;
}

// The program's log as the keychain writes to it, collected from the first call on.
struct KeychainLog {
    static KeychainLog& instance() {
        static KeychainLog log;
        return log;
    }
    static void sink(void* self, std::uint32_t, const char* text, std::uint64_t length) {
        auto* log = static_cast<KeychainLog*>(self);
        std::lock_guard<std::mutex> hold(log->mutex);
        log->lines.emplace_back(text, static_cast<std::size_t>(length));
    }
    // The lines logged since the last call: the logger's thread, stopped, delivers what is pending.
    std::vector<std::string> take() {
        sys::logger().stopThread();
        sys::logger().startThread();
        std::lock_guard<std::mutex> hold(mutex);
        return std::exchange(lines, {});
    }
    std::mutex mutex;
    std::vector<std::string> lines;

private:
    KeychainLog() {
        sys::logger().addSink(&KeychainLog::sink, this);
        sys::logger().startThread();
    }
};

bool keychainLogNames(const std::vector<std::string>& lines, const std::string& path) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(path) != std::string::npos; });
}

class KeychainTest : public ::testing::Test {
protected:
    KeychainTest() {
        for (int i = 0; i < 32; ++i) {
            userKey_[i] = static_cast<std::uint8_t>(0xA0 + i);
        }
    }

    KeychainPtr open() { return KeychainPtr(sys::createKeychain(nullptr, utf16(path_).c_str())); }

    // Installs the fixture's per-user key.
    void writeUserKey(mode_t mode = 0600) {
        Bytes file{'k', 'v', 'u', 'k', 1, 0, 0, 0};
        file.insert(file.end(), userKey_, userKey_ + 32);
        writeBytes(keyPath_, file, mode);
    }

    static std::string readValue(sys::Keychain& keychain, const std::string& key,
                                 std::u16string* description = nullptr) {
        char buffer[sys::MAX_VALUE_LENGTH];
        char16_t text[64] = {u'#'};
        const sys::KeychainReadResult result = keychain.read(
            key.data(), static_cast<std::uint32_t>(key.size()), buffer, sizeof buffer, text, 64);
        if (description != nullptr) {
            *description = result.found != 0 ? std::u16string(text) : u"";
        }
        return result.found != 0 ? std::string(buffer, result.valueLength) : "<none>";
    }

    static bool write(sys::Keychain& keychain, const std::string& key, const std::string& value,
                      const char16_t* description = u"token") {
        return keychain.write(key.data(), static_cast<std::uint32_t>(key.size()), value.data(),
                              static_cast<std::uint32_t>(value.size()), description);
    }

    TempFolder folder_;
    std::string path_ = folder_ / "user.keychain";
    std::string keyPath_ = folder_ / "keychain.key";
    std::uint8_t userKey_[32];
};

TEST_F(KeychainTest, ReadsAFixtureFileAndWritesTheSameLayout) {
    writeUserKey();
    Bytes file = header(1, 2);
    putEntry(file, "dropbox.access", sealWithOpenSsl(userKey_, "dropbox.access", "Access", "sl.AAAA-token"));
    putEntry(file, "poe.password", sealWithOpenSsl(userKey_, "poe.password", "", "hunter2"));
    file.insert(file.end(), {0xDE, 0xAD}); // ignored: behind the last counted entry
    writeBytes(path_, file);

    KeychainPtr keychain = open();
    std::u16string description;
    EXPECT_EQ("sl.AAAA-token", readValue(*keychain, "dropbox.access", &description));
    EXPECT_EQ(u"Access", description);
    EXPECT_EQ("hunter2", readValue(*keychain, "poe.password"));
    EXPECT_EQ("<none>", readValue(*keychain, "dropbox.refresh"));

    ASSERT_TRUE(write(*keychain, "dropbox.refresh", "r-token"));
    const Bytes written = readBytes(path_);
    std::vector<sys::KeychainEntry> entries;
    ASSERT_TRUE(sys::parseKeychainFile(written.data(), written.size(), entries));
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(0, std::memcmp(written.data(), file.data(), 8));
    EXPECT_EQ(3u, u32At(written, 8));
    EXPECT_EQ(16u, u32At(written, 12));
    // Untouched entries are kept byte for byte.
    EXPECT_EQ(0, std::memcmp(written.data() + 16, file.data() + 16, file.size() - 16 - 2));
}

TEST_F(KeychainTest, FileAndKeyHoldNoSecretInClear) {
    const std::string secret = "SECRET-refresh-token-0123456789";
    {
        KeychainPtr keychain = open();
        ASSERT_TRUE(write(*keychain, "dropbox.refresh", secret, u"Refresh token of the cloud account"));
        EXPECT_EQ(secret, readValue(*keychain, "dropbox.refresh"));
    }
    for (const auto& file : std::filesystem::directory_iterator(folder_.path())) {
        const std::string content = testing_support::readTextFile(file.path());
        EXPECT_EQ(std::string::npos, content.find(secret)) << file.path();
        EXPECT_EQ(std::string::npos, content.find("Refresh token")) << file.path();
        struct stat info {};
        ASSERT_EQ(0, ::stat(file.path().c_str(), &info));
        EXPECT_EQ(0600u, info.st_mode & 0777) << file.path();
    }
    EXPECT_EQ(secret, readValue(*open(), "dropbox.refresh"));
}

TEST_F(KeychainTest, WriteReplaceRemove) {
    KeychainPtr keychain = open();
    ASSERT_TRUE(write(*keychain, "k", "first"));
    ASSERT_TRUE(write(*keychain, "k", "second"));
    Bytes file = readBytes(path_);
    EXPECT_EQ(1u, u32At(file, 8));
    EXPECT_EQ("second", readValue(*open(), "k"));

    EXPECT_TRUE(keychain->remove("k", 1));
    EXPECT_FALSE(keychain->remove("k", 1));
    file = readBytes(path_);
    EXPECT_EQ(0u, u32At(file, 8));
    EXPECT_EQ("<none>", readValue(*open(), "k"));

    // Limits: MAX_VALUE_LENGTH bytes of value and 64 of key are fine; the empty key is a key.
    const std::string longest(sys::MAX_VALUE_LENGTH, 'v');
    const std::string longestKey(sys::MAX_KEY_LENGTH, 'k');
    ASSERT_TRUE(write(*keychain, longestKey, longest, u"a description of some length for the longest value"));
    ASSERT_TRUE(write(*keychain, "", "empty key"));
    KeychainPtr again = open();
    EXPECT_EQ(longest, readValue(*again, longestKey));
    EXPECT_EQ("empty key", readValue(*again, ""));
}

TEST_F(KeychainTest, ProcessesWritingAtOnceLoseNothing) {
    constexpr int kProcesses = 6;
    constexpr int kEntriesEach = 12;
    // A keychain opened before the others write: its own change must not bring back its old view.
    KeychainPtr early = open();
    ASSERT_TRUE(write(*early, "early", "E"));
    ASSERT_TRUE(write(*early, "doomed", "D"));

    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start[1]);
            char go;
            // Every writer starts when the parent closes the pipe.
            const bool started = ::read(start[0], &go, 1) == 0;
            KeychainPtr keychain = open();
            bool ok = started;
            for (int i = 0; i < kEntriesEach; ++i) {
                const std::string key = "p" + std::to_string(p) + "-" + std::to_string(i);
                ok = write(*keychain, key, key + "-value") && ok;
            }
            if (p == 0) {
                ok = keychain->remove("doomed", 6) && ok;
            }
            ok = keychain->remove(("p" + std::to_string(p) + "-0").c_str(), 4) && ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_TRUE(write(*early, "late", "L"));

    KeychainPtr keychain = open();
    for (int p = 0; p < kProcesses; ++p) {
        EXPECT_EQ("<none>", readValue(*keychain, "p" + std::to_string(p) + "-0"));
        for (int i = 1; i < kEntriesEach; ++i) {
            const std::string key = "p" + std::to_string(p) + "-" + std::to_string(i);
            EXPECT_EQ(key + "-value", readValue(*keychain, key));
        }
    }
    EXPECT_EQ("E", readValue(*keychain, "early"));
    EXPECT_EQ("L", readValue(*keychain, "late"));
    EXPECT_EQ("<none>", readValue(*keychain, "doomed"));
}

TEST_F(KeychainTest, NoSecretStaysInATemporaryOfAnInterruptedSave) {
    // A save that died before its rename left a temporary holding a value removed since.
    {
        KeychainPtr keychain = open();
        ASSERT_TRUE(write(*keychain, "k", "value"));
    }
    const std::string stale = folder_ / ".user.keychain.~tmpX1y2Z3w4";
    std::filesystem::copy_file(path_, stale);
    KeychainPtr keychain = open();
    EXPECT_FALSE(std::filesystem::exists(stale)) << "opening sweeps it away";
    std::filesystem::copy_file(path_, stale);
    ASSERT_TRUE(keychain->remove("k", 1));
    // The save swept it too: nothing but the keychain, its key and its lock stays.
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(folder_.path())) {
        names.push_back(file.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"keychain.key", "user.keychain", "user.keychain.lock"}));
}

TEST_F(KeychainTest, KeysWithEqualHashesStayApart) {
    // Two short keys whose 32-bit hashes collide (found by search; about 2^16 tries).
    std::unordered_map<std::uint32_t, std::string> seen;
    std::string first;
    std::string second;
    for (std::uint32_t i = 0; second.empty(); ++i) {
        const std::string key = "key-" + std::to_string(i);
        auto [it, inserted] = seen.emplace(utils::spookyHash32(key.data(), key.size(), 0), key);
        if (!inserted) {
            first = it->second;
            second = key;
        }
    }
    KeychainPtr keychain = open();
    ASSERT_TRUE(write(*keychain, first, "one"));
    ASSERT_TRUE(write(*keychain, second, "two"));
    KeychainPtr again = open();
    EXPECT_EQ("one", readValue(*again, first));
    EXPECT_EQ("two", readValue(*again, second));
}

TEST_F(KeychainTest, ReadBuffers) {
    KeychainPtr keychain = open();
    ASSERT_TRUE(write(*keychain, "k", "twelve bytes", u"description"));
    char small[11];
    char16_t text[12] = {u'#'};
    sys::KeychainReadResult result = keychain->read("k", 1, small, sizeof small, text, 11);
    EXPECT_EQ(1u, result.found);
    EXPECT_EQ(0u, result.valueLength);
    EXPECT_EQ(u'#', text[0]); // 11 units do not hold "description" and its terminator
    char exact[12];
    result = keychain->read("k", 1, exact, sizeof exact, text, 12);
    EXPECT_EQ(12u, result.valueLength);
    EXPECT_EQ(std::u16string(u"description"), text);
    result = keychain->read("k", 1, exact, sizeof exact, nullptr, 0);
    EXPECT_EQ(12u, result.valueLength);
}

TEST_F(KeychainTest, DamagedAndForeignFiles) {
    writeUserKey();
    const Bytes good = sealWithOpenSsl(userKey_, "a", "", "A");
    Bytes overLongKey = header(1, 3);
    putEntry(overLongKey, "a", good);
    putU32(overLongKey, 0);
    putU32(overLongKey, 65); // key length above the limit ends the loading
    overLongKey.resize(overLongKey.size() + 80, 0);
    Bytes truncated = header(1, 2);
    putEntry(truncated, "a", good);
    putEntry(truncated, "b", sealWithOpenSsl(userKey_, "b", "", "B"));
    truncated.pop_back();
    Bytes moved = header(1, 1); // a value sealed for "a" stored under "b"
    putEntry(moved, "b", good);
    Bytes tampered = header(1, 1);
    Bytes flipped = good;
    flipped[20] ^= 1;
    putEntry(tampered, "a", flipped);
    Bytes versionTwo = header(2, 1);
    putEntry(versionTwo, "a", good);
    Bytes hugeCount = header(1, 0xFFFFFFFF);
    putEntry(hugeCount, "a", good);
    Bytes offsetBeyond = header(1, 1);
    offsetBeyond[12] = 0xFF;

    struct Case {
        const char* what;
        Bytes file;
        const char* a;
        const char* b;
    };
    const Case cases[] = {
        {"over-long key after a good entry", overLongKey, "A", "<none>"},
        {"truncated second entry", truncated, "A", "<none>"},
        {"value moved to another key", moved, "<none>", "<none>"},
        {"tampered value", tampered, "<none>", "<none>"},
        {"version 2", versionTwo, "<none>", "<none>"},
        {"count beyond the entries", hugeCount, "A", "<none>"},
        {"offset beyond the file", offsetBeyond, "<none>", "<none>"},
        {"empty file", Bytes{}, "<none>", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path_, c.file);
        KeychainPtr keychain = open();
        EXPECT_EQ(c.a, readValue(*keychain, "a"));
        EXPECT_EQ(c.b, readValue(*keychain, "b"));
        // The next change writes a proper file.
        ASSERT_TRUE(write(*keychain, "c", "C"));
        const Bytes rewritten = readBytes(path_);
        std::vector<sys::KeychainEntry> entries;
        ASSERT_TRUE(sys::parseKeychainFile(rewritten.data(), rewritten.size(), entries));
        EXPECT_EQ("C", readValue(*open(), "c"));
    }
}

// A file that does not read whole says so in the log and is kept as it was beside the keychain, so that the
// first change does not write over what could not be read; an intact file leaves neither.
TEST_F(KeychainTest, ADamagedFileIsLoggedAndKeptAsideBeforeItIsRewritten) {
    writeUserKey();
    KeychainLog& log = KeychainLog::instance();
    const std::string aside = path_ + sys::kKeychainDamagedSuffix;
    Bytes intact = header(1, 1);
    putEntry(intact, "a", sealWithOpenSsl(userKey_, "a", "", "A"));
    Bytes truncated = intact;
    truncated.resize(truncated.size() - 3);
    Bytes versionTwo = intact;
    versionTwo[4] = 2;
    Bytes foreign = intact;
    std::memcpy(foreign.data(), "abcd", 4);
    struct Case {
        const char* what;
        Bytes file;
        bool damaged;
    };
    const Case cases[] = {
        {"intact", intact, false},       {"cut in its entry", truncated, true},
        {"version 2", versionTwo, true}, {"another magic", foreign, true},
        {"empty", Bytes{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(aside);
        writeBytes(path_, c.file);
        (void)log.take();
        KeychainPtr keychain = open();
        EXPECT_EQ(c.damaged, keychainLogNames(log.take(), path_));
        ASSERT_TRUE(write(*keychain, "c", "C"));
        EXPECT_EQ(c.damaged, std::filesystem::exists(aside));
        if (c.damaged) {
            EXPECT_EQ(c.file, readBytes(aside));
            struct stat info {};
            ASSERT_EQ(0, ::stat(aside.c_str(), &info));
            EXPECT_EQ(0600u, info.st_mode & 0777);
        }
        EXPECT_EQ("C", readValue(*open(), "c"));
    }
    // A value sealed with another user's key reads as not found, and the log says why.
    std::filesystem::remove(keyPath_);
    {
        KeychainPtr keychain = open();
        ASSERT_TRUE(write(*keychain, "k", "value"));
    }
    writeUserKey();
    (void)log.take();
    EXPECT_EQ("<none>", readValue(*open(), "k"));
    EXPECT_TRUE(keychainLogNames(log.take(), path_));
}

TEST_F(KeychainTest, ValuesNeedTheUsersKey) {
    {
        KeychainPtr keychain = open();
        ASSERT_TRUE(write(*keychain, "k", "value"));
    }
    // Another user's key: the entry is there but reads as not found.
    writeUserKey();
    EXPECT_EQ("<none>", readValue(*open(), "k"));
    // A key file that others can read is not trusted, and never replaced.
    writeUserKey(0644);
    KeychainPtr keychain = open();
    EXPECT_FALSE(write(*keychain, "k", "new value"));
    EXPECT_EQ("<none>", readValue(*keychain, "k"));
    EXPECT_EQ(40u, readBytes(keyPath_).size());
    // Without a key file, values written before are lost, but the keychain works again.
    std::filesystem::remove(keyPath_);
    keychain = open();
    EXPECT_EQ("<none>", readValue(*keychain, "k"));
    ASSERT_TRUE(write(*keychain, "k", "fresh"));
    EXPECT_EQ("fresh", readValue(*open(), "k"));
}

TEST_F(KeychainTest, UnwritableFolderKeepsValuesInMemoryOnly) {
    const std::string missing = folder_ / "no/such/folder/user.keychain";
    KeychainPtr keychain(sys::createKeychain(nullptr, utf16(missing).c_str()));
    EXPECT_FALSE(write(*keychain, "k", "v"));
    EXPECT_FALSE(keychain->remove("other", 5));
}

TEST_F(KeychainTest, LimitsAreProgrammerErrors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KeychainPtr keychain = open();
    const std::string longKey(sys::MAX_KEY_LENGTH + 1, 'k');
    const std::string longValue(sys::MAX_VALUE_LENGTH + 1, 'v');
    EXPECT_DEATH(write(*keychain, longKey, "v"), "keyLen <= MAX_KEY_LENGTH");
    EXPECT_DEATH(write(*keychain, "k", longValue), "valueSizeInBytes <= MAX_VALUE_LENGTH");
    EXPECT_DEATH(readValue(*keychain, longKey), "keyLen <= MAX_KEY_LENGTH");
    EXPECT_DEATH(keychain->remove(longKey.data(), static_cast<std::uint32_t>(longKey.size())),
                 "keyLen <= MAX_KEY_LENGTH");
}

} // namespace
