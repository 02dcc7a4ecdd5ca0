#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "projects/projectIO/project_archive.h"
#include "projects/project_text.h"
#include "support/project_test_support.h"
#include "utils/four_cc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string_view>

namespace {

using namespace project;
using namespace std::string_view_literals;
using utils::fourCC;

// An archive in memory: `write` fills it, then a reader starts at its beginning.
struct MemoryArchive {
    io::DynamicBufferRWStream stream{nullptr, 4096, 4096};
    std::uint64_t length = 0;

    void write(const std::function<void(io::TaggedArchiver&)>& body) {
        io::TaggedArchiver archiver(&stream);
        body(archiver);
        length = stream.tell();
    }
    std::vector<std::uint8_t> bytes() const { return {stream.data(), stream.data() + length}; }
    template<class Body>
    auto read(Body body) {
        io::BufferRWStream view(stream.data(), length);
        io::TaggedUnarchiver unarchiver(&view);
        return body(unarchiver);
    }
};

TEST(ProjectArchive, DeviceRoundTripKeepsEveryStoredField) {
    Project owner(0);
    const Device written = testing_support::fendra::makeDevice(owner, 4);
    MemoryArchive archive;
    archive.write([&](io::TaggedArchiver& a) { ASSERT_TRUE(writeDevice(a, written)); });
    Device read;
    ASSERT_TRUE(archive.read([&](io::TaggedUnarchiver& u) { return readDevice(u, read); }));
    // The private fields are stored by the enclosing file format, not by this codec.
    Device expected = written;
    std::memset(expected.servicePassword, 0, 44);
    std::memset(expected.userPassword, 0, 44);
    std::memset(expected.livePassword, 0, 44);
    std::memset(expected.loginPassword, 0, 44);
    std::memset(expected.wlanPassphrase, 0, 44);
    std::memset(expected.relvaneAccount, 0, sizeof expected.relvaneAccount);
    EXPECT_EQ(testing_support::fendra::deviceDifference(expected, read), "");
}

TEST(ProjectArchive, DuidIsStoredAsItsFourLettersAndEmptySnapshotListAsExtraWordZero) {
    Device device;
    MemoryArchive archive;
    archive.write([&](io::TaggedArchiver& a) { ASSERT_TRUE(writeDevice(a, device)); });
    const std::vector<std::uint8_t> bytes = archive.bytes();
    const std::uint8_t duid[] = {0x64, 0x75, 0x69, 0x64, 16, 0, 0, 0, 1};
    ASSERT_GE(bytes.size(), sizeof duid);
    EXPECT_EQ(0, std::memcmp(bytes.data(), duid, sizeof duid));
    const std::uint8_t ssmd[] = {'s', 's', 'm', 'd', 4, 0, 0, 0, 0x81, 0, 0, 0, 0};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin(ssmd), std::end(ssmd)), bytes.end());
    Device read;
    read.snapshotTimes.push_back({});
    ASSERT_TRUE(archive.read([&](io::TaggedUnarchiver& u) { return readDevice(u, read); }));
    EXPECT_TRUE(read.snapshotTimes.empty());
}

// Each row leaves one record out of a complete device and names the default the reader must give.
TEST(ProjectArchive, AbsentDeviceRecordsTakeTheirDefaults) {
    Project owner(0);
    Device full = testing_support::fendra::makeDevice(owner, 1);
    full.configurationPending = 0;
    struct Row {
        const char* tag;
        std::function<bool(const Device&)> check;
    } rows[] = {
        {"dsct", [](const Device& d) { return d.configurationPending == 1; }},
        {"sils", [](const Device& d) { return d.sealState == 254; }},
        {"rpsk", [](const Device& d) { return d.relvaneConnectivity == 255; }},
        {"rprs", [](const Device& d) { return d.relvaneRegistrationState == 255; }},
        {"dtsm", [](const Device& d) { return d.timeServerMode == 2; }},
        {"cnvi", [](const Device& d) { return d.videoLineCount == 0; }},
        {"seri", [](const Device& d) { return d.serialNumber[0] == 0; }},
    };
    for (const Row& row : rows) {
        MemoryArchive archive;
        archive.write([&](io::TaggedArchiver& a) { ASSERT_TRUE(writeDevice(a, full)); });
        // Rename the record's tag so that the reader does not find it.
        std::uint8_t* data = archive.stream.data();
        const std::vector<std::uint8_t> bytes = archive.bytes();
        const auto at = std::search(bytes.begin(), bytes.end(), row.tag, row.tag + 4);
        ASSERT_NE(at, bytes.end()) << row.tag;
        data[at - bytes.begin()] = 'X';
        Device read;
        ASSERT_TRUE(archive.read([&](io::TaggedUnarchiver& u) { return readDevice(u, read); })) << row.tag;
        EXPECT_TRUE(row.check(read)) << row.tag;
    }
}

TEST(ProjectArchive, MissingProjectIdEmptiesTheNameButReadsTheRest) {
    Project owner(0);
    const Device full = testing_support::fendra::makeDevice(owner, 2);
    MemoryArchive archive;
    archive.write([&](io::TaggedArchiver& a) {
        ASSERT_TRUE(a.writeValue(fourCC("duid"), full.id));
        ASSERT_TRUE(a.writeWideString(fourCC("dlab"), full.name));
        ASSERT_TRUE(a.writeWideString(fourCC("seri"), full.serialNumber));
        ASSERT_TRUE(a.writeValue(fourCC("ddns"), full.dnsServer));
    });
    Device read;
    project::copyText(read.name, u"old");
    EXPECT_FALSE(archive.read([&](io::TaggedUnarchiver& u) { return readDevice(u, read); }));
    EXPECT_EQ(read.name[0], 0);
    EXPECT_EQ(read.dnsServer, full.dnsServer);
    EXPECT_EQ(std::u16string(read.serialNumber), u"SN-000123");
}

