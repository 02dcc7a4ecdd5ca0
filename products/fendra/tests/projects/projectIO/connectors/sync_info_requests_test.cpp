// The answers to the screens' requests, driven alone on a worker thread of the test: a verification marks
// pending only the camera files edited here, adopts a download the program took in before it ended, shows
// a conflict only while the Dropbox version lies beside it (else the local copy goes up) and uploads the
// camera files its records do not know; a mere request changes no record but that conflict; the main
// thread takes the answer once.

#include "projects/projectIO/connectors/sync_info_requests.h"

#include "projects/projectIO/connectors/downloaded_files.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/project_folder_registry.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "projects/projectIO/connectors/sync_notices.h"
#include "support/sync_part_fixture.h"
#include "sys/task_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::fendra::SyncPartFixture;

sys::uuid_t syncInfoRequestsTestId(std::uint64_t n) {
    sys::uuid_t id{};
    id.half[0] = 0x5150000000000000ull + n;
    id.half[1] = n;
    return id;
}

class SyncInfoRequestsTest : public SyncPartFixture {
protected:
    SyncInfoRequestsTest() : SyncPartFixture(syncInfoRequestsTestId(1)) {
        notificationListener_ = [this](ProjectSyncManager*, const SyncNotification& notice) {
            heardKinds_.push_back(notice.kind);
        };
        makeNotices();
        SyncInfoRequests::Owner owner;
        owner.scheduleUpload = [](void* self, const std::string&, const std::string& path, DropboxSyncFile&) {
            static_cast<SyncInfoRequestsTest*>(self)->uploads_.push_back(path);
        };
        // The content itself stands for its hash.
        owner.computeContentHash = [](void*, const std::string& path, char* hash, std::int32_t size) {
            std::ifstream in(path);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::snprintf(hash, static_cast<std::size_t>(size), "%s", text.c_str());
            return true;
        };
        owner.context = this;
        requests_ = std::make_unique<SyncInfoRequests>(*paths_, knownProjects_, *notices_, &env_.io(),
                                                       configuration_.databaseFileId, owner);
    }

    ~SyncInfoRequestsTest() override { requests_.reset(); }

    static void write(const std::string& path, const char* text) { std::ofstream(path) << text; }

    // Runs on a thread of its own, as the sync's worker would.
    void answerOnWorker(bool verify, DropboxSyncFile& file) {
        std::thread worker([&] {
            notices_->takeOwnership();
            requests_->takeOwnership();
            requests_->answerProjectSyncInfo(folder_, verify, file);
        });
        worker.join();
    }

    ProjectFolderRegistry knownProjects_;
    std::vector<std::int32_t> heardKinds_;
    std::unique_ptr<SyncInfoRequests> requests_;
    std::vector<std::string> uploads_;
};

