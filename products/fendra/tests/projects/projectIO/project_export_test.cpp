#include "io/tagged_archiver.h"
#include "projects/calibration_summary.h"
#include "projects/imported_project_store.h"
#include "projects/projectIO/connectors/cloud_file_name.h"
#include "projects/projectIO/item_file.h"
#include "projects/projectIO/project_archive.h"
#include "projects/projectIO/project_export.h"
#include "projects/project_text.h"
#include "projects/projects_manager_impl.h"
#include "support/project_test_support.h"
#include "sys/crypt.h"
#include "utils/four_cc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>

namespace {

using namespace project;
using namespace std::string_view_literals;

class Export : public ::testing::Test {
protected:
    void SetUp() override {
        manager = std::make_unique<ProjectsManagerImpl>(env.services());
        (void)manager->initialize();
    }

    std::unique_ptr<Project> makeProject(const char* password, int devices) {
        auto project = manager->createProject(0);
        project::copyText(project->password, password);
        project::copyText(project->info_.label, u"Harbour");
        project::copyText(project->info_.location, u"Pier 4");
        project::copyText(project->passwordHint, u"boat");
        project::copyText(project->defaults.servicePassword, "svc-default");
        project->defaults.parameterFlags = PF_Gateway;
        project->defaults.gateway = 0x0A0A0A01;
        for (int i = 0; i < devices; ++i) {
            project->devices.push_back(testing_support::fendra::makeDevice(*project, i));
        }
        return project;
    }
    std::vector<std::uint8_t> exportBytes(Project& project) {
        io::DynamicBufferRWStream stream(nullptr, 64 * 1024, 64 * 1024);
        EXPECT_EQ(project.writeExportFile(stream, nullptr, 1700000000u), kExportOk);
        return {stream.data(), stream.data() + stream.tell()};
    }
    std::int32_t import(std::vector<std::uint8_t> bytes, Project& into, bool allowNewer = false) {
        io::BufferRWStream stream(bytes.data(), bytes.size());
        return readExportFile(into, stream, nullptr, manager.get(), 0, allowNewer);
    }

