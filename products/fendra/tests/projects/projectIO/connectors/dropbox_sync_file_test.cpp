// The sync records of a Dropbox project: entries, statistics, the file written and read back, and damaged
// files that never load as good ones.

#include "projects/projectIO/connectors/dropbox_sync_file.h"

#include "io/tagged_archiver.h"
#include "support/project_test_support.h"
#include "utils/four_cc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testing_support::fendra::readFile;
using testing_support::fendra::StorageEnvironment;
using testing_support::fendra::writeFile;
using utils::fourCC;

sys::uuid_t syncTestId(std::uint8_t seed) {
    sys::uuid_t id{};
    std::memset(&id, seed, sizeof id);
    return id;
}

class DropboxSyncFileTest : public ::testing::Test {
protected:
    std::string path() const { return env_.appData() + "dropbox.sync"; }
    DropboxSyncFile make() { return DropboxSyncFile(&env_.io(), path()); }

    DropboxSyncFile saveAndReload(const DropboxSyncFile& file) {
        EXPECT_TRUE(file.saveToFile());
        DropboxSyncFile read = make();
        EXPECT_EQ(read.loadFromFile(), SFS_Ok);
        return read;
    }

    // The bytes of the archive's first record with `tag` and its type byte.
    static std::uint8_t recordType(const std::vector<std::uint8_t>& bytes, std::uint32_t tag) {
        for (std::size_t at = 12; at + 9 <= bytes.size(); ++at) {
            std::uint32_t found = 0;
            std::memcpy(&found, bytes.data() + at, 4);
            if (found == tag) {
                return bytes[at + 8];
            }
        }
        return 0xFF;
    }

    StorageEnvironment env_;
};

TEST_F(DropboxSyncFileTest, ANewFileReadsBackEmptyWithListsWithoutCountWords) {
    const DropboxSyncFile fresh = make();
    const DropboxSyncFile read = saveAndReload(fresh);
    EXPECT_TRUE(read.syncInfo().deviceKeys.empty());
    EXPECT_TRUE(read.getCursor().empty());
    EXPECT_FALSE(sys::isValidUUID(read.getProjectUuid()));
    EXPECT_TRUE(read.isOwner());
    EXPECT_FALSE(read.isCloudRemovalStarted());
    const std::vector<std::uint8_t> bytes = readFile(path());
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "dsih");
    EXPECT_EQ(bytes[4], 4);
    EXPECT_EQ(bytes[8], 12);
    EXPECT_EQ(recordType(bytes, fourCC("drdv")), io::kArchiveContainer);
}

// One device keeps its list without a count word, two carry the count; every field survives, a revision
// whole however long.
TEST_F(DropboxSyncFileTest, EveryFieldReadsBackAndListsOfTwoCarryTheirCount) {
    const std::string longRevision(300, 'f');
    for (const int devices : {1, 2}) {
        DropboxSyncFile file = make();
        for (int d = 0; d < devices; ++d) {
            const sys::uuid_t id = syncTestId(static_cast<std::uint8_t>(0x10 + d));
            FileSyncInfo* data = file.getOrCreateFileSyncInfo(id, SFT_DeviceData, 0);
            setSyncText(data->revision, longRevision);
            setSyncText(data->contentHash, std::string(64, 'a').c_str());
            data->state = FSS_Conflict;
            for (int s = 0; s < 3; ++s) {
                FileSyncInfo* snap = file.getOrCreateFileSyncInfo(id, SFT_Snapshot, 10 + s);
                setSyncText(snap->pendingRevision, ("pending" + std::to_string(s)).c_str());
                snap->state = FSS_UploadPending;
            }
            FileSyncInfo* calibration = file.getOrCreateFileSyncInfo(id, SFT_CalibrationProject, 7);
            setSyncText(calibration->pendingContentHash, "hash");
            calibration->state = FSS_Deleted;
        }
        file.getOrCreateFileSyncInfo({}, SFT_Project, 0)->state = FSS_Synced;
        setSyncText(file.getOrCreateFileSyncInfo({}, SFT_Database, 0)->revision, "db-rev");
        file.setProjectUuid(syncTestId(0x77));
        file.setOwner(false);
        file.setCursor(std::string(5000, 'c').c_str());
        file.setCloudRemovalStarted(true);
        file.setSharedFolderId("12345");
        file.setFolderId("id:abc");

        DropboxSyncFile read = saveAndReload(file);
        ASSERT_EQ(read.syncInfo().deviceKeys.size(), static_cast<std::size_t>(devices));
        EXPECT_EQ(recordType(readFile(path()), fourCC("drdv")),
                  devices == 1 ? io::kArchiveContainer : (io::kArchiveContainer | io::kArchiveExtraWordBit));
        const sys::uuid_t last = syncTestId(static_cast<std::uint8_t>(0x10 + devices - 1));
        EXPECT_EQ(std::string(read.getFileRevision(last, SFT_DeviceData)), longRevision);
        EXPECT_EQ(read.findFileSyncInfo(last, SFT_DeviceData, 0)->state, FSS_Conflict);
        EXPECT_EQ(std::string(read.findFileSyncInfo(last, SFT_DeviceData, 0)->contentHash),
                  std::string(64, 'a'));
        EXPECT_EQ(read.findFileSyncInfo(last, SFT_Snapshot, 12)->pendingRevision, "pending2");
        EXPECT_STREQ(read.findFileSyncInfo(last, SFT_CalibrationProject, 7)->pendingContentHash, "hash");
        EXPECT_EQ(read.findFileSyncInfo(last, SFT_CalibrationProject, 7)->state, FSS_Deleted);
        EXPECT_EQ(read.countDeviceFilesNotSynced(last), 4);
        EXPECT_STREQ(read.getFileRevision({}, SFT_Database), "db-rev");
        EXPECT_EQ(read.getFileRevision({}, SFT_Project), nullptr);
        EXPECT_TRUE(read.getProjectUuid() == syncTestId(0x77));
        EXPECT_FALSE(read.isOwner());
        EXPECT_EQ(read.getCursor(), std::string(5000, 'c'));
        EXPECT_TRUE(read.isCloudRemovalStarted());
        EXPECT_STREQ(read.getSharedFolderId(), "12345");
        EXPECT_STREQ(read.getFolderId(), "id:abc");
    }
}