TEST_F(SyncInfoRequestsTest, AVerificationMarksOnlyEditsPendingAndShowsOnlyConflictsWithTheirDropboxVersion) {
    const struct {
        const char* what;
        std::int32_t state;
        const char* recorded;
        // The pending version whose answer came before the program ended (empty: none).
        const char* pending;
        // The local copy's content (null: no local copy).
        const char* local;
        bool dropboxVersionBeside;
        std::int32_t verifiedState;
        bool shownConflicted;
        // Scheduled for upload by the verification itself (an edit only marked pending goes up with the
        // folder's resumption).
        bool sentUp;
    } cases[] = {
        {"unchanged", FSS_Synced, "same", "", "same", false, FSS_Synced, false, false},
        {"edited here", FSS_Synced, "old", "", "edited", false, FSS_UploadPending, false, false},
        {"download taken in", FSS_DownloadPending, "old", "taken", "taken", false, FSS_Synced, false, false},
        {"missing here", FSS_Synced, "old", "", nullptr, false, FSS_Synced, false, false},
        {"conflict shown", FSS_Conflict, "old", "", "edited", true, FSS_Conflict, true, false},
        {"conflict without its other side", FSS_Conflict, "old", "", "edited", false, FSS_UploadPending,
         false, true},
    };
    DropboxSyncFile file(&env_.io(), folder_ + configuration_.syncFileName);
    file.setProjectUuid(project_);
    std::uint64_t next = 10;
    std::vector<sys::uuid_t> cameras;
    for (const auto& c : cases) {
        const sys::uuid_t camera = syncInfoRequestsTestId(next++);
        cameras.push_back(camera);
        const SyncFileName name{camera, project_, SFT_DeviceData, 0};
        FileSyncInfo* info = file.getOrCreateFileSyncInfo(camera, SFT_DeviceData, 0);
        info->state = c.state;
        setSyncText(info->contentHash, c.recorded);
        setSyncText(info->pendingContentHash, c.pending);
        info->pendingRevision = c.pending[0] != 0 ? "rev-taken" : "";
        if (c.local != nullptr) {
            write(pathOf(name, false), c.local);
        }
        if (c.dropboxVersionBeside) {
            write(pathOf(name, true), "theirs");
        }
    }
    // Files of the project its records do not know: a camera's data goes up, a snapshot does not.
    const sys::uuid_t stranger = syncInfoRequestsTestId(99);
    write(pathOf({stranger, project_, SFT_DeviceData, 0}, false), "new");
    write(pathOf({stranger, project_, SFT_Snapshot, 0}, false), "new");

    answerOnWorker(true, file);

    std::vector<sys::uuid_t> conflicted;
    std::vector<std::string> sentUp{pathOf({stranger, project_, SFT_DeviceData, 0}, false)};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const FileSyncInfo* info = file.findFileSyncInfo(cameras[i], SFT_DeviceData, 0);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->state, cases[i].verifiedState);
        if (cases[i].pending[0] != 0) {
            EXPECT_EQ(info->revision, "rev-taken");
            EXPECT_STREQ(info->contentHash, cases[i].pending);
        }
        if (cases[i].shownConflicted) {
            conflicted.push_back(cameras[i]);
        }
        if (cases[i].sentUp) {
            sentUp.push_back(pathOf({cameras[i], project_, SFT_DeviceData, 0}, false));
        }
    }
    // The folder lists its files in no set order.
    std::sort(sentUp.begin(), sentUp.end());
    std::sort(uploads_.begin(), uploads_.end());
    EXPECT_EQ(uploads_, sentUp);

    RequestedProjectSyncInfo answer;
    ASSERT_TRUE(requests_->takeProjectSyncInfo(project_, answer));
    EXPECT_EQ(answer.conflictedItems, conflicted);
    EXPECT_EQ(answer.summary, SSS_Conflicted);
    EXPECT_FALSE(requests_->takeProjectSyncInfo(project_, answer));
    mainQueue_->execute(-1);
    EXPECT_EQ(heardKinds_, (std::vector<std::int32_t>{SNK_ProjectSyncInfo}));
}

TEST_F(SyncInfoRequestsTest, ARequestWithoutVerificationChangesNoRecordButTheUnshowableConflict) {
    DropboxSyncFile file(&env_.io(), folder_ + configuration_.syncFileName);
    file.setProjectUuid(project_);
    const sys::uuid_t edited = syncInfoRequestsTestId(20);
    const sys::uuid_t conflict = syncInfoRequestsTestId(21);
    FileSyncInfo* editedInfo = file.getOrCreateFileSyncInfo(edited, SFT_DeviceData, 0);
    editedInfo->state = FSS_Synced;
    setSyncText(editedInfo->contentHash, "old");
    write(pathOf({edited, project_, SFT_DeviceData, 0}, false), "edited");
    file.getOrCreateFileSyncInfo(conflict, SFT_DeviceData, 0)->state = FSS_Conflict;
    write(pathOf({syncInfoRequestsTestId(98), project_, SFT_DeviceData, 0}, false), "new");

    answerOnWorker(false, file);

    EXPECT_EQ(file.findFileSyncInfo(edited, SFT_DeviceData, 0)->state, FSS_Synced);
    EXPECT_EQ(file.findFileSyncInfo(conflict, SFT_DeviceData, 0)->state, FSS_UploadPending);
    EXPECT_TRUE(uploads_.empty());
    RequestedProjectSyncInfo answer;
    ASSERT_TRUE(requests_->takeProjectSyncInfo(project_, answer));
    EXPECT_TRUE(answer.conflictedItems.empty());
    EXPECT_EQ(answer.summary, SSS_Pending);
}

} // namespace