    testing_support::fendra::StorageEnvironment env;
    std::unique_ptr<ProjectsManagerImpl> manager;
};

TEST_F(Export, ProjectsWith1And50And500DevicesImportUnchanged) {
    for (const int count : {1, 50, 500}) {
        auto project = makeProject(count == 1 ? "" : "export-pw", count);
        const std::vector<std::uint8_t> bytes = exportBytes(*project);
        auto imported = manager->createProject(0);
        project::copyText(imported->password, project->password);
        ASSERT_EQ(import(bytes, *imported), kExportOk) << count;
        ASSERT_EQ(imported->devices.size(), static_cast<std::size_t>(count));
        EXPECT_STREQ(imported->auxiliary.projectKey, project->auxiliary.projectKey);
        EXPECT_TRUE(imported->auxiliary.id == imported->info_.id);
        EXPECT_STREQ(imported->defaults.servicePassword, "svc-default");
        EXPECT_EQ(imported->defaults.gateway, 0x0A0A0A01u);
        EXPECT_EQ(std::u16string(imported->info_.label), u"Harbour");
        for (int i = 0; i < count; ++i) {
            Device expected = project->devices[static_cast<std::size_t>(i)];
            // The cloud-portal account is not exported; the camera joins the importing project.
            std::memset(expected.relvaneAccount, 0, sizeof expected.relvaneAccount);
            expected.projectId = imported->info_.id;
            EXPECT_EQ(testing_support::fendra::deviceDifference(
                          expected, imported->devices[static_cast<std::size_t>(i)]),
                      "");
        }
    }
}

// Every field of the project defaults travels, and each default password sets its own flag: one password at a
// time, so that a flag set for the wrong password shows.
TEST_F(Export, EveryProjectDefaultTravelsAndEachPasswordSetsItsOwnFlag) {
    struct Case {
        const char* service;
        const char* user;
        const char* live;
        std::uint32_t passwordFlags;
    };
    const Case cases[] = {
        {"svc-default", "", "", PF_ServicePassword},
        {"", "user-default", "", PF_UserPassword},
        {"", "", "live-default", PF_LivePassword},
        {"s", "u", "l", PF_ServicePassword | PF_UserPassword | PF_LivePassword},
    };
    const std::uint32_t network = PF_Dhcp | PF_IPRangeLower | PF_IPRangeUpper | PF_Subnet | PF_Gateway |
                                  PF_Dns | PF_TimeServerMode | PF_TimeServerUrl | PF_SyncAlongConfig;
    for (const Case& c : cases) {
        auto project = makeProject("export-pw", 1);
        ProjectDefaults& d = project->defaults;
        project::copyText(d.servicePassword, c.service);
        project::copyText(d.userPassword, c.user);
        project::copyText(d.livePassword, c.live);
        d.parameterFlags = network | c.passwordFlags;
        d.ipRangeLower = 0x0A000010;
        d.ipRangeUpper = 0x0A0000F0;
        d.subnetMask = 0xFFFFFF00;
        d.gateway = 0x0A000001;
        d.dnsServer = 0x0A000002;
        d.timeServerMode = 1;
        project::copyText(d.timeServerUrl, u"ntp.example.net");
        auto imported = manager->createProject(0);
        project::copyText(imported->password, "export-pw");
        ASSERT_EQ(import(exportBytes(*project), *imported), kExportOk) << c.passwordFlags;
        const ProjectDefaults& got = imported->defaults;
        EXPECT_EQ(got.parameterFlags, d.parameterFlags)
            << std::hex << (got.parameterFlags ^ d.parameterFlags);
        EXPECT_STREQ(got.servicePassword, c.service);
        EXPECT_STREQ(got.userPassword, c.user);
        EXPECT_STREQ(got.livePassword, c.live);
        EXPECT_EQ(got.ipRangeLower, d.ipRangeLower);
        EXPECT_EQ(got.ipRangeUpper, d.ipRangeUpper);
        EXPECT_EQ(got.subnetMask, d.subnetMask);
        EXPECT_EQ(got.gateway, d.gateway);
        EXPECT_EQ(got.dnsServer, d.dnsServer);
        EXPECT_EQ(got.timeServerMode, 1);
        EXPECT_EQ(std::u16string(got.timeServerUrl), u"ntp.example.net");
    }
}

// Assembles the encrypted section as the export's own buffer does, but drops the one write that covers
// `hole`; the writes after it land where they belong, so nothing but the dropped write's result tells.
class PrivateSectionWithHole : public io::DynamicBufferRWStream {
public:
    explicit PrivateSectionWithHole(std::uint64_t hole)
        : DynamicBufferRWStream(nullptr, 4096, 4096), hole_(hole) {}

