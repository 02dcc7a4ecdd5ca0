#include "cloud/cloud_error_manager.h"
#include "cloud/dropbox_types.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

sys::uuid_t cloudErrorUuidOf(std::uint8_t value) {
    sys::uuid_t uuid{};
    uuid.half[0] = value;
    return uuid;
}

CloudErrorEntry cloudErrorEntryOf(std::uint8_t project, std::int32_t code, std::uint8_t item = 0) {
    CloudErrorEntry entry;
    if (project != 0) {
        entry.projUUID = cloudErrorUuidOf(project);
    }
    if (item != 0) {
        entry.itemUUID = cloudErrorUuidOf(item);
    }
    entry.code = code;
    entry.owner = 7;
    return entry;
}

struct CloudErrorRecorder {
    std::vector<CloudErrorEvent> events;
    static void onEvent(void* self, const CloudErrorEvent* event) {
        static_cast<CloudErrorRecorder*>(self)->events.push_back(*event);
    }
};

class CloudErrorManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager_ = createCloudErrorManager(nullptr);
        ASSERT_TRUE(manager_->addListener(&CloudErrorRecorder::onEvent, &recorder_));
    }
    void TearDown() override { destroyCloudErrorManager(manager_); }

    CloudErrorManager* manager_ = nullptr;
    CloudErrorRecorder recorder_;
};

TEST_F(CloudErrorManagerTest, RemovalsMoveTheLastEntryAndReportEachOne) {
    manager_->addError(cloudErrorEntryOf(1, 9));
    manager_->addError(cloudErrorEntryOf(1, 4));
    manager_->addError(cloudErrorEntryOf(1, 9));
    manager_->removeProjectErrorsWithCode(cloudErrorUuidOf(1), 9);
    ASSERT_EQ(manager_->getErrors().size(), 1u);
    EXPECT_EQ(manager_->getError(0).code, 4);
    int removed = 0;
    for (const CloudErrorEvent& event : recorder_.events) {
        if (event.kind == CEK_ErrorRemoved) {
            ++removed;
            EXPECT_EQ(event.removed.code, 9);
            EXPECT_EQ(event.removed.owner, 7u);
            EXPECT_TRUE(sys::compareUUID(event.removed.projUUID, cloudErrorUuidOf(1)));
        }
    }
    EXPECT_EQ(removed, 2);

    manager_->removeErrorAt(0);
    EXPECT_TRUE(manager_->getErrors().empty());
    EXPECT_EQ(recorder_.events.back().kind, CEK_ErrorRemoved);
}

TEST_F(CloudErrorManagerTest, QueriesByProjectItemAndGroup) {
    manager_->addError(cloudErrorEntryOf(1, 15, 5));
    EXPECT_FALSE(manager_->hasSyncBlockingErrors(cloudErrorUuidOf(1)))
        << "a conflict does not stop synchronisation";
    manager_->addError(cloudErrorEntryOf(0, 11));
    EXPECT_TRUE(manager_->hasSyncBlockingErrors(cloudErrorUuidOf(1)))
        << "a connection error stops every project";
    EXPECT_TRUE(manager_->hasSyncBlockingErrors(cloudErrorUuidOf(2)));
    EXPECT_EQ(manager_->countProjectErrors(sys::uuid_t{}), 1);
    EXPECT_EQ(manager_->countProjectErrors(cloudErrorUuidOf(1)), 1);
    EXPECT_TRUE(manager_->hasItemErrors(cloudErrorUuidOf(1), cloudErrorUuidOf(5)));
    EXPECT_TRUE(manager_->hasItemErrorWithCode(cloudErrorUuidOf(1), cloudErrorUuidOf(5), 15));
    EXPECT_FALSE(manager_->hasItemErrorWithCode(cloudErrorUuidOf(1), cloudErrorUuidOf(5), 17));
    EXPECT_TRUE(manager_->hasErrorWithCode(11));
    manager_->removeItemErrors(cloudErrorUuidOf(1), cloudErrorUuidOf(5));
    EXPECT_FALSE(manager_->hasItemErrors(cloudErrorUuidOf(1), cloudErrorUuidOf(5)));
    manager_->removeAllErrors();
    EXPECT_TRUE(manager_->getErrors().empty());
}

TEST_F(CloudErrorManagerTest, ListenerRemovedDuringNotificationIsNotCalledAgain) {
    struct SelfRemover {
        CloudErrorManager* manager;
        int calls = 0;
        static void onEvent(void* self, const CloudErrorEvent*) {
            auto* remover = static_cast<SelfRemover*>(self);
            ++remover->calls;
            remover->manager->removeListener(nullptr, remover);
        }
    } remover{manager_};
    ASSERT_TRUE(manager_->addListener(&SelfRemover::onEvent, &remover));
    manager_->addError(cloudErrorEntryOf(1, 9));
    manager_->addError(cloudErrorEntryOf(1, 9));
    EXPECT_EQ(remover.calls, 1);
    EXPECT_EQ(recorder_.events.size(), 2u);
}

TEST(CloudErrorClassification, JobKindsAndErrorKindsMapToCategoriesAndCodes) {
    const std::int32_t categories[][2] = {
        {EDJ_Download, 1},      {EDJ_Upload, 2},       {EDJ_Delete, 3},        {EDJ_Sync, 4},
        {EDJ_Search, 0},        {EDJ_CreateFolder, 5}, {EDJ_FolderMonitor, 6}, {EDJ_MountFolder, 7},
        {EDJ_UnshareFolder, 8}, {EDJ_ShareFolder, 0}};
    for (const auto& row : categories) {
        EXPECT_EQ(cloudErrorCategoryForJob(row[0]), row[1]) << row[0];
    }
    const std::int32_t codes[][2] = {
        {DBE_Unauthorized, 3},
        {DBE_BadRequest, 2},
        {DBE_NoConnection, 11},
        {DBE_TimedOut, 13},
        {DBE_ServerError, 12},
        {DBE_Unknown, 42},
        {DBE_TooManyRequests, 40},
        {DBE_NotFound, 17},
        {DBE_ConflictFile, 15},
        {DBE_ConflictFolder, 20},
        {DBE_ConflictFileAncestor, 34},
        {DBE_NoWritePermission, 35},
        {DBE_InsufficientSpace, 16},
        {DBE_InvalidId, 27},
        {DBE_Unmounted, 30},
        {DBE_InsideSharedFolder, 25},
        {DBE_InsufficientQuota, 36},
        {DBE_AlreadyMounted, 24},
        {DBE_NotMountable, 26},
        {DBE_AlreadyShared, 42},
        {DBE_IsFile, 42},
        {DBE_TeamFolder, 37},
        {DBE_TooManyFiles, 32},
        {DBE_InvalidAsyncJobId, 39},
        {DBE_InternalError, 38},
        {DBE_MalformedAnswer, 42},
        {-1, 42},
    };
    for (const auto& row : codes) {
        EXPECT_EQ(cloudErrorCodeForDropboxError(row[0]), row[1]) << row[0];
    }
    EXPECT_TRUE(isProjectSyncBlockingDropboxError(DBE_NotFolder));
    EXPECT_TRUE(isGlobalDropboxError(DBE_NoConnection));
    EXPECT_FALSE(isGlobalDropboxError(DBE_ConflictFile));
    EXPECT_TRUE(isAccountCloudError(36));
    EXPECT_TRUE(isItemCloudError(17));
}

} // namespace
