// The sync's results on the main thread: a record too short or missing reaches no listener and stores
// nothing, a download's notice or error follows whether it was written into place, and a download that the
// used-up result queue refuses is freed at once, while the drain that follows stops the sync and says that
// results were lost.

#include "projects/projectIO/connectors/sync_notices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

SyncConfiguration syncNoticesTestConfiguration() {
    SyncConfiguration configuration;
    configuration.localRoot = "/nowhere/";
    return configuration;
}

class SyncNoticeTasksTest : public ::testing::Test {
protected:
    SyncNoticeTasksTest() {
        notificationListener_ = [this](ProjectSyncManager* sender, const SyncNotification& notice) {
            EXPECT_EQ(sender, sender_);
            notices_.push_back(notice);
        };
        errorListener_ = [this](ProjectSyncManager* sender, const SyncErrorNotification& error) {
            EXPECT_EQ(sender, sender_);
            errors_.push_back(error);
        };
        ownershipListener_ = [this](ProjectSyncManager*, const SyncOwnershipNotification&) { ++ownerships_; };
    }

    SyncNoticeTasks::Listeners listeners() {
        return {sender_, &notificationListener_, &errorListener_, &ownershipListener_};
    }

    SyncNoticeTasks::Downloads downloads() {
        SyncNoticeTasks::Downloads downloads;
        downloads.store = [](void* self, std::uint64_t token, const SyncFileName& name, bool shared) {
            auto* test = static_cast<SyncNoticeTasksTest*>(self);
            test->stored_.push_back({token, name, shared});
            return test->storeSucceeds_;
        };
        downloads.context = this;
        return downloads;
    }

    struct Stored {
        std::uint64_t token;
        SyncFileName name;
        bool shared;
    };

    // Never called through: the listeners only pass it on.
    ProjectSyncManager* sender_ = reinterpret_cast<ProjectSyncManager*>(0x1000);
    decltype(ProjectSyncManager::notificationListener) notificationListener_;
    decltype(ProjectSyncManager::errorListener) errorListener_;
    decltype(ProjectSyncManager::ownershipListener) ownershipListener_;
    std::vector<SyncNotification> notices_;
    std::vector<SyncErrorNotification> errors_;
    int ownerships_ = 0;
    std::vector<Stored> stored_;
    bool storeSucceeds_ = true;
    // A mirror no record here names a file in.
    const DropboxSyncPaths paths_{syncNoticesTestConfiguration()};
};

TEST_F(SyncNoticeTasksTest, RecordsMissingOrShortReachNoListenerAndStoreNothing) {
    SyncNoticeTasks tasks(listeners(), paths_, nullptr, downloads());
    const struct {
        const char* task;
        sys::TaskFunction run;
        std::uint64_t recordSize;
    } cases[] = {
        {"notification", &SyncNoticeTasks::notificationTask, sizeof(SyncNotification)},
        {"error", &SyncNoticeTasks::errorTask, sizeof(SyncErrorNotification)},
        {"ownership", &SyncNoticeTasks::ownershipTask, sizeof(SyncOwnershipNotification)},
        {"file synced", &SyncNoticeTasks::markFileAsSyncedTask, sizeof(SyncNotification)},
        {"download", &SyncNoticeTasks::downloadedFileTask, sizeof(SyncNoticeTasks::DownloadedFileRecord)},
        {"conflict", &SyncNoticeTasks::conflictDownloadTask, sizeof(SyncNoticeTasks::DownloadedFileRecord)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task);
        std::vector<std::uint8_t> shortRecord(c.recordSize - 1, 0xff);
        c.run(&tasks, nullptr, c.recordSize);
        c.run(&tasks, shortRecord.data(), shortRecord.size());
    }
    EXPECT_TRUE(notices_.empty());
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(ownerships_, 0);
    EXPECT_TRUE(stored_.empty());
}