    std::uint64_t write(const void* data, std::uint64_t size) override {
        const std::uint64_t at = tell();
        if (at <= hole_ && hole_ < at + size) {
            const std::vector<std::uint8_t> lost(static_cast<std::size_t>(size), 0);
            (void)DynamicBufferRWStream::write(lost.data(), size);
            return 0;
        }
        return DynamicBufferRWStream::write(data, size);
    }

private:
    std::uint64_t hole_;
};

TEST_F(Export, AProjectDefaultThatCannotBeWrittenFailsTheExport) {
    auto project = makeProject("export-pw", 2);
    ProjectDefaults& d = project->defaults;
    d.parameterFlags = PF_Dhcp | PF_IPRangeLower | PF_IPRangeUpper | PF_Subnet | PF_Gateway | PF_Dns |
                       PF_TimeServerUrl | PF_SyncAlongConfig;
    d.timeServerMode = 1;
    project::copyText(d.timeServerUrl, u"ntp.example.net");
    PrivateSectionWithHole whole(UINT64_MAX);
    io::DynamicBufferRWStream file(nullptr, 64 * 1024, 64 * 1024);
    ASSERT_EQ(writeExportFile(*project, file, whole, nullptr, 1700000000u), kExportOk);
    const std::vector<std::uint8_t> plain(whole.data(), whole.data() + whole.tell());
    const char* defaultsTag = "ecpu";
    const auto defaults = std::search(plain.begin(), plain.end(), defaultsTag, defaultsTag + 4);
    ASSERT_NE(defaults, plain.end());
    for (const char* tag : {"cdhc", "ci4l", "ci4u", "csub", "cgwy", "cdns", "ctsm", "ctur", "csct"}) {
        SCOPED_TRACE(tag);
        const auto at = std::search(defaults, plain.end(), tag, tag + 4);
        ASSERT_NE(at, plain.end());
        PrivateSectionWithHole lossy(static_cast<std::uint64_t>(at - plain.begin()));
        io::DynamicBufferRWStream lossyFile(nullptr, 64 * 1024, 64 * 1024);
        EXPECT_EQ(writeExportFile(*project, lossyFile, lossy, nullptr, 1700000000u), kExportDamaged);
    }
}

TEST_F(Export, HeaderBytesCountsAndPreview) {
    auto project = makeProject("pw", 3);
    project->devices[0].commissioningState = 0;
    project->devices[1].commissioningState = 1;
    project->devices[2].commissioningState = 2;
    std::vector<std::uint8_t> bytes = exportBytes(*project);
    const std::uint8_t header[] = {'k', 'e', 'l', 'v', 4, 0, 2, 0, 12, 0, 0, 0};
    ASSERT_GT(bytes.size(), 32u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), header, sizeof header));
    std::uint8_t digest[20];
    ASSERT_TRUE(sys::sha1(bytes.data() + 32, bytes.size() - 32, digest));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 12, digest, 20));

    io::BufferRWStream stream(bytes.data(), bytes.size());
    ASSERT_TRUE(stream.seek(5, io::kSeekSet));
    // The preview reads from the start of the file; the test stream starts there too.
    io::BufferRWStream fromStart(bytes.data(), bytes.size());
    ExportFileInfo info;
    EXPECT_EQ(readExportFileInfo(info, fromStart), 0);
    EXPECT_EQ(fromStart.tell(), 0u);
    EXPECT_EQ(info.inProgressCount, 1);
    EXPECT_EQ(info.finishedCount, 1);
    EXPECT_EQ(info.exportTime, 1700000000u);
    EXPECT_EQ(info.eifrValue, -1);
    EXPECT_EQ(std::u16string(info.passwordHint), u"boat");

    EXPECT_TRUE(checkExportPassword(fromStart, "pw", nullptr));
    EXPECT_FALSE(checkExportPassword(fromStart, "nope", nullptr));
    EXPECT_EQ(fromStart.tell(), 0u);
}

TEST_F(Export, DamageWrongPasswordNewerVersionAndNoEncryptedSection) {
    auto project = makeProject("pw", 2);
    const std::vector<std::uint8_t> bytes = exportBytes(*project);
    struct Row {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
        const char* password;
        bool allowNewer;
        std::int32_t expected;
    } rows[] = {
        {"byte after 31", [](auto& b) { b[40] ^= 1; }, "pw", false, kExportDamaged},
        {"last byte", [](auto& b) { b.back() ^= 0x80; }, "pw", false, kExportDamaged},
        {"truncated", [](auto& b) { b.resize(b.size() / 2); }, "pw", false, kExportDamaged},
        {"version 5", [](auto& b) { b[4] = 5; }, "pw", false, kExportBadHeader},
        {"version 5 allowed", [](auto& b) { b[4] = 5; }, "pw", true, kExportOk},
        {"magic", [](auto& b) { b[0] = 'x'; }, "pw", false, kExportBadHeader},
        {"short", [](auto& b) { b.resize(10); }, "pw", false, kExportBadHeader},
        {"wrong password", [](auto&) {}, "other", false, kExportWrongPassword},
        {"flags 0", [](auto& b) { b[6] = 0; }, "", false, kExportOk},
    };
    for (const Row& row : rows) {
        std::vector<std::uint8_t> changed = bytes;
        row.change(changed);
        auto imported = manager->createProject(0);
        project::copyText(imported->password, row.password);
        EXPECT_EQ(import(changed, *imported, row.allowNewer), row.expected) << row.what;
        if (std::strcmp(row.what, "flags 0") == 0) {
            EXPECT_TRUE(imported->devices.empty());
            EXPECT_EQ(std::u16string(imported->info_.label), u"Harbour");
        }
    }
}

