#include "projects/damaged_file_message.h"
#include "projects/projectIO/connectors/cloud_file_name.h"
#include "projects/projectIO/connectors/connector_file_system.h"
#include "projects/projectIO/connectors/connector_temporary.h"
#include "projects/projectIO/connectors/storage_connector_factory.h"
#include "projects/projectIO/device_file.h"
#include "projects/project_text.h"
#include "projects/projects_manager_impl.h"
#include "support/project_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace project;
namespace fs = std::filesystem;

// The largest file the process may write, for a test's scope; writing past it fails (EFBIG) instead of
// ending the process.
class ConnectorFileSizeLimit {
public:
    explicit ConnectorFileSizeLimit(std::uintmax_t bytes) {
        (void)::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit changed = saved_;
        changed.rlim_cur = static_cast<rlim_t>(bytes);
        (void)::setrlimit(RLIMIT_FSIZE, &changed);
    }
    ~ConnectorFileSizeLimit() {
        (void)::setrlimit(RLIMIT_FSIZE, &saved_);
        (void)std::signal(SIGXFSZ, previous_);
    }
    ConnectorFileSizeLimit(const ConnectorFileSizeLimit&) = delete;
    ConnectorFileSizeLimit& operator=(const ConnectorFileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

// A projects manager on a temporary application-data folder.
class Stores : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override { manager.reset(); }
    void start() {
        manager = std::make_unique<ProjectsManagerImpl>(env.services());
        (void)manager->initialize();
    }
    ConnectorFileSystem& local() {
        return static_cast<ConnectorFileSystem&>(*manager->findConnectorOfStorageType(PST_FileSystem));
    }
    std::unique_ptr<Project> newProject(const char* password, int devices) {
        auto project = manager->createProject(0);
        project::copyText(project->password, password);
        project::copyText(project->info_.label, u"Plant");
        project::copyText(project->passwordHint, u"hint");
        project->keyFileOutdated = 1;
        for (int i = 0; i < devices; ++i) {
            project->devices.push_back(testing_support::fendra::makeDevice(*project, i));
        }
        return project;
    }
    // Saves the project and its devices (in one batch) through the manager.
    void saveAll(Project& project) {
        ASSERT_TRUE(manager->saveProject(project, 0));
        ASSERT_TRUE(project.saveAllDevices());
    }
    std::unique_ptr<Project> reopen(const Project& saved, const char* password, char16_t* hint = nullptr) {
        const ProjectInfo info = saved.info_;
        return manager->openProject(info, password, hint);
    }

    testing_support::fendra::StorageEnvironment env;
    std::unique_ptr<ProjectsManagerImpl> manager;
};

void expectSameDevices(const Project& a, const Project& b) {
    ASSERT_EQ(a.devices.size(), b.devices.size());
    for (const Device& device : a.devices) {
        const Device* match = nullptr;
        for (const Device& other : b.devices) {
            match = other.id == device.id ? &other : match;
        }
        ASSERT_NE(match, nullptr);
        EXPECT_EQ(testing_support::fendra::deviceDifference(device, *match), "");
    }
}

TEST_F(Stores, ProjectsWith1And50And500DevicesReopenUnchanged) {
    for (const int count : {1, 50, 500}) {
        auto project = newProject(count == 50 ? "" : "secret", count);
        saveAll(*project);
        auto opened = reopen(*project, count == 50 ? "" : "secret");
        ASSERT_NE(opened, nullptr) << count;
        expectSameDevices(*project, *opened);
        EXPECT_STREQ(opened->auxiliary.projectKey, project->auxiliary.projectKey);
        EXPECT_EQ(std::u16string(opened->info_.label), u"Plant");
        EXPECT_TRUE(opened->unreadableItems.empty());
    }
}

TEST_F(Stores, FolderLayoutUsesUpperCaseIdsAndTheFixedKeyFileName) {
    auto project = manager->createProject(0);
    sys::parseUUID(&project->info_.id, "abcdef01-2345-6789-abcd-ef0123456789");
    project->auxiliary.id = project->info_.id;
    project->keyFileOutdated = 1;
    project->devices.push_back(testing_support::fendra::makeDevice(*project, 3));
    saveAll(*project);
    const std::string folder = env.appData() + "projects/local/ABCDEF01-2345-6789-ABCD-EF0123456789.project/";
    EXPECT_EQ(project->info_.projectDirectoryPathAbs, folder);
    EXPECT_TRUE(fs::exists(folder + "ABCDEF01-2345-6789-ABCD-EF0123456789.caproj"));
    EXPECT_TRUE(fs::exists(folder + "21D10B32-AACA-9CE4-44EE-0B194DD55FBC.db"));
    EXPECT_TRUE(fs::exists(folder + uuidText(project->devices[0].id) + ".devdata"));
    EXPECT_EQ(project->keyFileOutdated, 0);
}

// The files hold the camera passwords: nobody but the user may read them, nor the temporaries of a save.
TEST_F(Stores, ProjectFoldersAndFilesAreTheUsersOnly) {
    const mode_t previousMask = ::umask(022);
    auto project = newProject("secret", 2);
    saveAll(*project);
    project->info_.label[0] = u'Q';
    saveAll(*project);
    ::umask(previousMask);
    const std::string folder = project->info_.projectDirectoryPathAbs;
    const auto modeOf = [](const fs::path& path) {
        return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::all);
    };
    for (const fs::path& path :
         {fs::path(env.appData() + "projects"), fs::path(local().root()), fs::path(folder)}) {
        EXPECT_EQ(modeOf(path), 0700u) << path;
    }
    int files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            ++files;
            EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
        }
    }
    EXPECT_GE(files, 4) << "project, key and two camera files";
}

