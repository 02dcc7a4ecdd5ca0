// The resumption of a project folder, driven alone on a worker thread of the test, for a camera whose data
// file was never synchronised here: a file of it that this client held in sync and has lost since is
// deleted in Dropbox and the camera's records go, as they do for a camera with no other file (its data file
// then goes up afresh); one known only from a listing is fetched and kept, its data file going up when new
// uploads may; one made here goes up with the data file.

#include "projects/projectIO/connectors/sync_resumption.h"

#include "projects/projectIO/connectors/downloaded_files.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "projects/projectIO/connectors/sync_notices.h"
#include "support/sync_part_fixture.h"
#include "sys/task_queue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testing_support::fendra::SyncPartFixture;

sys::uuid_t syncResumptionTestId(std::uint64_t n) {
    sys::uuid_t id{};
    id.half[0] = 0x5152000000000000ull + n;
    id.half[1] = n;
    return id;
}

class SyncResumptionTest : public SyncPartFixture {
protected:
    SyncResumptionTest() : SyncPartFixture(syncResumptionTestId(1)) {
        makeNotices();
        SyncResumption::Owner owner;
        owner.removeProjectFromDropbox = [](void*, const std::string&, DropboxSyncFile&) {};
        // As the sync's own: a missing local copy is fetched, or its deletion carried on in Dropbox.
        owner.ensureLocalFile = [](void* self, const std::string& folder, const SyncFileName& name,
                                   DropboxSyncFile&, FileSyncInfo* info) {
            auto* test = static_cast<SyncResumptionTest*>(self);
            if (DropboxSyncPaths::localFileExists(folder + test->paths_->cloudFileNameText(name))) {
                return false;
            }
            test->note(info->state == FSS_Deleted ? "delete" : "fetch", name.fileType);
            return true;
        };
        owner.scheduleUpload = [](void* self, const std::string&, const std::string& path, DropboxSyncFile&) {
            auto* test = static_cast<SyncResumptionTest*>(self);
            test->note("upload", syncFileTypeOfName(test->paths_->layout(), path));
        };
        owner.scheduleDownload = [](void* self, const std::string&, const std::string& fileName,
                                    DropboxSyncFile&) {
            auto* test = static_cast<SyncResumptionTest*>(self);
            test->note("fetch", syncFileTypeOfName(test->paths_->layout(), fileName));
        };
        owner.startFileDeletion = [](void* self, const std::string&, const std::string& path,
                                     DropboxSyncFile&) {
            auto* test = static_cast<SyncResumptionTest*>(self);
            test->note("delete", syncFileTypeOfName(test->paths_->layout(), path));
        };
        owner.context = this;
        resumption_ = std::make_unique<SyncResumption>(*paths_, *notices_, &env_.io(),
                                                       configuration_.databaseFileId, owner);
    }

    ~SyncResumptionTest() override { resumption_.reset(); }

    // Records of a project in sync with Dropbox, its project file and database here.
    void recordProjectInSync(DropboxSyncFile& file) {
        sys::uuid_t database{};
        sys::parseUUID(&database, configuration_.databaseFileId.c_str());
        file.setProjectUuid(project_);
        for (const SyncFileName& name : {SyncFileName{project_, project_, SFT_Project, 0},
                                         SyncFileName{database, project_, SFT_Database, 0}}) {
            FileSyncInfo* info = file.getOrCreateFileSyncInfo(name.item, name.fileType, name.index);
            info->state = FSS_Synced;
            info->revision = "agreed";
            std::ofstream(pathOf(name)) << "agreed";
        }
    }

    void note(const char* what, std::int32_t fileType) {
        const char* file = fileType == SFT_DeviceData ? "data"
                           : fileType == SFT_Snapshot ? "snapshot"
                                                      : "other";
        calls_ += (calls_.empty() ? "" : ", ") + std::string(what) + " " + file;
    }

    // Runs on a thread of its own, as the sync's worker would.
    void resumeOnWorker(DropboxSyncFile& file, bool allowNewUploads) {
        std::thread worker([&] {
            notices_->takeOwnership();
            resumption_->takeOwnership();
            resumption_->resumeProjectFolder(folder_, file, allowNewUploads);
        });
        worker.join();
    }

    std::unique_ptr<SyncResumption> resumption_;
    // What the resumption asked of the sync, in order: "upload data, fetch snapshot".
    std::string calls_;
};

TEST_F(SyncResumptionTest, ACameraNeverSynchronisedHereKeepsOnlyTheFilesNotLostHere) {
    constexpr std::int32_t kNone = -1;
    // A camera whose records were dropped sends its data file afresh, as one new to the records.
    const struct {
        const char* what;
        // The snapshot's record (kNone: the camera has none) and whether its local copy is here.
        std::int32_t snapshotState;
        bool snapshotHere;
        bool allowNewUploads;
        std::int32_t snapshotStateAfter;
        bool cameraRecordsKept;
        const char* calls;
    } cases[] = {
        {"held in sync and lost here", FSS_Synced, false, true, FSS_Deleted, false,
         "delete snapshot, upload data"},
        {"known only from a listing", FSS_DownloadPending, false, true, FSS_DownloadPending, true,
         "fetch snapshot, upload data"},
        {"known only from a listing, no new uploads", FSS_DownloadPending, false, false, FSS_DownloadPending,
         true, "fetch snapshot"},
        {"made here, never sent", FSS_New, true, true, FSS_New, true, "upload snapshot, upload data"},
        {"without other files", kNone, false, true, kNone, false, "upload data"},
    };
    const sys::uuid_t camera = syncResumptionTestId(2);
    const SyncFileName data{camera, project_, SFT_DeviceData, 0};
    const SyncFileName snapshot{camera, project_, SFT_Snapshot, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls_.clear();
        fs::remove(pathOf(snapshot));
        DropboxSyncFile file(&env_.io(), folder_ + configuration_.syncFileName);
        recordProjectInSync(file);
        file.getOrCreateFileSyncInfo(camera, SFT_DeviceData, 0)->state = FSS_New;
        std::ofstream(pathOf(data)) << "camera";
        if (c.snapshotState != kNone) {
            FileSyncInfo* info = file.getOrCreateFileSyncInfo(camera, SFT_Snapshot, 1);
            info->state = c.snapshotState;
            // Only a file never sent lacks a revision.
            info->revision = c.snapshotState == FSS_New ? "" : "r1";
        }
        if (c.snapshotHere) {
            std::ofstream(pathOf(snapshot)) << "snapshot";
        }

        resumeOnWorker(file, c.allowNewUploads);

        EXPECT_EQ(file.findFileSyncInfo(camera, SFT_DeviceData, 0) != nullptr, c.cameraRecordsKept);
        if (c.cameraRecordsKept && c.snapshotStateAfter != kNone) {
            ASSERT_NE(file.findFileSyncInfo(camera, SFT_Snapshot, 1), nullptr);
            EXPECT_EQ(file.findFileSyncInfo(camera, SFT_Snapshot, 1)->state, c.snapshotStateAfter);
        }
        EXPECT_EQ(calls_, c.calls);
    }
}

} // namespace
