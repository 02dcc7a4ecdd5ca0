#include "io/tagged_archiver.h"
#include "projects/projectIO/device_file.h"
#include "projects/projectIO/item_file.h"
#include "projects/projectIO/key_file.h"
#include "projects/projectIO/project_archive.h"
#include "projects/projectIO/project_file.h"
#include "projects/projectIO/project_key_settings.h"
#include "projects/projectIO/snapshot_file.h"
#include "projects/project_text.h"
#include "support/project_test_support.h"
#include "sys/crypt.h"
#include "utils/four_cc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using namespace project;
using namespace std::string_view_literals;
using utils::fourCC;

// A file in memory: written through one stream, read back through a view of exactly its bytes.
struct MemoryFile {
    io::DynamicBufferRWStream stream{nullptr, 4096, 4096};
    std::vector<std::uint8_t> bytes() { return {stream.data(), stream.data() + stream.tell()}; }
};

std::int32_t readDeviceFrom(std::vector<std::uint8_t> bytes, Device& device, const char* key) {
    io::BufferRWStream view(bytes.data(), bytes.size());
    return readDeviceFile(device, view, nullptr, key);
}

std::vector<std::uint8_t> deviceFileBytes(const Device& device, const char* key) {
    MemoryFile file;
    EXPECT_EQ(writeDeviceFile(device, file.stream, nullptr, key), 0);
    return file.bytes();
}

SnapshotImage testImage() {
    SnapshotImage image;
    image.width = 16;
    image.height = 8;
    image.rgba.assign(16 * 8 * 4, 0);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = static_cast<std::uint8_t>(i);
        image.rgba[i + 3] = 255;
    }
    return image;
}

TEST(ItemFiles, EveryFileStartsWithItsTagVersionSchemeAndOffset) {
    Project project(0);
    const Device device = testing_support::fendra::makeDevice(project, 0);
    MemoryFile key, projectFile, snapshot;
    ASSERT_EQ(writeKeyFile(project, key.stream, nullptr, ""), 0);
    ASSERT_EQ(writeProjectFile(project, projectFile.stream, nullptr), 0);
    ASSERT_EQ(writeSnapshotImage(testImage(), snapshot.stream, nullptr, project.auxiliary.projectKey), 0);
    const std::vector<std::uint8_t> files[] = {key.bytes(), projectFile.bytes(),
                                               deviceFileBytes(device, project.auxiliary.projectKey),
                                               snapshot.bytes()};
    const char* tags[] = {"itax", "itpr", "itdd", "itsf"};
    const std::uint8_t tail[] = {4, 0, 2, 0, 12, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        ASSERT_GE(files[i].size(), 12u);
        EXPECT_EQ(0, std::memcmp(files[i].data(), tags[i], 4)) << tags[i];
        EXPECT_EQ(0, std::memcmp(files[i].data() + 4, tail, 8)) << tags[i];
    }
}

TEST(ItemFiles, KeyFileUnderEmptyPasswordUsesTheDefaultKeyAndWrongPasswordLeavesTheRecord) {
    Project project(0);
    MemoryFile file;
    ASSERT_EQ(writeKeyFile(project, file.stream, nullptr, ""), 0);
    std::vector<std::uint8_t> bytes = file.bytes();
    io::BufferRWStream view(bytes.data(), bytes.size());
    ProjectAuxiliary read;
    ASSERT_EQ(readKeyFile(read, view, nullptr, ""), 0);
    EXPECT_TRUE(read.id == project.info_.id);
    EXPECT_STREQ(read.projectKey, project.auxiliary.projectKey);

    // The default key is the setting, not a value written into the files.
    EXPECT_EQ(std::strlen(defaultProjectKey()), 16u);
    Project other(0);
    MemoryFile withPassword;
    ASSERT_EQ(writeKeyFile(other, withPassword.stream, nullptr, "right"), 0);
    bytes = withPassword.bytes();
    io::BufferRWStream view2(bytes.data(), bytes.size());
    ProjectAuxiliary untouched;
    project::copyText(untouched.projectKey, "mine");
    EXPECT_EQ(readKeyFile(untouched, view2, nullptr, "wrong"), 0);
    EXPECT_STREQ(untouched.projectKey, "mine");
}