// A whole save writes only the device files whose content changed since this store wrote them: the others
// stay the same files. A file replaced since (another writer) is written again although its device did not
// change, and the project reopens with every change.
TEST_F(Stores, AWholeSaveWritesOnlyTheDeviceFilesThatChanged) {
    auto project = newProject("secret", 3);
    saveAll(*project);
    const auto fileOf = [&](int i) {
        return project->info_.projectDirectoryPathAbs +
               uuidText(project->devices[static_cast<std::size_t>(i)].id) + ".devdata";
    };
    std::vector<fs::file_time_type> before;
    for (int i = 0; i < 3; ++i) {
        before.push_back(fs::last_write_time(fileOf(i)));
    }
    // Another writer replaces device 2's file with the same bytes under a new inode.
    const std::string copy = fileOf(2) + ".copy";
    fs::copy_file(fileOf(2), copy);
    fs::rename(copy, fileOf(2));
    const fs::file_time_type replaced = fs::last_write_time(fileOf(2));
    project::copyText(project->devices[1].name, u"Changed name");
    ASSERT_TRUE(project->saveAllDevices());
    EXPECT_EQ(fs::last_write_time(fileOf(0)), before[0]);
    EXPECT_NE(fs::last_write_time(fileOf(1)), before[1]);
    EXPECT_NE(fs::last_write_time(fileOf(2)), replaced);
    auto opened = reopen(*project, "secret");
    ASSERT_NE(opened, nullptr);
    expectSameDevices(*project, *opened);
}

// The device files of one save are replaced together: when one of them cannot be written (here it is
// larger than the process may write), none of the others changes either; the next save writes them all.
TEST_F(Stores, TheDeviceFilesOfOneSaveAreReplacedTogether) {
    auto project = newProject("secret", 3);
    saveAll(*project);
    const auto fileOf = [&](int i) {
        return project->info_.projectDirectoryPathAbs +
               uuidText(project->devices[static_cast<std::size_t>(i)].id) + ".devdata";
    };
    std::vector<std::uintmax_t> sizes;
    std::vector<fs::file_time_type> before;
    for (int i = 0; i < 3; ++i) {
        sizes.push_back(fs::file_size(fileOf(i)));
        before.push_back(fs::last_write_time(fileOf(i)));
    }
    const std::uintmax_t limit = 4 * *std::max_element(sizes.begin(), sizes.end()) + 4096;
    project::copyText(project->devices[0].name, u"Changed 0");
    project::copyText(project->devices[2].name, u"Changed 2");
    // Device 1's file grows past the limit: many snapshot times that do not compress.
    std::uint64_t random = 0x9e3779b97f4a7c15u;
    for (std::uintmax_t i = 0; i * 4 < limit; ++i) {
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        project->devices[1].snapshotTimes.push_back({1, 0, static_cast<std::int64_t>(random >> 1)});
    }
    {
        const ConnectorFileSizeLimit small(limit);
        EXPECT_FALSE(project->saveAllDevices());
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fs::last_write_time(fileOf(i)), before[static_cast<std::size_t>(i)]) << "device " << i;
    }
    ASSERT_TRUE(project->saveAllDevices());
    auto opened = reopen(*project, "secret");
    ASSERT_NE(opened, nullptr);
    expectSameDevices(*project, *opened);
}