TEST(ProjectArchive, DamagedSnapshotCountsAndShortRecordsAreRefused) {
    struct Row {
        const char* what;
        std::uint32_t count;
        std::uint32_t payload;
    } rows[] = {
        {"count beyond payload", 0xFFFFFFFFu, 16}, {"payload beyond count", 1, 32}, {"uneven", 2, 24}};
    for (const Row& row : rows) {
        std::vector<std::uint8_t> payload(row.payload, 0xAB);
        MemoryArchive archive;
        archive.write([&](io::TaggedArchiver& a) {
            ASSERT_TRUE(a.writeData(fourCC("duid"), "0123456789abcdef", 16, 1));
            // A 2-byte subnet mask is damaged and counts as absent.
            ASSERT_TRUE(a.writeData(fourCC("d4su"), "ab", 2, 1));
            ASSERT_TRUE(a.writeDataWithExtra(fourCC("ssmd"), row.count, payload.data(), row.payload, 0x81));
        });
        Device read;
        read.subnetMask = 77;
        EXPECT_FALSE(archive.read([&](io::TaggedUnarchiver& u) { return readDevice(u, read); }));
        EXPECT_TRUE(read.snapshotTimes.empty()) << row.what;
        EXPECT_EQ(read.subnetMask, 77u);
    }
}

TEST(ProjectArchive, ProjectDefaultsFlags) {
    ProjectDefaults defaults;
    MemoryArchive none;
    none.write([](io::TaggedArchiver&) {});
    none.read([&](io::TaggedUnarchiver& u) { return readProjectDefaults(u, defaults); });
    EXPECT_EQ(defaults.parameterFlags, static_cast<std::uint32_t>(PF_SyncAlongConfig));

    // Flags 0 write exactly two records: "cdhc" 0 and "csct" 0.
    MemoryArchive zero;
    zero.write([](io::TaggedArchiver& a) { (void)writeProjectDefaults(a, ProjectDefaults{}); });
    const std::uint8_t expected[] = {'c', 'd', 'h', 'c', 1, 0, 0, 0, 5, 0,
                                     'c', 's', 'c', 't', 1, 0, 0, 0, 5, 0};
    EXPECT_EQ(zero.bytes(), std::vector<std::uint8_t>(std::begin(expected), std::end(expected)));
    zero.read([&](io::TaggedUnarchiver& u) { return readProjectDefaults(u, defaults); });
    EXPECT_EQ(defaults.parameterFlags, 0u);

    // The time-server bit with mode 2 and no URL is written but reads back without the time-server bits.
    ProjectDefaults timeServer;
    timeServer.parameterFlags = PF_TimeServerUrl | PF_Gateway | PF_Dhcp;
    timeServer.gateway = 0x01020304;
    MemoryArchive ts;
    ts.write([&](io::TaggedArchiver& a) { (void)writeProjectDefaults(a, timeServer); });
    const std::vector<std::uint8_t> bytes = ts.bytes();
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), "ctur"sv.begin(), "ctur"sv.end()), bytes.end());
    ProjectDefaults read;
    ts.read([&](io::TaggedUnarchiver& u) { return readProjectDefaults(u, read); });
    EXPECT_EQ(read.parameterFlags, static_cast<std::uint32_t>(PF_Gateway | PF_Dhcp));
    EXPECT_EQ(read.gateway, 0x01020304u);

    // A stream with room for the first record only: the records after it are lost, and the write says so.
    std::uint8_t room[12] = {};
    io::BufferRWStream tight(room, sizeof room);
    io::TaggedArchiver tightArchiver(&tight);
    EXPECT_FALSE(writeProjectDefaults(tightArchiver, timeServer));
    MemoryArchive roomy;
    roomy.write([&](io::TaggedArchiver& a) { EXPECT_TRUE(writeProjectDefaults(a, timeServer)); });
}

TEST(ProjectArchive, AuxiliaryAndInformation) {
    ProjectAuxiliary auxiliary;
    (void)sys::generateUUID(&auxiliary.id);
    project::copyText(auxiliary.projectKey, "abcdefghijklmnop");
    ProjectInfo info;
    info.id = auxiliary.id;
    project::copyText(info.label, u"Site A");
    MemoryArchive archive;
    archive.write([&](io::TaggedArchiver& a) {
        ASSERT_TRUE(writeAuxiliary(a, auxiliary));
        ASSERT_TRUE(writeProjectInfo(a, info));
    });
    ProjectAuxiliary readAux;
    ProjectInfo readInfo;
    EXPECT_TRUE(archive.read([&](io::TaggedUnarchiver& u) { return readAuxiliary(u, readAux); }));
    EXPECT_STREQ(readAux.projectKey, "abcdefghijklmnop");
    EXPECT_TRUE(archive.read([&](io::TaggedUnarchiver& u) { return readProjectInfo(u, readInfo); }));
    EXPECT_EQ(std::u16string(readInfo.label), u"Site A");

    MemoryArchive keyOnly;
    keyOnly.write([&](io::TaggedArchiver& a) { ASSERT_TRUE(a.writeStringType8(fourCC("axd1"), "key")); });
    project::copyText(readAux.projectKey, "stale");
    EXPECT_FALSE(keyOnly.read([&](io::TaggedUnarchiver& u) { return readAuxiliary(u, readAux); }));
    EXPECT_STREQ(readAux.projectKey, "");
}

} // namespace