TEST(ItemFiles, ProjectFileRoundTripAndPasswordFlags) {
    Project project(0);
    project::copyText(project.info_.label, u"Warehouse");
    project::copyText(project.passwordHint, u"the usual");
    project::copyText(project.defaults.userPassword, "user-default");
    project::copyText(project.defaults.relvaneEmail, "a@b.c");
    project.defaults.parameterFlags = PF_Gateway;
    project.defaults.gateway = 42;
    MemoryFile file;
    ASSERT_EQ(writeProjectFile(project, file.stream, nullptr), 0);
    std::vector<std::uint8_t> bytes = file.bytes();

    Project read(0);
    std::memcpy(read.auxiliary.projectKey, project.auxiliary.projectKey, sizeof read.auxiliary.projectKey);
    io::BufferRWStream view(bytes.data(), bytes.size());
    ASSERT_EQ(readProjectFile(read, view, nullptr), 0);
    EXPECT_EQ(std::u16string(read.info_.label), u"Warehouse");
    EXPECT_EQ(std::u16string(read.passwordHint), u"the usual");
    EXPECT_STREQ(read.defaults.userPassword, "user-default");
    EXPECT_STREQ(read.defaults.relvaneEmail, "a@b.c");
    EXPECT_EQ(read.defaults.gateway, 42u);
    // The service password is empty: only the 'user' bit (and what follows it) may be set.
    EXPECT_EQ(read.defaults.parameterFlags & (PF_ServicePassword | PF_UserPassword), PF_UserPassword);

    // Another key does not open the private section.
    Project wrong(0);
    io::BufferRWStream view2(bytes.data(), bytes.size());
    EXPECT_EQ(readProjectFile(wrong, view2, nullptr), kItemDecryptFailed);

    // Version 3 is read completely and marks the information for saving.
    bytes[4] = 3;
    io::BufferRWStream view3(bytes.data(), bytes.size());
    Project older(0);
    std::memcpy(older.auxiliary.projectKey, project.auxiliary.projectKey, sizeof older.auxiliary.projectKey);
    EXPECT_EQ(readProjectFile(older, view3, nullptr), 0);
    io::BufferRWStream view4(bytes.data(), bytes.size());
    ProjectInfo info;
    EXPECT_EQ(readProjectFileInfo(info, view4), 0);
    EXPECT_EQ(info.needsSave, 1);
}

TEST(ItemFiles, ProjectFileWithoutHintGivesThreeWithTheRestRead) {
    Project project(0);
    project::copyText(project.info_.label, u"NoHint");
    // Built by hand: the public records and the private section, without "ppwh".
    MemoryFile file;
    ASSERT_TRUE(writeItemHeader(file.stream, fourCC("itpr")));
    io::TaggedArchiver archiver(&file.stream);
    ASSERT_TRUE(archiver.beginContainer(fourCC("pinf"), 1));
    ASSERT_TRUE(archiver.writeValue(fourCC("iuid"), project.info_.id));
    ASSERT_TRUE(archiver.writeWideString(fourCC("ilab"), project.info_.label));
    ASSERT_TRUE(archiver.endContainer());
    std::vector<std::uint8_t> bytes = file.bytes();
    io::BufferRWStream view(bytes.data(), bytes.size());
    Project read(0);
    EXPECT_EQ(readProjectFile(read, view, nullptr), kItemIncomplete);
    EXPECT_EQ(std::u16string(read.info_.label), u"NoHint");
}