TEST_F(Stores, WrongPasswordOrMissingKeyFileOpensNothingButGivesTheHint) {
    auto project = newProject("right", 2);
    saveAll(*project);
    char16_t hint[512]{};
    EXPECT_EQ(reopen(*project, "wrong", hint), nullptr);
    EXPECT_EQ(std::u16string(hint), u"hint");
    EXPECT_TRUE(manager->getCurrentProjectAuxiliary()->id == project->info_.id);

    fs::remove(project->info_.projectDirectoryPathAbs + "21D10B32-AACA-9CE4-44EE-0B194DD55FBC.db");
    EXPECT_EQ(reopen(*project, "right"), nullptr);
}

// A project that does not open tells why: the password, or which of its files is damaged. A damaged file
// is never taken for a wrong password, however right the password is.
TEST_F(Stores, AProjectThatDoesNotOpenNamesTheDamagedFileOrTheWrongPassword) {
    enum class Harm { None, ProjectFileCut, KeyFileCut, KeyFileZeroed, KeyFileMissing, Flip };
    // Where a flipped byte lies: from the file's start, or from the encrypted record's ("hs16") start.
    enum class From { File, Blob, BlobEnd };
    constexpr const char* kShort = "right";
    // Two passwords longer than an AES key that share its 16 bytes.
    constexpr const char* kLong = "correct horse battery staple";
    constexpr const char* kLongOther = "correct horse battery stapler";
    struct Case {
        const char* name;
        Harm harm;
        From from;
        long offset;
        const char* password;
        const char* typed;
        std::int32_t kind;
        bool keyFile;
    };
    const Case cases[] = {
        {"opens", Harm::None, From::File, 0, kShort, kShort, ProjectLoadFailure::kNone, false},
        {"wrong password", Harm::None, From::File, 0, kShort, "wrong", ProjectLoadFailure::kWrongPassword,
         false},
        {"wrong password sharing the key's 16 bytes", Harm::None, From::File, 0, kLong, kLongOther,
         ProjectLoadFailure::kWrongPassword, false},
        {"project file cut off", Harm::ProjectFileCut, From::File, 0, kShort, kShort,
         ProjectLoadFailure::kDamaged, false},
        // Its header reads, its encrypted record is cut off: damage, not the password.
        {"key file cut off", Harm::KeyFileCut, From::File, 0, kShort, kShort, ProjectLoadFailure::kDamaged,
         true},
        {"key file zeroed", Harm::KeyFileZeroed, From::File, 0, kShort, kShort, ProjectLoadFailure::kDamaged,
         true},
        {"key file missing", Harm::KeyFileMissing, From::File, 0, kShort, kShort,
         ProjectLoadFailure::kDamaged, true},
        {"key file's tag", Harm::Flip, From::File, 1, kShort, kShort, ProjectLoadFailure::kDamaged, true},
        {"key file's version", Harm::Flip, From::File, 4, kShort, kShort, ProjectLoadFailure::kDamaged, true},
        {"record's magic", Harm::Flip, From::Blob, 2, kShort, kShort, ProjectLoadFailure::kDamaged, true},
        {"record's salt", Harm::Flip, From::Blob, 7, kShort, kShort, ProjectLoadFailure::kDamaged, true},
        {"record's salt, long password", Harm::Flip, From::Blob, 7, kLong, kLong,
         ProjectLoadFailure::kDamaged, true},
        {"record's MAC", Harm::Flip, From::Blob, 30, kShort, kShort, ProjectLoadFailure::kDamaged, true},
        {"record's MAC, long password", Harm::Flip, From::Blob, 30, kLong, kLong,
         ProjectLoadFailure::kDamaged, true},
        {"first cipher block", Harm::Flip, From::Blob, 43, kShort, kShort, ProjectLoadFailure::kDamaged,
         true},
        // The first cipher block spoils the second plain block too, which holds the project id.
        {"first cipher block, long password", Harm::Flip, From::Blob, 43, kLong, kLong,
         ProjectLoadFailure::kDamaged, true},
        {"first cipher block, wrong password sharing the key's 16 bytes", Harm::Flip, From::Blob, 43, kLong,
         kLongOther, ProjectLoadFailure::kWrongPassword, false},
        {"second cipher block", Harm::Flip, From::Blob, 60, kShort, kShort, ProjectLoadFailure::kDamaged,
         true},
        {"second cipher block, long password", Harm::Flip, From::Blob, 60, kLong, kLong,
         ProjectLoadFailure::kDamaged, true},
        {"last cipher block", Harm::Flip, From::BlobEnd, 5, kShort, kShort, ProjectLoadFailure::kDamaged,
         true},
        {"last cipher block, long password", Harm::Flip, From::BlobEnd, 5, kLong, kLong,
         ProjectLoadFailure::kDamaged, true},
        {"last cipher block, wrong password", Harm::Flip, From::BlobEnd, 5, kShort, "wrong",
         ProjectLoadFailure::kWrongPassword, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto project = newProject(c.password, 1);
        saveAll(*project);
        const std::string folder = project->info_.projectDirectoryPathAbs;
        const std::string projectFile = folder + uuidText(project->info_.id) + ".caproj";
        const std::string keyFile = folder + "21D10B32-AACA-9CE4-44EE-0B194DD55FBC.db";
        std::vector<std::uint8_t> bytes = testing_support::fendra::readFile(keyFile);
        const auto blob = std::search(bytes.begin(), bytes.end(), std::begin("hs16"), std::end("hs16") - 1);
        ASSERT_NE(blob, bytes.end());
        switch (c.harm) {
        case Harm::ProjectFileCut:
            bytes = testing_support::fendra::readFile(projectFile);
            bytes.resize(bytes.size() * 2 / 3);
            testing_support::fendra::writeFile(projectFile, bytes);
            break;
        case Harm::KeyFileCut:
            bytes.resize(bytes.size() * 2 / 3);
            testing_support::fendra::writeFile(keyFile, bytes);
            break;
        case Harm::KeyFileZeroed:
            bytes.assign(bytes.size(), 0);
            testing_support::fendra::writeFile(keyFile, bytes);
            break;
        case Harm::KeyFileMissing:
            fs::remove(keyFile);
            break;
        case Harm::Flip: {
            const long at = c.from == From::File   ? c.offset
                            : c.from == From::Blob ? (blob - bytes.begin()) + c.offset
                                                   : static_cast<long>(bytes.size()) - c.offset;
            ASSERT_LT(static_cast<std::size_t>(at), bytes.size());
            bytes[static_cast<std::size_t>(at)] ^= 0x10;
            testing_support::fendra::writeFile(keyFile, bytes);
            break;
        }
        case Harm::None:
            break;
        }
        const auto opened = reopen(*project, c.typed);
        EXPECT_EQ(opened != nullptr, c.kind == ProjectLoadFailure::kNone);
        const ProjectLoadFailure failure = manager->lastOpenFailure();
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.path, c.kind != ProjectLoadFailure::kDamaged ? std::string()
                                : c.keyFile                            ? keyFile
                                                                       : projectFile);
    }
    EXPECT_EQ(damagedFileMessage("/home/a/b.caproj"),
              u"The file \"/home/a/b.caproj\" is damaged and cannot be opened.");
    EXPECT_EQ(damagedProjectMessage(u"Harbour West"),
              u"The project \"Harbour West\" is damaged and cannot be opened.");
}