TEST_F(Export, AProjectWithoutPasswordWarnsAndUsesTheEmptyPassword) {
    auto open = makeProject("", 1);
    auto closed = makeProject("x", 1);
    EXPECT_TRUE(exportExposesPasswords(*open));
    EXPECT_FALSE(exportExposesPasswords(*closed));
    const std::vector<std::uint8_t> bytes = exportBytes(*open);
    io::BufferRWStream stream(const_cast<std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(checkExportPassword(stream, "", nullptr));
}

TEST_F(Export, WlanPassphraseRecordOnlyWhenSet) {
    auto project = makeProject("pw", 2);
    project::copyText(project->devices[0].wlanPassphrase, "");
    project::copyText(project->devices[1].wlanPassphrase, "");
    const std::vector<std::uint8_t> withoutWlan = exportBytes(*project);
    auto imported = manager->createProject(0);
    project::copyText(imported->password, "pw");
    ASSERT_EQ(import(withoutWlan, *imported), kExportOk);
    EXPECT_EQ(imported->devices[0].wlanPassphrase[0], 0);
}

// Snapshots travel still encrypted; the import saves the project first to have a folder for them.
TEST_F(Export, SnapshotsTravelAndNeedAFolderOnImport) {
    auto project = makeProject("pw", 1);
    project->keyFileOutdated = 1;
    ASSERT_TRUE(manager->saveProject(*project, 0));
    SnapshotImage image;
    image.width = 8;
    image.height = 8;
    image.rgba.assign(256, 128);
    ASSERT_TRUE(project->saveSnapshot(project->devices[0].id, 1, image));
    const std::vector<std::uint8_t> bytes = exportBytes(*project);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), "eats"sv.begin(), "eats"sv.end()), bytes.end());
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), "eatc"sv.begin(), "eatc"sv.end()), bytes.end());

    auto imported = manager->createProject(0);
    project::copyText(imported->password, "pw");
    imported->keyFileOutdated = 1;
    ASSERT_EQ(import(bytes, *imported), kExportOk);
    ASSERT_FALSE(imported->info_.projectDirectoryPathAbs.empty());
    SnapshotList list;
    EXPECT_EQ(imported->loadSnapshots(project->devices[0].id, list), 0);
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].image.width, 8u);
}

// Each snapshot travels as its own bytes, whatever size the one before had; a listed snapshot that cannot be
// opened (gone since the listing: here a link to nothing) travels as nothing, not as its neighbour.
TEST_F(Export, EachSnapshotTravelsAsItselfAndAnUnopenableOneAsNothing) {
    constexpr int kReadable = 3;
    constexpr int kGone = 3;
    auto project = makeProject("pw", kReadable + kGone);
    project->keyFileOutdated = 1;
    ASSERT_TRUE(manager->saveProject(*project, 0));
    const std::uint32_t widths[kReadable] = {48, 8, 24};
    for (int i = 0; i < kReadable; ++i) {
        SnapshotImage image;
        image.width = widths[i];
        image.height = 8;
        image.rgba.assign(std::size_t{4} * image.width * image.height, static_cast<std::uint8_t>(40 * i));
        ASSERT_TRUE(project->saveSnapshot(project->devices[static_cast<std::size_t>(i)].id, 1, image));
    }
    for (int i = kReadable; i < kReadable + kGone; ++i) {
        const std::string name =
            itemFileName(CloudFileName::FIT_Snapshot, project->devices[static_cast<std::size_t>(i)].id, 1);
        std::filesystem::create_symlink(project->info_.projectDirectoryPathAbs + "missing-" + name,
                                        project->info_.projectDirectoryPathAbs + name);
    }
    const std::vector<std::uint8_t> bytes = exportBytes(*project);

    auto imported = manager->createProject(0);
    project::copyText(imported->password, "pw");
    imported->keyFileOutdated = 1;
    ASSERT_EQ(import(bytes, *imported), kExportOk);
    std::vector<CloudFileName> stored;
    imported->listSnapshots(stored);
    EXPECT_EQ(stored.size(), std::size_t{kReadable});
    for (int i = 0; i < kReadable + kGone; ++i) {
        SnapshotList list;
        (void)imported->loadSnapshots(project->devices[static_cast<std::size_t>(i)].id, list);
        if (i >= kReadable) {
            EXPECT_TRUE(list.entries.empty()) << "camera " << i;
            continue;
        }
        ASSERT_EQ(list.entries.size(), 1u) << "camera " << i;
        EXPECT_EQ(list.entries[0].image.width, widths[i]);
        EXPECT_EQ(list.entries[0].image.rgba[0], 40 * i);
    }
}