TEST(ItemFiles, DeviceFileRoundTripAndHeaderFaults) {
    Project project(0);
    const char* key = project.auxiliary.projectKey;
    Device device = testing_support::fendra::makeDevice(project, 1);
    ASSERT_EQ(device.wlanPassphrase[0], 0);
    std::vector<std::uint8_t> bytes = deviceFileBytes(device, key);
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), "prwp"sv.begin(), "prwp"sv.end()), bytes.end());
    Device read;
    project::copyText(read.wlanPassphrase, "stale");
    ASSERT_EQ(readDeviceFrom(bytes, read, key), 0);
    EXPECT_EQ(testing_support::fendra::deviceDifference(device, read), "");

    struct Row {
        const char* fault;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::int32_t expected;
    } rows[] = {
        {"version 5", [](auto& b) { b[4] = 5; }, kItemNewerVersion},
        {"project tag", [](auto& b) { std::memcpy(b.data(), "itpr", 4); }, kItemBadHeader},
        {"scheme 3", [](auto& b) { b[6] = 3; }, kItemBadHeader},
        {"body beyond end", [](auto& b) { b[9] = 0x7F; }, kItemBadHeader},
        {"short header", [](auto& b) { b.resize(7); }, kItemBadHeader},
    };
    for (const Row& row : rows) {
        std::vector<std::uint8_t> damaged = bytes;
        row.damage(damaged);
        Device untouched;
        EXPECT_EQ(readDeviceFrom(damaged, untouched, key), row.expected) << row.fault;
        if (row.expected == kItemNewerVersion) {
            EXPECT_FALSE(sys::isValidUUID(untouched.id));
        }
    }
    Device withoutKey;
    EXPECT_EQ(readDeviceFrom(bytes, withoutKey, ""), kItemBadHeader);
    MemoryFile refused;
    EXPECT_NE(writeDeviceFile(device, refused.stream, nullptr, ""), 0);
}

// A wrong project key is told apart from a missing private section: the passwords were not read, and a save
// of that record would overwrite the stored ones.
TEST(ItemFiles, DeviceFileUnderAnotherKeyIsAWrongKey) {
    Project project(0);
    const Device device = testing_support::fendra::makeDevice(project, 2);
    Device read;
    EXPECT_EQ(readDeviceFrom(deviceFileBytes(device, project.auxiliary.projectKey), read, "another-key-1234"),
              kItemWrongKey);
    EXPECT_TRUE(read.id == device.id);
    EXPECT_EQ(read.servicePassword[0], 0);
}

// The legacy scheme: AES-128-CBC under the key text, an optional HMAC-SHA1 record over the plain bytes.
TEST(ItemFiles, LegacyDeviceFileIsReadAndItsHmacChecked) {
    Project project(0);
    const char* key = project.auxiliary.projectKey;
    const Device device = testing_support::fendra::makeDevice(project, 6);
    io::DynamicBufferRWStream plain(nullptr, 1024, 1024);
    {
        io::TaggedArchiver archiver(&plain);
        ASSERT_TRUE(archiver.beginContainer(fourCC("prda"), 3));
        ASSERT_TRUE(archiver.writeString(fourCC("prps"), device.servicePassword));
        ASSERT_TRUE(archiver.writeString(fourCC("prpu"), device.userPassword));
        ASSERT_TRUE(archiver.writeString(fourCC("prpl"), device.livePassword));
        ASSERT_TRUE(archiver.endContainer());
        ASSERT_TRUE(archiver.writeString(fourCC("prpa"), device.loginPassword));
    }
    std::vector<std::uint8_t> cipher(sys::aesPaddedSize(plain.tell()));
    ASSERT_EQ(sys::aesEncrypt(sys::CA_AES128, key, std::strlen(key), nullptr, plain.data(), plain.tell(),
                              cipher.data(), cipher.size())
                  .status,
              sys::kCryptSuccess);
    sys::Sha1Digest hmac{};
    sys::hmacSha1Digest(key, std::strlen(key), plain.data(), plain.tell(), &hmac);

    for (const bool goodHmac : {true, false}) {
        MemoryFile file;
        ASSERT_TRUE(writeItemHeader(file.stream, fourCC("itdd")));
        file.stream.data()[6] = 1;
        io::TaggedArchiver archiver(&file.stream);
        ASSERT_TRUE(archiver.beginContainer(fourCC("puda"), 1));
        ASSERT_TRUE(writeDevice(archiver, device));
        ASSERT_TRUE(archiver.endContainer());
        ASSERT_TRUE(
            archiver.writeData(fourCC("prch"), cipher.data(), static_cast<std::uint32_t>(cipher.size()), 1));
        sys::Sha1Digest stored = hmac;
        stored.bytes[0] ^= goodHmac ? 0 : 1;
        ASSERT_TRUE(archiver.writeData(fourCC("phma"), stored.bytes, 20, 1));
        Device read;
        const std::int32_t result = readDeviceFrom(file.bytes(), read, key);
        if (goodHmac) {
            EXPECT_EQ(result, 0);
            EXPECT_STREQ(read.servicePassword, device.servicePassword);
            EXPECT_STREQ(read.loginPassword, device.loginPassword);
        } else {
            EXPECT_EQ(result, kItemDecryptFailed);
        }
    }
}