// Reading never deletes: a device file of another project and an unreadable one stay on disk, are left
// out of the cameras and are reported.
TEST_F(Stores, ForeignAndDamagedDeviceFilesAreKeptAndReported) {
    auto project = newProject("pw", 2);
    saveAll(*project);
    const std::string folder = project->info_.projectDirectoryPathAbs;
    auto other = newProject("pw", 1);
    saveAll(*other);
    const std::string foreign = folder + uuidText(other->devices[0].id) + ".devdata";
    fs::copy_file(other->info_.projectDirectoryPathAbs + uuidText(other->devices[0].id) + ".devdata",
                  foreign);
    const std::string damaged = folder + uuidText(project->devices[1].id) + ".devdata";
    std::vector<std::uint8_t> bytes = testing_support::fendra::readFile(damaged);
    bytes.resize(20);
    testing_support::fendra::writeFile(damaged, bytes);

    auto opened = reopen(*project, "pw");
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->devices.size(), 1u);
    EXPECT_TRUE(opened->devices[0].id == project->devices[0].id);
    EXPECT_EQ(opened->unreadableItems.size(), 2u);
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(damaged));
}

// A device file written under another project key loads without its passwords; saving it is refused so
// that the stored passwords are not replaced by empty ones.
TEST_F(Stores, DeviceUnderAnotherKeyIsLockedAgainstSaving) {
    auto project = newProject("pw", 1);
    saveAll(*project);
    const std::string path =
        project->info_.projectDirectoryPathAbs + uuidText(project->devices[0].id) + ".devdata";
    {
        io::DynamicBufferRWStream stream(nullptr, 4096, 4096);
        ASSERT_EQ(writeDeviceFile(project->devices[0], stream, nullptr, "some-other-key!!"), 0);
        testing_support::fendra::writeFile(path, {stream.data(), stream.data() + stream.tell()});
    }
    const std::vector<std::uint8_t> before = testing_support::fendra::readFile(path);
    auto opened = reopen(*project, "pw");
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->devices.size(), 1u);
    EXPECT_TRUE(opened->isDeviceKeyLocked(opened->devices[0].id));
    EXPECT_EQ(opened->devices[0].servicePassword[0], 0);
    EXPECT_FALSE(opened->saveDevice(opened->devices[0], 1));
    EXPECT_FALSE(opened->saveAllDevices());
    // A project without a folder has nowhere to put its cameras.
    ProjectInfo unsaved;
    EXPECT_NE(local().saveDevices({&opened->devices[0]}, unsaved, opened->auxiliary.projectKey), 0);
    io::DynamicBufferRWStream exported(nullptr, 4096, 4096);
    EXPECT_NE(opened->writeExportFile(exported, nullptr, 0), 0);
    EXPECT_EQ(testing_support::fendra::readFile(path), before);
}