TEST_F(DropboxSyncFileTest, EntriesAreCreatedFoundAndRemovedByTypeAndIndex) {
    DropboxSyncFile file = make();
    const sys::uuid_t a = syncTestId(1);
    const sys::uuid_t b = syncTestId(2);
    const sys::uuid_t c = syncTestId(3);
    EXPECT_EQ(file.getOrCreateFileSyncInfo(a, 6, 0), nullptr);
    EXPECT_EQ(file.getOrCreateFileSyncInfo(a, SFT_NotSupported, 0), nullptr);
    EXPECT_TRUE(file.syncInfo().deviceKeys.empty());
    // A snapshot of an unknown device creates the device and one snapshot entry.
    ASSERT_NE(file.getOrCreateFileSyncInfo(a, SFT_Snapshot, 4), nullptr);
    ASSERT_EQ(file.syncInfo().deviceInfos.size(), 1u);
    EXPECT_EQ(file.syncInfo().deviceInfos[0].snapshotKeys, std::vector<std::int32_t>{4});
    EXPECT_EQ(file.findFileSyncInfo(a, SFT_Snapshot, 5), nullptr);
    EXPECT_EQ(file.findFileSyncInfo(b, SFT_DeviceData, 0), nullptr);
    EXPECT_EQ(file.getFileRevision(b, SFT_DeviceData), nullptr);
    file.getOrCreateFileSyncInfo(b, SFT_DeviceData, 0);
    file.getOrCreateFileSyncInfo(c, SFT_DeviceData, 0);
    EXPECT_EQ(file.getOrCreateFileSyncInfo(a, SFT_Snapshot, 4), file.findFileSyncInfo(a, SFT_Snapshot, 4));
    EXPECT_EQ(file.syncInfo().deviceInfos[0].snapshotKeys.size(), 1u);

    // Removing the first of three devices moves the third into its place.
    file.removeFileSyncInfo(a, SFT_DeviceData, 0);
    ASSERT_EQ(file.syncInfo().deviceKeys.size(), 2u);
    EXPECT_TRUE(file.syncInfo().deviceKeys[0] == c);
    EXPECT_TRUE(file.syncInfo().deviceKeys[1] == b);
    file.getOrCreateFileSyncInfo(b, SFT_CalibrationProject, 1);
    file.getOrCreateFileSyncInfo(b, SFT_CalibrationProject, 2);
    file.removeFileSyncInfo(b, SFT_CalibrationProject, 1);
    file.removeFileSyncInfo(b, SFT_CalibrationProject, 9);
    file.removeFileSyncInfo(a, SFT_Snapshot, 4);
    EXPECT_EQ(file.syncInfo().deviceInfos[1].calibrationKeys, std::vector<std::int32_t>{2});
}