TEST(ItemFiles, SnapshotRoundTripAndDataBlockCopy) {
    Project project(0);
    const char* key = project.auxiliary.projectKey;
    MemoryFile file;
    ASSERT_EQ(writeSnapshotImage(testImage(), file.stream, nullptr, key), 0);
    std::vector<std::uint8_t> bytes = file.bytes();
    SnapshotImage image;
    io::BufferRWStream view(bytes.data(), bytes.size());
    ASSERT_EQ(readSnapshotImage(image, view, nullptr, key), 0);
    EXPECT_EQ(image.width, 16u);
    EXPECT_EQ(image.height, 8u);

    io::BufferRWStream source(bytes.data(), bytes.size());
    io::DynamicBufferRWStream block(nullptr, 1024, 1024);
    ASSERT_EQ(readSnapshotDataBlock(source, block), 0);
    MemoryFile copy;
    ASSERT_EQ(writeSnapshotDataBlock(copy.stream, block), 0);
    EXPECT_EQ(copy.bytes(), bytes);

    std::vector<std::uint8_t> jpeg;
    io::BufferRWStream view2(bytes.data(), bytes.size());
    ASSERT_EQ(readSnapshotJpeg(view2, key, jpeg), 0);
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    io::BufferRWStream view3(bytes.data(), bytes.size());
    EXPECT_EQ(readSnapshotJpeg(view3, "wrong", jpeg), kItemDecryptFailed);
}

// Every prefix and a set of single-byte changes of each kind of file: the readers answer with a code and
// never end the process (the sanitizers watch every read).
// A disk that loses one stretch of a file: a write that touches [holeStart, holeEnd) fails but moves on as if
// written, so every write around it succeeds and only the record that falls in the hole is lost.
class HoleStream : public io::IReadWriteStream {
public:
    HoleStream(std::uint64_t holeStart, std::uint64_t holeEnd) : holeStart_(holeStart), holeEnd_(holeEnd) {}

    std::uint64_t write(const void* data, std::uint64_t size) override {
        const std::uint64_t at = inner_.tell();
        if (at < holeEnd_ && at + size > holeStart_) {
            const std::vector<std::uint8_t> lost(static_cast<std::size_t>(size), 0);
            inner_.write(lost.data(), size);
            return 0;
        }
        return inner_.write(data, size);
    }
    std::uint64_t read(void* buffer, std::uint64_t size) override { return inner_.read(buffer, size); }
    bool seek(std::int64_t offset, std::int32_t origin) override { return inner_.seek(offset, origin); }
    std::uint64_t tell() override { return inner_.tell(); }
    bool eof() override { return inner_.eof(); }

private:
    io::DynamicBufferRWStream inner_{nullptr, 4096, 4096};
    std::uint64_t holeStart_;
    std::uint64_t holeEnd_;
};