TEST_F(Stores, SnapshotsSaveLoadListAndDelete) {
    auto project = newProject("pw", 1);
    saveAll(*project);
    const Device& device = project->devices[0];
    SnapshotImage image;
    image.width = 8;
    image.height = 8;
    image.rgba.assign(8 * 8 * 4, 200);
    ASSERT_TRUE(project->saveSnapshot(device.id, 1, image));
    ASSERT_TRUE(project->saveSnapshot(device.id, 2, image));
    std::vector<CloudFileName> names;
    project->listSnapshots(names);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].fileType, static_cast<std::uint32_t>(CloudFileName::FIT_Snapshot));
    // A damaged snapshot file is kept and reported, the readable one is loaded.
    const std::string second = project->info_.projectDirectoryPathAbs + uuidText(device.id) + "_2.snap";
    testing_support::fendra::writeFile(second, {'i', 't', 's', 'f'});
    SnapshotList list;
    EXPECT_EQ(project->loadSnapshots(device.id, list), 0);
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].line, 1);
    EXPECT_EQ(list.unreadablePaths.size(), 1u);
    EXPECT_TRUE(fs::exists(second));

    io::DynamicBufferRWStream missing(nullptr, 64, 64);
    EXPECT_TRUE(project->readSnapshotData(device.id, 9, missing));
    EXPECT_EQ(missing.tell(), 0u);
    EXPECT_TRUE(project->deleteSnapshots(device.id));
    names.clear();
    project->listSnapshots(names);
    EXPECT_TRUE(names.empty());
    std::vector<std::uint8_t> jpeg;
    EXPECT_EQ(project->info_.connector->loadSnapshotJpeg(device.id, project->info_,
                                                         project->auxiliary.projectKey, jpeg),
              1);
}

TEST_F(Stores, ExportedSnapshotsAreNamedAfterTheMacAndLine) {
    auto project = newProject("pw", 1);
    saveAll(*project);
    Device& device = project->devices[0];
    const std::uint8_t mac[6] = {0x00, 0x07, 0x5F, 0xAB, 0xCD, 0xEF};
    std::memcpy(device.macAddress, mac, 6);
    SnapshotImage image;
    image.width = 4;
    image.height = 4;
    image.rgba.assign(64, 10);
    ASSERT_TRUE(project->saveSnapshot(device.id, 1, image));
    testing_support::fendra::TempFolder target;
    EXPECT_EQ(project->info_.connector->exportSnapshots(project->devices, project->info_, target.path(),
                                                        project->auxiliary.projectKey),
              0);
    const std::vector<std::uint8_t> jpeg =
        testing_support::fendra::readFile(target.path() + "/00-07-5F-AB-CD-EF_line_1.jpg");
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
}

