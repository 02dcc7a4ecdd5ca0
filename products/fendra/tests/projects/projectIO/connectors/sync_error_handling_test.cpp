// The error handling of the Dropbox sync, driven alone on a worker thread of the test with errors made by
// hand: a camera file Dropbox no longer has when it is fetched is recorded deleted, its deletion finished
// at once without a local copy and reported to the user beside one, and no error is shown for it; a
// missing path of an upload is shown as an error and changes no record; a conflicted upload is recorded in
// conflict and brings Dropbox's version down; a project file missing on a download does neither.

#include "projects/projectIO/connectors/sync_error_handling.h"

#include "projects/projectIO/connectors/downloaded_files.h"
#include "projects/projectIO/connectors/dropbox_event_inbox.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/folder_deletion_detection.h"
#include "projects/projectIO/connectors/open_sync_files.h"
#include "projects/projectIO/connectors/pending_uploads.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "projects/projectIO/connectors/sync_job_buffers.h"
#include "projects/projectIO/connectors/sync_notices.h"
#include "projects/projectIO/connectors/sync_trace.h"
#include "support/sync_part_fixture.h"
#include "sys/task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testing_support::fendra::SyncPartFixture;

sys::uuid_t syncErrorHandlingTestId(std::uint64_t n) {
    sys::uuid_t id{};
    id.half[0] = 0x5153000000000000ull + n;
    id.half[1] = n;
    return id;
}

class SyncErrorHandlingTest : public SyncPartFixture {
protected:
    SyncErrorHandlingTest() : SyncPartFixture(syncErrorHandlingTestId(1)) {
        notificationListener_ = [this](ProjectSyncManager*, const SyncNotification& notice) {
            note(notice.kind == SNK_RemoteFileDeleted ? "removal reported" : "other notice");
        };
        errorListener_ = [this](ProjectSyncManager*, const SyncErrorNotification&) { note("error shown"); };
        makeNotices();
        SyncErrorHandling::Owner owner;
        owner.startCloudSync = [](void*) {};
        owner.noteUploadAwaitingSpace = [](void*, const std::string&) {};
        owner.isRemainsOfOwnDeletion = [](void*, const std::string&, const std::string&) { return false; };
        owner.onProjectRemovedFromDropbox = [](void*, const std::string&, DropboxSyncFile&) {};
        owner.scheduleDownload = [](void* self, const std::string&, const std::string& fileName,
                                    DropboxSyncFile&) {
            static_cast<SyncErrorHandlingTest*>(self)->note(fileName.empty() ? "fetch nothing" : "fetch");
        };
        owner.deleteRemotePath = [](void*, const std::string&) {};
        owner.noteOwnDeletion = [](void*, const std::string&, const DropboxSyncFile&) {};
        owner.stopProjectFolderSync = [](void*, const std::string&) {};
        owner.finishFileDeletion = [](void* self, const std::string& path, DropboxSyncFile&) {
            auto* test = static_cast<SyncErrorHandlingTest*>(self);
            test->note(path.rfind(test->folder_, 0) == 0 ? "deletion finished"
                                                         : "deletion finished elsewhere");
        };
        owner.context = this;
        errors_ = std::make_unique<SyncErrorHandling>(
            SyncErrorHandling::SharedState{*paths_, configuration_.syncFileName, nullptr, this, started_,
                                           trace_, events_, openSyncFiles_, deletionDetection_,
                                           pendingUploads_, *notices_, jobs_},
            owner);
    }

    ~SyncErrorHandlingTest() override { errors_.reset(); }

    void note(const char* what) { calls_ += (calls_.empty() ? "" : ", ") + std::string(what); }

    // Files the error as the Dropbox manager's event would and handles it in a flush on a thread of its own,
    // as the sync's worker would; the notices are then taken on the main thread.
    void handleOnWorker(const DropboxErrorDesc& error) {
        std::thread worker([&] {
            notices_->takeOwnership();
            openSyncFiles_.takeOwnership();
            deletionDetection_.takeOwnership();
            pendingUploads_.takeOwnership();
            events_.takeOwnership();
            errors_->takeOwnership();
            const OpenSyncFiles::Lock lock = openSyncFiles_.lockForFlush();
            events_.fileError(error);
            errors_->dropboxErrorJob(error.path);
            openSyncFiles_.closeAll();
        });
        worker.join();
        mainQueue_->execute(-1);
    }

    std::atomic<bool> started_{true};
    SyncTrace trace_;
    DropboxEventInbox events_;
    OpenSyncFiles openSyncFiles_{&env_.io(), OpenSyncFiles::Reports{}};
    FolderDeletionDetection deletionDetection_;
    PendingUploads pendingUploads_;
    SyncJobBuffers jobs_;
    std::unique_ptr<SyncErrorHandling> errors_;
    std::string calls_;
};

TEST_F(SyncErrorHandlingTest, AFileMissingInDropboxIsTakenAsDeletedOnlyWhereItWasToBeFetched) {
    const sys::uuid_t camera = syncErrorHandlingTestId(2);
    const SyncFileName snapshot{camera, project_, SFT_Snapshot, 1};
    const SyncFileName projectFile{project_, project_, SFT_Project, 0};
    const struct {
        const char* what;
        SyncFileName name;
        std::int32_t errorKind;
        std::int32_t jobType;
        bool localCopyHere;
        std::int32_t stateAfter;
        // What the sync was asked and the main thread heard, in order.
        const char* calls;
    } cases[] = {
        {"snapshot gone, no copy here", snapshot, DBE_NotFound, EDJ_Download, false, FSS_Deleted,
         "deletion finished"},
        {"snapshot gone, its copy here", snapshot, DBE_NotFound, EDJ_Download, true, FSS_Deleted,
         "removal reported"},
        {"snapshot's upload found no folder", snapshot, DBE_NotFound, EDJ_Upload, true, FSS_Synced,
         "error shown"},
        {"snapshot's upload in conflict", snapshot, DBE_ConflictFile, EDJ_Upload, true, FSS_Conflict,
         "fetch"},
        {"project file gone", projectFile, DBE_NotFound, EDJ_Download, false, FSS_Synced, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls_.clear();
        {
            DropboxSyncFile records(&env_.io(), folder_ + configuration_.syncFileName);
            records.setProjectUuid(project_);
            records.setOwner(true);
            for (const SyncFileName& name : {projectFile, snapshot}) {
                FileSyncInfo* info = records.getOrCreateFileSyncInfo(name.item, name.fileType, name.index);
                info->state = FSS_Synced;
                info->revision = "agreed";
            }
            ASSERT_TRUE(records.saveToFile());
        }
        fs::remove(pathOf(c.name));
        if (c.localCopyHere) {
            std::ofstream(pathOf(c.name)) << "here";
        }
        DropboxErrorDesc error;
        error.errorKind = c.errorKind;
        error.jobType = c.jobType;
        error.path = paths_->dropboxPathOf(pathOf(c.name), true, false);
        error.itemUUID = c.name.item;

        handleOnWorker(error);

        DropboxSyncFile after(&env_.io(), folder_ + configuration_.syncFileName);
        ASSERT_EQ(after.loadFromFile(), SFS_Ok);
        const FileSyncInfo* info = after.findFileSyncInfo(c.name.item, c.name.fileType, c.name.index);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->state, c.stateAfter);
        EXPECT_EQ(calls_, c.calls);
    }
}

} // namespace