TEST_F(DropboxSyncFileTest, StatisticsCountDevicesSnapshotsAndConflicts) {
    struct Case {
        std::int32_t databaseState;
        SyncStatistics expected;
    };
    for (const Case& c :
         {Case{FSS_Synced, {7, 1, 1}}, Case{FSS_UploadPending, {7, 2, 1}}, Case{FSS_Conflict, {7, 1, 1}}}) {
        DropboxSyncFile file = make();
        file.getOrCreateFileSyncInfo(syncTestId(1), SFT_DeviceData, 0)->state = FSS_Conflict;
        file.getOrCreateFileSyncInfo(syncTestId(2), SFT_DeviceData, 0)->state = FSS_Synced;
        file.getOrCreateFileSyncInfo(syncTestId(1), SFT_Snapshot, 0)->state = FSS_Synced;
        file.getOrCreateFileSyncInfo(syncTestId(1), SFT_Snapshot, 1)->state = FSS_DownloadPending;
        file.getOrCreateFileSyncInfo(syncTestId(2), SFT_Snapshot, 0)->state = FSS_Synced;
        // Calibration projects are not counted.
        file.getOrCreateFileSyncInfo(syncTestId(2), SFT_CalibrationProject, 0)->state = FSS_New;
        file.getOrCreateFileSyncInfo({}, SFT_Project, 0)->state = FSS_Synced;
        file.getOrCreateFileSyncInfo({}, SFT_Database, 0)->state = c.databaseState;
        SyncStatistics statistics;
        file.getSyncStatistics(statistics);
        EXPECT_EQ(statistics.totalFiles, c.expected.totalFiles);
        EXPECT_EQ(statistics.notSynced, c.expected.notSynced) << c.databaseState;
        EXPECT_EQ(statistics.deviceConflicts, c.expected.deviceConflicts);
    }
}

TEST_F(DropboxSyncFileTest, FolderIdsKeepSixtyFourCharactersAndTheFolderIsThePathLessItsName) {
    DropboxSyncFile file = make();
    file.setSharedFolderId(std::string(70, 's').c_str());
    EXPECT_EQ(std::string(file.getSharedFolderId()), std::string(64, 's'));
    file.setSharedFolderId(nullptr);
    EXPECT_STREQ(file.getSharedFolderId(), "");
    file.setFolderId(std::string(65, 'f').c_str());
    EXPECT_EQ(std::string(file.getFolderId()), std::string(64, 'f'));
    EXPECT_EQ(file.getProjectFolderPath(), env_.appData());
}

// Files written by hand: headers, versions, optional and inconsistent records.
class DropboxSyncFileBytes : public DropboxSyncFileTest {
protected:
    struct Options {
        std::uint32_t version = 4;
        std::uint32_t keyCount = 1;
        std::uint32_t listCount = 1;
        bool calibration = true;
        bool removalFlag = true;
        std::uint32_t stateSize = 4;
    };

    static void writeInfo(io::TaggedArchiver& out, std::uint32_t stateSize) {
        out.writeString(fourCC("fire"), "r");
        out.writeString(fourCC("firt"), "");
        const std::int32_t state[2] = {FSS_Synced, 0};
        out.writeData(fourCC("fist"), state, stateSize, io::kArchiveRaw);
        out.writeString(fourCC("fish"), "h");
        out.writeString(fourCC("fiht"), "");
    }

    static void writeInfoContainer(io::TaggedArchiver& out, std::uint32_t tag, std::uint32_t stateSize) {
        out.beginContainer(tag, 1);
        writeInfo(out, stateSize);
        out.endContainer();
    }