TEST_F(Stores, DeleteDeviceFilesAndCalibrationNames) {
    auto project = newProject("pw", 2);
    saveAll(*project);
    const std::string folder = project->info_.projectDirectoryPathAbs;
    const std::string id = uuidText(project->devices[0].id);
    testing_support::fendra::writeFile(folder + id + "_12.calproj", {1, 2, 3});
    testing_support::fendra::writeFile(folder + uuidText(project->devices[1].id) + ".calproj", {4});
    auto opened = reopen(*project, "pw");
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->calibrationProjects.size(), 1u);
    EXPECT_EQ(opened->calibrationProjects[0].line, 12);
    CalibrationProjectEntry entry;
    EXPECT_EQ(local().findCalibrationFile(project->devices[1].id, opened->info_, entry), 0);
    EXPECT_EQ(entry.filePath, folder + uuidText(project->devices[1].id) + ".calproj");

    Device zeroLines = project->devices[1];
    zeroLines.videoLineCount = 0;
    EXPECT_TRUE(opened->removeDevice(zeroLines));
    EXPECT_FALSE(fs::exists(folder + uuidText(zeroLines.id) + ".devdata"));
    EXPECT_TRUE(fs::exists(folder + uuidText(zeroLines.id) + ".calproj"));
    EXPECT_FALSE(opened->removeDevice(zeroLines));
}

TEST_F(Stores, CloudFileNamesAndFactory) {
    const CloudFileName snap = cloudFileNameFromFilePath("/x/ABCDEF01-2345-6789-ABCD-EF0123456789_3.snap");
    EXPECT_EQ(snap.fileType, static_cast<std::uint32_t>(CloudFileName::FIT_Snapshot));
    EXPECT_EQ(snap.index, 3);
    EXPECT_EQ(uuidText(snap.id), "ABCDEF01-2345-6789-ABCD-EF0123456789");
    EXPECT_EQ(cloudFileNameFromFilePath("a.txt").fileType,
              static_cast<std::uint32_t>(CloudFileName::FIT_NotSupported));
    std::string name;
    const std::uint8_t zero[6] = {};
    EXPECT_FALSE(makeSnapshotExportFileName(zero, 1, name));
    const std::uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_FALSE(makeSnapshotExportFileName(mac, -1, name));
    ASSERT_TRUE(makeSnapshotExportFileName(mac, 3, name));
    EXPECT_EQ(name, "00-1A-2B-3C-4D-5E_line_3.jpg");

    for (const std::int32_t type : {0, 4}) {
        EXPECT_EQ(createStorageConnector(env.services(), type, "projects/x/", nullptr), nullptr);
    }
    auto temporary = createStorageConnector(env.services(), PST_Temporary, "projects/t", nullptr);
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(temporary->getStorageType(), PST_Temporary);
    EXPECT_TRUE(temporary->isStorageType(1));
    EXPECT_FALSE(temporary->isStorageType(2));
    EXPECT_EQ(createStorageConnector(env.services(), PST_Dropbox, "projects/d/", nullptr)->getStorageType(),
              PST_Dropbox);
}

TEST_F(Stores, TemporaryProjectsAreNeverListedAndGoneAfterARestart) {
    auto project = newProject("", 1);
    ASSERT_TRUE(manager->saveProject(*project, 1));
    EXPECT_EQ(getProjectStorageType(project->info_), PST_Temporary);
    EXPECT_EQ(manager->getProjectCount(), 0);
    EXPECT_TRUE(manager->isCurrentProject(project->info_.id));
    const std::string folder = project->info_.projectDirectoryPathAbs;
    EXPECT_NE(folder.find("/projects/temporary/"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder));
    start();
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(Stores, MovingFromTemporaryToLocalListsTheProject) {
    auto project = newProject("pw", 1);
    ASSERT_TRUE(manager->saveProject(*project, 1));
    ASSERT_TRUE(project->saveDevice(project->devices[0], 1));
    project->info_.storageType = PST_FileSystem;
    ASSERT_TRUE(manager->saveProject(*project, 0));
    EXPECT_EQ(getProjectStorageType(project->info_), PST_FileSystem);
    EXPECT_NE(project->info_.projectDirectoryPathAbs.find("/projects/local/"), std::string::npos);
    ASSERT_EQ(manager->getProjectCount(), 1);
    auto opened = reopen(*project, "pw");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->devices.size(), 1u);
}