// Each project default the file holds is a record of its own: losing any of them fails the save instead of
// leaving a file that reads back with the default silently gone.
TEST(ItemFiles, AProjectDefaultThatCannotBeWrittenFailsTheProjectFile) {
    Project project(0);
    project.defaults.parameterFlags = PF_Dhcp | PF_Gateway | PF_Dns | PF_TimeServerUrl | PF_SyncAlongConfig;
    project.defaults.gateway = 0x0101A8C0;
    project.defaults.dnsServer = 0x0201A8C0;
    project.defaults.timeServerMode = 1;
    std::memcpy(project.defaults.timeServerUrl, u"pool.example", sizeof u"pool.example");
    MemoryFile whole;
    ASSERT_EQ(writeProjectFile(project, whole.stream, nullptr), kItemOk);
    const std::vector<std::uint8_t> bytes = whole.bytes();
    for (const char* tag : {"cdhc", "cgwy", "cdns", "ctsm", "ctur", "csct"}) {
        SCOPED_TRACE(tag);
        const auto at = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
        ASSERT_NE(at, bytes.end());
        const auto start = static_cast<std::uint64_t>(at - bytes.begin());
        HoleStream lossy(start, start + 1);
        EXPECT_EQ(writeProjectFile(project, lossy, nullptr), kItemWriteFailed);
    }
}

TEST(ItemFiles, TruncatedAndDamagedFilesGiveErrors) {
    Project project(0);
    const char* key = project.auxiliary.projectKey;
    const Device device = testing_support::fendra::makeDevice(project, 0);
    MemoryFile keyFile, projectFile, snapshot;
    ASSERT_EQ(writeKeyFile(project, keyFile.stream, nullptr, "pw"), 0);
    ASSERT_EQ(writeProjectFile(project, projectFile.stream, nullptr), 0);
    ASSERT_EQ(writeSnapshotImage(testImage(), snapshot.stream, nullptr, key), 0);
    const std::vector<std::vector<std::uint8_t>> files = {keyFile.bytes(), projectFile.bytes(),
                                                          deviceFileBytes(device, key), snapshot.bytes()};
    const auto readAll = [&](std::vector<std::uint8_t> bytes) {
        ProjectAuxiliary auxiliary;
        io::BufferRWStream a(bytes.data(), bytes.size());
        (void)readKeyFile(auxiliary, a, nullptr, "pw");
        Project read(0);
        io::BufferRWStream b(bytes.data(), bytes.size());
        (void)readProjectFile(read, b, nullptr);
        ProjectInfo info;
        io::BufferRWStream c(bytes.data(), bytes.size());
        (void)readProjectFileInfo(info, c);
        Device d;
        io::BufferRWStream e(bytes.data(), bytes.size());
        const std::int32_t deviceResult = readDeviceFile(d, e, nullptr, key);
        SnapshotImage image;
        io::BufferRWStream f(bytes.data(), bytes.size());
        (void)readSnapshotImage(image, f, nullptr, key);
        return deviceResult;
    };
    for (const auto& file : files) {
        for (std::size_t cut = 0; cut < file.size(); cut += 1 + cut / 16) {
            (void)readAll(
                std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
        }
        for (std::size_t at = 12; at < file.size(); at += 1 + at / 24) {
            std::vector<std::uint8_t> damaged = file;
            damaged[at] ^= 0x5A;
            (void)readAll(damaged);
        }
    }
    // A device file cut inside its private record reads the public section only; no password comes from it.
    std::vector<std::uint8_t> cut(files[2].begin(), files[2].end() - 10);
    Device partial;
    EXPECT_EQ(readDeviceFrom(cut, partial, key), 0);
    EXPECT_TRUE(partial.id == device.id);
    EXPECT_EQ(partial.servicePassword[0], 0);
}

} // namespace