TEST_F(SyncNoticeTasksTest, DownloadReportsFollowWhetherTheFileWasWritten) {
    SyncNoticeTasks tasks(listeners(), paths_, nullptr, downloads());
    const struct {
        bool conflicted;
        bool written;
        // An error of this code and category instead of the notice (0: the notice).
        std::int32_t code;
        std::int32_t category;
    } cases[] = {
        {false, true, 0, 0},
        {false, false, 7, 1},
        {true, true, 15, 2},
        {true, false, 7, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "conflicted " << c.conflicted << ", written " << c.written);
        notices_.clear();
        errors_.clear();
        stored_.clear();
        storeSucceeds_ = c.written;
        SyncNoticeTasks::DownloadedFileRecord record;
        record.token = 42;
        record.notification.kind = SNK_FileDownloaded;
        record.notification.item.half[0] = 7;
        record.notification.project.half[0] = 9;
        record.notification.fileType = SFT_Snapshot;
        record.notification.index = 3;
        // Not the owner's: the file lives under the shared projects.
        record.notification.owner = 0;
        (c.conflicted ? &SyncNoticeTasks::conflictDownloadTask
                      : &SyncNoticeTasks::downloadedFileTask)(&tasks, &record, sizeof record);

        ASSERT_EQ(stored_.size(), 1u);
        EXPECT_EQ(stored_[0].token, 42u);
        EXPECT_EQ(stored_[0].name,
                  (SyncFileName{record.notification.item, record.notification.project, SFT_Snapshot, 3}));
        EXPECT_TRUE(stored_[0].shared);
        if (c.code == 0) {
            ASSERT_EQ(notices_.size(), 1u);
            EXPECT_EQ(notices_[0].kind, SNK_FileDownloaded);
            EXPECT_TRUE(errors_.empty());
            continue;
        }
        EXPECT_TRUE(notices_.empty());
        ASSERT_EQ(errors_.size(), 1u);
        EXPECT_EQ(errors_[0].code, c.code);
        EXPECT_EQ(errors_[0].category, c.category);
        EXPECT_EQ(errors_[0].item.half[0], 7u);
        EXPECT_EQ(errors_[0].project.half[0], 9u);
        EXPECT_EQ(errors_[0].fileType, SFT_Snapshot);
        EXPECT_EQ(errors_[0].index, 3);
        EXPECT_EQ(errors_[0].owner, 0);
    }
}

class SyncNoticesTest : public SyncNoticeTasksTest {
protected:
    void SetUp() override {
        mainQueue_ = sys::createTaskQueueManaged(nullptr, 1 << 22, 128, nullptr);
        SyncResultQueue::Control control;
        control.context = this;
        control.isStarted = [](void* self) { return static_cast<SyncNoticesTest*>(self)->started_; };
        control.stop = [](void* self) {
            auto* test = static_cast<SyncNoticesTest*>(self);
            test->started_ = false;
            ++test->stops_;
            test->sync_->noteStoppedByOwner();
            test->sync_->discard();
        };
        control.start = [](void* self) { static_cast<SyncNoticesTest*>(self)->started_ = true; };
        SyncNotices::Owner owner;
        owner.stopFolderSync = [](void*, const std::string&) {};
        sync_ = std::make_unique<SyncNotices>(nullptr, mainQueue_, control, owner, paths_, downloaded_,
                                              listeners(), nullptr, downloads());
    }

    void TearDown() override {
        sync_.reset();
        sys::destroyTaskQueueManaged(mainQueue_);
    }

    sys::TaskQueueManaged* mainQueue_ = nullptr;
    DownloadedFiles downloaded_;
    std::unique_ptr<SyncNotices> sync_;
    bool started_ = true;
    int stops_ = 0;
};

TEST_F(SyncNoticesTest, DownloadRefusedByTheUsedUpQueueIsFreedAndTheDrainReportsResultsLost) {
    SyncNotification notice;
    notice.kind = SNK_UploadStarted;
    // Past the budget: the main thread has not run anything yet.
    const std::uint32_t fill = SyncResultQueue::kBudgetBytes / SyncResultQueue::costOf(sizeof notice) + 2;
    for (std::uint32_t i = 0; i < fill; ++i) {
        sync_->notifyUIThread(notice);
    }
    SyncNotification downloaded;
    downloaded.kind = SNK_FileDownloaded;
    DownloadedFiles::Content content;
    content.bytes = {1, 2, 3};
    sync_->postDownloadedFile(downloaded, std::move(content), "test download", false);
    // The token was the first one given: nothing is held under it any more.
    EXPECT_FALSE(downloaded_.take(1).has_value());

    // The stop throws away what was queued; the notice that results were lost comes after it and, the
    // budget empty again, starts the sync.
    mainQueue_->execute(-1);
    mainQueue_->execute(-1);
    EXPECT_EQ(stops_, 1);
    EXPECT_TRUE(stored_.empty());
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].kind, SNK_ResultsLost);
    EXPECT_TRUE(started_);
}

} // namespace
