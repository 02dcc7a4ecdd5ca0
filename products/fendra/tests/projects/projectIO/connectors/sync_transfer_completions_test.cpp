// The finished transfers taken into the records, driven alone on a worker thread of the test with hand-made
// downloads: for each state of a file's record, which version the records hold afterwards, whether the bytes
// are written beside the project for the main thread to take in, and whether the file is fetched again; and
// a download's copy taken into the project, which becomes the agreed version only when it is the pending one.

#include "projects/projectIO/connectors/sync_trace.h"
#include "projects/projectIO/connectors/sync_transfer_completions.h"

#include "cloud/cloud_error_manager.h"
#include "projects/projectIO/connectors/downloaded_files.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/finished_file_deletions.h"
#include "projects/projectIO/connectors/folder_deletion_detection.h"
#include "projects/projectIO/connectors/pending_uploads.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "projects/projectIO/connectors/sync_notices.h"
#include "projects/projectIO/connectors/sync_transfers.h"
#include "support/forwarding_dropbox_manager.h"
#include "support/sync_part_fixture.h"
#include "sys/task_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::fendra::ForwardingDropboxManager;
using testing_support::fendra::SyncPartFixture;

sys::uuid_t syncTransferCompletionsTestId(std::uint64_t n) {
    sys::uuid_t id{};
    id.half[0] = 0x5154000000000000ull + n;
    id.half[1] = n;
    return id;
}

std::string syncTransferCompletionsHashOf(const std::string& content) {
    char hash[kSyncContentHashLength] = {};
    EXPECT_TRUE(computeDropboxContentHash(content.data(), content.size(), hash, sizeof hash));
    return hash;
}

std::string syncTransferCompletionsRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Hashes local files as Dropbox does and keeps the downloads it is handed; nothing goes to a service.
class SyncTransferCompletionsDropbox : public ForwardingDropboxManager {
public:
    SyncTransferCompletionsDropbox() : ForwardingDropboxManager(nullptr) {}

    bool computeContentHash(const char* path, char* output, std::int32_t size) override {
        if (!fs::exists(path)) {
            return false;
        }
        const std::string content = syncTransferCompletionsRead(path);
        return computeDropboxContentHash(content.data(), content.size(), output, size);
    }
    void addDownloadJob(const DropboxDownloadJob& job) override { downloads.push_back(job.dropboxPath); }
    void addUploadJob(const DropboxUploadJob& job) override { uploads.push_back(job.dropboxPath); }

    std::vector<std::string> downloads;
    std::vector<std::string> uploads;
};

class SyncTransferCompletionsTest : public SyncPartFixture {
protected:
    SyncTransferCompletionsTest() : SyncPartFixture(syncTransferCompletionsTestId(1)) {
        notificationListener_ = [this](ProjectSyncManager*, const SyncNotification& notice) {
            heardKinds_[notice.item.half[1]].push_back(notice.kind);
        };
        errorListener_ = [this](ProjectSyncManager*, const SyncErrorNotification& error) {
            heardErrors_[error.item.half[1]].push_back(error.code);
        };
        SyncNoticeTasks::Downloads stores;
        stores.store = [](void* self, std::uint64_t token, const SyncFileName& name, bool shared) {
            return static_cast<SyncTransferCompletionsTest*>(self)->completions_->storeDownloadedFile(
                token, name, shared);
        };
        stores.context = this;
        makeNotices(stores);
        SyncTransfers::Owner transfersOwner;
        transfersOwner.isStarted = [](void*) { return true; };
        transfersOwner.isRemovedFromDropbox = [](void*, DropboxSyncFile&) { return false; };
        transfersOwner.startFileDeletion = [](void*, const std::string&, const std::string&,
                                              DropboxSyncFile&) {};
        transfers_ =
            std::make_unique<SyncTransfers>(*paths_, &dropbox_, &env_.io(), *notices_, pendingUploads_,
                                            deletionDetection_, this, folder_, trace_, transfersOwner);
        SyncTransferCompletions::Owner owner;
        owner.isFileGroupSynced = [](void*, const SyncFileName&, DropboxSyncFile&) { return true; };
        completions_ = std::make_unique<SyncTransferCompletions>(
            *paths_, &env_.io(), *notices_, pendingUploads_, downloaded_, deletionsFinished_, *transfers_,
            trace_, owner);
    }

    ~SyncTransferCompletionsTest() override {
        completions_.reset();
        transfers_.reset();
    }

    SyncFileName cameraData(const sys::uuid_t& camera) const { return {camera, project_, SFT_DeviceData, 0}; }
    std::string localPathOf(const SyncFileName& name) const {
        return folder_ + paths_->cloudFileNameText(name);
    }
    std::string downloadedPathOf(const SyncFileName& name) const {
        return paths_->localPathOfCloudFile(name, false, true);
    }

    static void write(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }

    SyncTransferCompletions::FinishedDownload downloadOf(const SyncFileName& name, const std::string& bytes,
                                                         const std::string& announced) const {
        SyncTransferCompletions::FinishedDownload download;
        download.metadata.path = paths_->dropboxPathOf(localPathOf(name), true, false);
        download.metadata.rev = "rev-new";
        download.metadata.size = bytes.size();
        setSyncText(download.metadata.contentHash, syncTransferCompletionsHashOf(announced).c_str());
        download.localFolder = folder_;
        download.data.assign(bytes.begin(), bytes.end());
        return download;
    }

    // Runs on a thread of its own, as the sync's worker would; the main thread's tasks run after it.
    void onWorker(const std::function<void()>& work) {
        std::thread worker([&] {
            notices_->takeOwnership();
            pendingUploads_.takeOwnership();
            downloaded_.takeOwnership();
            deletionsFinished_.takeOwnership();
            deletionDetection_.takeOwnership();
            transfers_->takeOwnership();
            completions_->takeOwnership();
            work();
        });
        worker.join();
        mainQueue_->execute(-1);
    }

    PendingUploads pendingUploads_;
    FinishedFileDeletions deletionsFinished_;
    FolderDeletionDetection deletionDetection_;
    SyncTrace trace_;
    SyncTransferCompletionsDropbox dropbox_;
    std::map<std::uint64_t, std::vector<std::int32_t>> heardKinds_;
    std::map<std::uint64_t, std::vector<std::int32_t>> heardErrors_;
    std::unique_ptr<SyncTransfers> transfers_;
    std::unique_ptr<SyncTransferCompletions> completions_;
};

TEST_F(SyncTransferCompletionsTest, AFinishedDownloadIsTakenByTheStateOfItsRecord) {
    const struct {
        const char* what;
        std::int32_t state;
        const char* revision;
        // The contents whose hashes the records hold as agreed and as sent (empty: none).
        const char* agreed;
        const char* sent;
        // The local copy (null: none).
        const char* local;
        const char* bytes;
        // The content hash the answer gave with the bytes.
        const char* announced;
        std::int32_t stateAfter;
        const char* revisionAfter;
        // The bytes lie in the downloads folder for the project to take in.
        bool stored;
        bool fetchedAgain;
    } cases[] = {
        {"the version held, edited here since", FSS_UploadPending, "rev-new", "a", "edit", "edit", "a", "a",
         FSS_UploadPending, "rev-new", false, false},
        {"the version held, unchanged", FSS_DownloadPending, "rev-new", "a", "", "a", "a", "a", FSS_Synced,
         "rev-new", false, false},
        {"bytes other than announced", FSS_DownloadPending, "rev-old", "a", "", "a", "b", "c",
         FSS_DownloadPending, "rev-old", false, false},
        {"the awaited version", FSS_DownloadPending, "rev-old", "a", "", "a", "b", "b", FSS_DownloadPending,
         "rev-old", true, false},
        {"the agreed content under a newer revision", FSS_Synced, "rev-old", "a", "", "a", "a", "a",
         FSS_Synced, "rev-new", false, false},
        {"other content over an unchanged copy", FSS_Synced, "rev-old", "a", "", "a", "b", "b",
         FSS_DownloadPending, "rev-old", false, true},
        {"other content over a local edit", FSS_Synced, "rev-old", "a", "", "edit", "b", "b", FSS_Conflict,
         "rev-old", true, false},
        {"a conflict with the client's own lost upload", FSS_Conflict, "rev-old", "a", "mine", "mine", "mine",
         "mine", FSS_Synced, "rev-new", false, false},
        {"a conflict with the agreed content resent", FSS_Conflict, "rev-old", "a", "edit", "edit", "a", "a",
         FSS_UploadPending, "rev-new", false, false},
        {"a conflict with another client's version", FSS_Conflict, "rev-old", "a", "edit", "edit", "b", "b",
         FSS_Conflict, "rev-old", true, false},
        {"deleted meanwhile", FSS_Deleted, "rev-old", "a", "", nullptr, "b", "b", FSS_Deleted, "rev-old",
         false, false},
    };
    DropboxSyncFile file(&env_.io(), folder_ + configuration_.syncFileName);
    file.setProjectUuid(project_);
    std::vector<SyncFileName> names;
    std::vector<SyncTransferCompletions::FinishedDownload> downloads;
    for (const auto& c : cases) {
        const SyncFileName name = cameraData(syncTransferCompletionsTestId(10 + names.size()));
        names.push_back(name);
        FileSyncInfo* info = file.getOrCreateFileSyncInfo(name.item, name.fileType, name.index);
        info->state = c.state;
        info->revision = c.revision;
        setSyncText(info->contentHash, syncTransferCompletionsHashOf(c.agreed).c_str());
        setSyncText(info->pendingContentHash,
                    c.sent[0] != 0 ? syncTransferCompletionsHashOf(c.sent).c_str() : "");
        if (c.local != nullptr) {
            write(localPathOf(name), c.local);
        }
        downloads.push_back(downloadOf(name, c.bytes, c.announced));
    }

    onWorker([&] {
        for (std::size_t i = 0; i < downloads.size(); ++i) {
            completions_->onDownloadCompleted(downloads[i], &file);
        }
    });

    std::vector<std::string> fetchedAgain;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const FileSyncInfo* info = file.findFileSyncInfo(names[i].item, names[i].fileType, names[i].index);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->state, c.stateAfter);
        EXPECT_EQ(info->revision, c.revisionAfter);
        EXPECT_EQ(fs::exists(downloadedPathOf(names[i])), c.stored);
        if (c.stored) {
            EXPECT_EQ(syncTransferCompletionsRead(downloadedPathOf(names[i])), c.bytes);
            EXPECT_EQ(info->pendingRevision, "rev-new");
        }
        if (c.fetchedAgain) {
            fetchedAgain.push_back(downloads[i].metadata.path);
        }
        // The local copy is never touched by a download.
        if (c.local != nullptr) {
            EXPECT_EQ(syncTransferCompletionsRead(localPathOf(names[i])), c.local);
        }
    }
    EXPECT_EQ(dropbox_.downloads, fetchedAgain);
    // The local edit beside the agreed content resent goes up on the new revision.
    EXPECT_EQ(dropbox_.uploads, std::vector<std::string>{downloads[8].metadata.path});
    // Only the awaited version is announced as downloaded; the refused bytes are reported malformed.
    EXPECT_EQ(heardKinds_[names[3].item.half[1]], (std::vector<std::int32_t>{SNK_FileDownloaded}));
    EXPECT_EQ(heardErrors_[names[2].item.half[1]],
              (std::vector<std::int32_t>{cloudErrorCodeForDropboxError(DBE_MalformedAnswer)}));
}