// Adopting onto a folder of the same name asks first; without consent nothing moves and nothing is lost.
TEST_F(Stores, AdoptingAnExistingFolderAsksInsteadOfReplacing) {
    auto project = newProject("pw", 1);
    ASSERT_TRUE(manager->saveProject(*project, 1));
    const std::string temporaryFolder = project->info_.projectDirectoryPathAbs;
    const std::string localFolder =
        local().root() + fs::path(temporaryFolder).parent_path().filename().string() + "/";
    fs::create_directories(localFolder);
    testing_support::fendra::writeFile(localFolder + "keep.me", {1});

    project->info_.storageType = PST_FileSystem;
    EXPECT_FALSE(manager->saveProject(*project, 0));
    EXPECT_EQ(getProjectStorageType(project->info_), PST_Temporary);
    EXPECT_TRUE(fs::exists(localFolder + "keep.me"));
    EXPECT_TRUE(fs::exists(temporaryFolder));

    local().confirmReplace = [](const ProjectInfo&) { return true; };
    project->info_.storageType = PST_FileSystem;
    EXPECT_TRUE(manager->saveProject(*project, 0));
    EXPECT_FALSE(fs::exists(localFolder + "keep.me"));
    EXPECT_EQ(project->info_.projectDirectoryPathAbs, localFolder);
}

TEST_F(Stores, AFailedDeleteIsReported) {
    auto project = newProject("pw", 0);
    ASSERT_TRUE(manager->saveProject(*project, 0));
    ProjectInfo gone = project->info_;
    gone.projectDirectoryPathAbs = env.appData() + "projects/local/missing.project/";
    EXPECT_FALSE(manager->deleteProject(gone));
    EXPECT_EQ(manager->getProjectCount(), 1);
    EXPECT_TRUE(manager->deleteProject(project->info_));
    EXPECT_EQ(manager->getProjectCount(), 0);
}

// A temporary that an interrupted save left beside `path` (nobody holds it).
std::string leaveStaleTemporary(const std::string& path) {
    const fs::path target(path);
    const std::string stale =
        (target.parent_path() / ("." + target.filename().string() + ".~tmpAbCd1234")).string();
    testing_support::fendra::writeFile(stale, {1, 2, 3});
    return stale;
}

// Saving cameras does not sweep the folder each time: the folder is swept when it is opened and after a
// save into it failed.
TEST_F(Stores, AFolderIsSweptWhenOpenedAndAfterAFailureNotOnEverySave) {
    auto project = newProject("pw", 2);
    saveAll(*project);
    const std::string folder = project->info_.projectDirectoryPathAbs;
    const std::string devicePath = folder + uuidText(project->devices[0].id) + ".devdata";
    const std::string stale = leaveStaleTemporary(devicePath);
    ASSERT_TRUE(project->saveDevice(project->devices[0], 1));
    ASSERT_TRUE(project->saveAllDevices());
    ASSERT_TRUE(manager->saveProject(*project, 0));
    EXPECT_TRUE(fs::exists(stale));

    // A snapshot whose name is taken by a folder cannot be put in place.
    fs::create_directories(folder + uuidText(project->devices[0].id) + "_1.snap");
    SnapshotImage image;
    image.width = 4;
    image.height = 4;
    image.rgba.assign(64, 7);
    EXPECT_FALSE(project->saveSnapshot(project->devices[0].id, 1, image));
    EXPECT_FALSE(fs::exists(stale));

    const std::string again = leaveStaleTemporary(devicePath);
    project.reset();
    start();
    ASSERT_EQ(manager->getProjectCount(), 1);
    auto reopened = manager->openProject(*manager->getProjectAt(0), "pw", nullptr);
    ASSERT_NE(reopened, nullptr);
    EXPECT_FALSE(fs::exists(again));
}

} // namespace