TEST_F(Export, AProjectWithoutSnapshotsStoresNothingOnImport) {
    auto project = makeProject("pw", 1);
    const std::vector<std::uint8_t> bytes = exportBytes(*project);
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), "eats"sv.begin(), "eats"sv.end()), bytes.end());
    auto imported = manager->createProject(0);
    project::copyText(imported->password, "pw");
    ASSERT_EQ(import(bytes, *imported), kExportOk);
    EXPECT_TRUE(imported->info_.projectDirectoryPathAbs.empty());
    EXPECT_EQ(manager->getProjectCount(), 0);
}

// A calibration file as the summary reader of these tests understands it: "CAL" and the camera's line.
bool exportTestCalibrationReader(CalibrationSummary& summary, std::uint16_t* cameraLine,
                                 io::IReadStream& stream) {
    std::uint8_t bytes[4];
    if (stream.read(bytes, sizeof bytes) != sizeof bytes || std::memcmp(bytes, "CAL", 3) != 0) {
        return false;
    }
    summary.name[0] = u'C';
    if (cameraLine != nullptr) {
        *cameraLine = bytes[3];
    }
    return true;
}

// The genuine export of a project with a calibration file imports it into the new project's folder.
TEST_F(Export, CalibrationFilesTravelAndImport) {
    setCalibrationSummaryReader(&exportTestCalibrationReader);
    auto project = makeProject("pw", 1);
    project->keyFileOutdated = 1;
    ASSERT_TRUE(manager->saveProject(*project, 0));
    CalibrationProjectEntry entry;
    entry.id = project->devices[0].id;
    entry.line = 2;
    ASSERT_TRUE(project->getItemPath(CloudFileName::FIT_CalibrationProject, entry.id, 2, entry.filePath));
    std::vector<std::uint8_t> calibration = {'C', 'A', 'L', 2};
    calibration.resize(200000, 0x5A);
    testing_support::fendra::writeFile(entry.filePath, calibration);
    project->calibrationProjects.push_back(entry);
    const std::vector<std::uint8_t> bytes = exportBytes(*project);

    auto imported = manager->createProject(0);
    project::copyText(imported->password, "pw");
    imported->keyFileOutdated = 1;
    ASSERT_EQ(import(bytes, *imported), kExportOk);
    setCalibrationSummaryReader(nullptr);
    ASSERT_EQ(imported->calibrationProjects.size(), 1u);
    const CalibrationProjectEntry& got = imported->calibrationProjects[0];
    EXPECT_TRUE(got.id == entry.id);
    EXPECT_EQ(got.line, 2);
    EXPECT_EQ(got.loaded, 1);
    EXPECT_EQ(testing_support::fendra::readFile(got.filePath), calibration);
}

// Builds an export around a private archive written by `writePrivate`; `rest` adds the records after "edbl".
std::vector<std::uint8_t> exportAround(const std::function<void(io::TaggedArchiver&)>& writePrivate,
                                       const std::function<void(io::TaggedArchiver&)>& rest) {
    io::DynamicBufferRWStream out(nullptr, 64 * 1024, 64 * 1024);
    const std::uint8_t header[32] = {'k', 'e', 'l', 'v', 4, 0, 2, 0, 12, 0, 0, 0};
    EXPECT_EQ(out.write(header, sizeof header), sizeof header);
    io::TaggedArchiver body(&out, nullptr);
    io::DynamicBufferRWStream plain(nullptr, 64 * 1024, 64 * 1024);
    io::TaggedArchiver privateArchiver(&plain, nullptr);
    writePrivate(privateArchiver);
    EXPECT_EQ(writeEncryptedRecord(body, utils::fourCC("edbl"), plain, nullptr, "pw"), kItemOk);
    rest(body);
    std::vector<std::uint8_t> bytes(out.data(), out.data() + out.tell());
    EXPECT_TRUE(sys::sha1(bytes.data() + 32, bytes.size() - 32, bytes.data() + 12));
    return bytes;
}