    std::vector<std::uint8_t> build(const Options& o) {
        io::DynamicBufferRWStream stream(nullptr, 4096, 4096);
        const std::uint32_t header[3] = {fourCC("dsih"), o.version, 12};
        stream.write(header, sizeof header);
        io::TaggedArchiver out(&stream);
        out.writeString(fourCC("dsfi"), "");
        out.writeString(fourCC("dfoi"), "folder");
        out.beginContainer(fourCC("dmin"), 1);
        std::vector<std::uint8_t> keys(o.keyCount * 16, 0x42);
        out.writeDataWithExtra(fourCC("drdk"), o.keyCount, keys.data(), o.keyCount * 16, io::kArchiveRaw);
        out.beginContainer(fourCC("drdv"), o.listCount);
        for (std::uint32_t i = 0; i < o.listCount; ++i) {
            out.beginBlock();
            writeInfoContainer(out, fourCC("dsdf"), o.stateSize);
            writeInfoContainer(out, fourCC("dslf"), 4);
            const std::int32_t key = 3;
            out.writeDataWithExtra(fourCC("dssk"), 1, &key, 4, io::kArchiveInteger);
            out.beginContainer(fourCC("dssv"), 1);
            out.beginBlock();
            writeInfo(out, 4);
            out.endBlock();
            out.endContainer();
            if (o.calibration) {
                out.writeDataWithExtra(fourCC("dsck"), 0, nullptr, 0, io::kArchiveInteger);
                out.beginContainer(fourCC("dscv"), 0);
                out.endContainer();
            }
            out.endBlock();
        }
        out.endContainer();
        writeInfoContainer(out, fourCC("dpsi"), 4);
        writeInfoContainer(out, fourCC("dasi"), 4);
        const sys::uuid_t project = syncTestId(9);
        out.writeValue(fourCC("dpuu"), project);
        out.writeBool(fourCC("dsow"), true);
        out.writeString(fourCC("dsyc"), "cursor");
        if (o.removalFlag) {
            out.writeBool(fourCC("dist"), false);
        }
        out.endContainer();
        const auto* begin = static_cast<const std::uint8_t*>(stream.data());
        return std::vector<std::uint8_t>(begin, begin + stream.tell());
    }

    SyncFileLoadResult load(const std::vector<std::uint8_t>& bytes) {
        writeFile(path(), bytes);
        DropboxSyncFile file = make();
        return file.loadFromFile();
    }
};

TEST_F(DropboxSyncFileBytes, HeadersVersionsAndRecordsDecideTheLoad) {
    struct Case {
        const char* what;
        Options options;
        SyncFileLoadResult expected;
    };
    const Case cases[] = {
        {"as written", {}, SFS_Ok},
        {"version 3", {.version = 3}, SFS_VersionMismatch},
        {"version 5", {.version = 5}, SFS_VersionMismatch},
        {"no calibration lists", {.calibration = false}, SFS_Ok},
        {"no removal flag", {.removalFlag = false}, SFS_Ok},
        {"three keys, two devices", {.keyCount = 3, .listCount = 2}, SFS_Failed},
        {"state of eight bytes", {.stateSize = 8}, SFS_Failed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load(build(c.options)), c.expected) << c.what;
    }
    DropboxSyncFile noDist = make();
    writeFile(path(), build({.calibration = false, .removalFlag = false}));
    ASSERT_EQ(noDist.loadFromFile(), SFS_Ok);
    EXPECT_FALSE(noDist.isCloudRemovalStarted());
    EXPECT_TRUE(noDist.syncInfo().deviceInfos[0].calibrationKeys.empty());
    EXPECT_STREQ(noDist.findFileSyncInfo(noDist.syncInfo().deviceKeys[0], SFT_Snapshot, 3)->contentHash, "h");
    EXPECT_EQ(noDist.getCursor(), "cursor");

    std::vector<std::uint8_t> good = build({});
    std::vector<std::uint8_t> otherMagic = good;
    otherMagic[0] = 'x';
    EXPECT_EQ(load(otherMagic), SFS_Failed);
    EXPECT_EQ(load(std::vector<std::uint8_t>(good.begin(), good.begin() + 8)), SFS_Failed);
    DropboxSyncFile missing(&env_.io(), env_.appData() + "nothing/dropbox.sync");
    EXPECT_EQ(missing.loadFromFile(), SFS_Failed);
}

// Every cut of a good file and every single flipped byte gives an answer, never a crash or a read past
// the data; a cut file never loads as complete.
TEST_F(DropboxSyncFileBytes, CutAndDamagedFilesNeverLoadAsComplete) {
    const std::vector<std::uint8_t> good = build({.keyCount = 2, .listCount = 2});
    for (std::size_t length = 0; length < good.size(); ++length) {
        io::BufferRWStream stream(const_cast<std::uint8_t*>(good.data()), length);
        DropboxSyncFile file = make();
        EXPECT_EQ(file.loadFromStream(stream), SFS_Failed) << length;
    }
    for (std::size_t at = 0; at < good.size(); ++at) {
        std::vector<std::uint8_t> damaged = good;
        damaged[at] ^= 0xA5;
        io::BufferRWStream stream(damaged.data(), damaged.size());
        DropboxSyncFile file = make();
        (void)file.loadFromStream(stream);
        EXPECT_LE(file.syncInfo().deviceKeys.size(), 2u);
    }
}

} // namespace