TEST_F(SyncTransferCompletionsTest, ACopyTakenInBecomesTheAgreedVersionOnlyWhenItIsThePendingDownload) {
    const struct {
        const char* what;
        std::int32_t state;
        // The pending download's content (empty: none pending).
        const char* pending;
        const char* local;
        std::int32_t stateAfter;
        const char* revisionAfter;
        bool announcedImported;
    } cases[] = {
        {"the pending download", FSS_DownloadPending, "b", "b", FSS_Synced, "rev-new", true},
        {"an earlier download while a newer one waits", FSS_DownloadPending, "c", "b", FSS_DownloadPending,
         "rev-old", false},
        {"taken in already", FSS_Synced, "", "a", FSS_Synced, "rev-old", true},
        {"an edit made since", FSS_UploadPending, "b", "b", FSS_UploadPending, "rev-old", false},
        {"deleted meanwhile", FSS_Deleted, "b", "b", FSS_Deleted, "rev-old", false},
    };
    DropboxSyncFile file(&env_.io(), folder_ + configuration_.syncFileName);
    file.setProjectUuid(project_);
    std::vector<SyncFileName> names;
    for (const auto& c : cases) {
        const SyncFileName name = cameraData(syncTransferCompletionsTestId(30 + names.size()));
        names.push_back(name);
        FileSyncInfo* info = file.getOrCreateFileSyncInfo(name.item, name.fileType, name.index);
        info->state = c.state;
        info->revision = "rev-old";
        setSyncText(info->contentHash, syncTransferCompletionsHashOf("a").c_str());
        if (c.pending[0] != 0) {
            info->pendingRevision = "rev-new";
            setSyncText(info->pendingContentHash, syncTransferCompletionsHashOf(c.pending).c_str());
        }
        write(localPathOf(name), c.local);
    }
    // A copy of a file whose deletion this run finished came back with a late download: it goes again.
    const SyncFileName gone = cameraData(syncTransferCompletionsTestId(39));
    write(localPathOf(gone), "late");

    onWorker([&] {
        deletionsFinished_.note(gone);
        for (const SyncFileName& name : names) {
            completions_->onFileImported(localPathOf(name), file);
        }
        completions_->onFileImported(localPathOf(gone), file);
    });

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const FileSyncInfo* info = file.findFileSyncInfo(names[i].item, names[i].fileType, names[i].index);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->state, cases[i].stateAfter);
        EXPECT_EQ(info->revision, cases[i].revisionAfter);
        EXPECT_EQ(heardKinds_[names[i].item.half[1]], cases[i].announcedImported
                                                          ? std::vector<std::int32_t>{SNK_FileImported}
                                                          : std::vector<std::int32_t>{});
    }
    EXPECT_EQ(file.findFileSyncInfo(gone.item, gone.fileType, gone.index), nullptr);
    EXPECT_EQ(heardKinds_[gone.item.half[1]], (std::vector<std::int32_t>{SNK_RemoteFileDeleted}));
    EXPECT_TRUE(heardErrors_.empty());
}

} // namespace