// The private archive of a project whose list announces `announced` cameras and holds `devices`.
void writeCameraList(io::TaggedArchiver& archiver, const Project& project, const std::vector<Device>& devices,
                     std::uint32_t announced) {
    using utils::fourCC;
    ASSERT_TRUE(archiver.beginContainer(fourCC("eaux"), 1));
    ASSERT_TRUE(writeAuxiliary(archiver, project.auxiliary));
    ASSERT_TRUE(archiver.endContainer() && archiver.beginContainer(fourCC("ecpu"), 1) &&
                archiver.endContainer());
    ASSERT_TRUE(archiver.beginContainer(fourCC("ecpr"), 3) && archiver.endContainer());
    ASSERT_TRUE(archiver.beginContainer(fourCC("edli"), announced));
    for (const Device& device : devices) {
        ASSERT_TRUE(archiver.beginContainer(fourCC("eden"), 2) && archiver.beginContainer(fourCC("edpu"), 1));
        ASSERT_TRUE(writeDevice(archiver, device));
        ASSERT_TRUE(archiver.endContainer() && archiver.beginContainer(fourCC("edpr"), 4));
        ASSERT_TRUE(archiver.writeString(fourCC("edps"), "s") && archiver.writeString(fourCC("edpu"), "u") &&
                    archiver.writeString(fourCC("edpl"), "l") && archiver.writeString(fourCC("edpa"), "a"));
        ASSERT_TRUE(archiver.endContainer() && archiver.endContainer());
    }
    ASSERT_TRUE(archiver.endContainer());
}

std::size_t countFiles(const std::string& folder, const char* extension) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        count += entry.path().extension() == extension ? 1 : 0;
    }
    return count;
}

// Lists that announce more entries than they hold give each entry once; a camera's line count is bounded,
// and snapshot entries create files only for imported cameras, once per line.
TEST_F(Export, CountsAreBoundedByWhatTheFileHolds) {
    auto source = makeProject("pw", 0);
    std::vector<Device> devices = {testing_support::fendra::makeDevice(*source, 1),
                                   testing_support::fendra::makeDevice(*source, 2)};
    devices[0].videoLineCount = 10000000;
    devices[1].videoLineCount = -4;
    sys::uuid_t stranger{};
    ASSERT_TRUE(sys::generateUUID(&stranger));
    const std::vector<std::uint8_t> block = {1, 2, 3, 4, 5, 6, 7, 8};
    const auto snapshot = [&](io::TaggedArchiver& archiver, const sys::uuid_t& id, std::int32_t line) {
        ASSERT_TRUE(archiver.beginContainer(utils::fourCC("esen"), 3) &&
                    archiver.writeValue(utils::fourCC("esid"), id) &&
                    archiver.writeInteger(utils::fourCC("esli"), line) &&
                    archiver.writeData(utils::fourCC("esbc"), block.data(), 8, io::kArchiveRaw) &&
                    archiver.endContainer());
    };
    // Announcing 50 cameras: two are there, read once each.
    const std::vector<std::uint8_t> overAnnounced =
        exportAround([&](io::TaggedArchiver& archiver) { writeCameraList(archiver, *source, devices, 50); },
                     [](io::TaggedArchiver&) {});
    auto listed = manager->createProject(0);
    project::copyText(listed->password, "pw");
    ASSERT_EQ(import(overAnnounced, *listed), kExportOk);
    ASSERT_EQ(listed->devices.size(), 2u);
    EXPECT_TRUE(listed->devices[0].id == devices[0].id);
    EXPECT_TRUE(listed->devices[1].id == devices[1].id);
    EXPECT_EQ(listed->devices[0].videoLineCount, kMaxVideoLines);
    EXPECT_EQ(listed->devices[1].videoLineCount, 0);

    // Snapshots announced 1000 times: one file per imported camera and line.
    const std::vector<std::uint8_t> bytes =
        exportAround([&](io::TaggedArchiver& archiver) { writeCameraList(archiver, *source, devices, 2); },
                     [&](io::TaggedArchiver& archiver) {
                         ASSERT_TRUE(archiver.beginContainer(utils::fourCC("eats"), 1000));
                         snapshot(archiver, devices[0].id, 1);
                         snapshot(archiver, devices[0].id, 1);
                         snapshot(archiver, devices[1].id, 2);
                         for (int line = 1; line <= 300; ++line) {
                             snapshot(archiver, stranger, line);
                         }
                         snapshot(archiver, devices[0].id, 70000);
                         snapshot(archiver, devices[0].id, -1);
                         ASSERT_TRUE(archiver.endContainer());
                     });
    auto imported = manager->createProject(0);
    project::copyText(imported->password, "pw");
    imported->keyFileOutdated = 1;
    ASSERT_EQ(import(bytes, *imported), kExportOk);
    ASSERT_EQ(imported->devices.size(), 2u);
    ASSERT_FALSE(imported->info_.projectDirectoryPathAbs.empty());
    std::vector<CloudFileName> stored;
    imported->listSnapshots(stored);
    std::set<std::pair<std::string, std::int32_t>> lines;
    for (const CloudFileName& name : stored) {
        char text[40];
        sys::formatUUID(text, name.id, 0);
        lines.emplace(text, name.index);
    }
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(countFiles(imported->info_.projectDirectoryPathAbs, ".snap"), 2u);
}

} // namespace

namespace {

// Files whose digest is right but whose encrypted section does not hold the project they announce: an
// import refuses each as damaged and leaves neither a listed project nor a folder behind, while the plain
// reader still takes what it can of them.
TEST_F(Export, AnImportRefusesAFileWhoseEncryptedSectionIsNotWhole) {
    auto source = makeProject("pw", 3);
    std::vector<Device> twins = source->devices;
    twins[1].id = twins[0].id;
    // What a failed export leaves: the header and the preview, no encrypted section, a matching digest.
    PrivateSectionWithHole lossy(0);
    io::DynamicBufferRWStream failed(nullptr, 64 * 1024, 64 * 1024);
    ASSERT_EQ(writeExportFile(*source, failed, lossy, nullptr, 1700000000u), kExportDamaged);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } files[] = {
        {"cameras announced beyond those held",
         exportAround([&](io::TaggedArchiver& a) { writeCameraList(a, *source, source->devices, 5); },
                      [](io::TaggedArchiver&) {})},
        {"two cameras of one id",
         exportAround([&](io::TaggedArchiver& a) { writeCameraList(a, *source, twins, 3); },
                      [](io::TaggedArchiver&) {})},
        {"no encrypted section", {failed.data(), failed.data() + failed.tell()}},
    };
    for (const auto& file : files) {
        auto plain = manager->createProject(0);
        project::copyText(plain->password, "pw");
        EXPECT_EQ(import(file.bytes, *plain), kExportOk) << file.what << ": the plain reader";

        auto imported = manager->createProject(0);
        project::copyText(imported->password, "pw");
        std::vector<std::uint8_t> bytes = file.bytes;
        io::BufferRWStream stream(bytes.data(), bytes.size());
        EXPECT_EQ(storeImportedProject(*manager, *imported, stream, nullptr, {}), kExportDamaged)
            << file.what;
        EXPECT_EQ(manager->getProjectCount(), 0) << file.what;
        EXPECT_EQ(manager->findProject(imported->info_.id), nullptr) << file.what;
        for (const char* store : {"projects/local", "projects/temporary"}) {
            const std::filesystem::path folder = env.appData() + store;
            EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder))
                << file.what << ": " << store;
        }
    }
    // The same project written whole imports, every camera stored.
    std::vector<std::uint8_t> whole = exportBytes(*source);
    auto imported = manager->createProject(0);
    project::copyText(imported->password, "pw");
    io::BufferRWStream stream(whole.data(), whole.size());
    ASSERT_EQ(storeImportedProject(*manager, *imported, stream, nullptr, {}), kExportOk);
    char16_t hint[512]{};
    auto reopened = manager->openProject(*manager->findProject(imported->info_.id), "pw", hint);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->devices.size(), 3u);
}

} // namespace
