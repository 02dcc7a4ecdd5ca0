#pragma once

#include "projects/projectIO/connectors/downloaded_files.h"
#include "projects/projectIO/connectors/dropbox_sync_paths.h"
#include "projects/projectIO/connectors/project_sync_manager.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "projects/projectIO/connectors/sync_notices.h"
#include "support/project_test_support.h"
#include "sys/sys_fwd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testing_support::fendra {

// What a test of one part of the Dropbox sync stands on: the paths of a mirror in the test's own folder, one
// project folder there with its downloads folder, a main queue and the sync's notices, which reach the
// listeners the test sets before it makes them (an empty listener hears nothing). The test drives the part on
// a thread of its own, as the sync's worker would, and runs the main queue to hear the notices.
class SyncPartFixture : public ::testing::Test {
protected:
    explicit SyncPartFixture(const sys::uuid_t& project);
    ~SyncPartFixture() override;
    SyncPartFixture(const SyncPartFixture&) = delete;
    SyncPartFixture& operator=(const SyncPartFixture&) = delete;

    // `downloads` stores the finished downloads for the notices' tasks (none: they are not stored).
    void makeNotices(const SyncNoticeTasks::Downloads& downloads = {});
    // The file's local copy, or its copy in the project folder's downloads folder.
    std::string pathOf(const SyncFileName& name, bool inDownloads = false) const;

    StorageEnvironment env_;
    SyncConfiguration configuration_;
    std::unique_ptr<DropboxSyncPaths> paths_;
    const sys::uuid_t project_;
    std::string folder_;
    DownloadedFiles downloaded_;
    sys::TaskQueueManaged* mainQueue_ = nullptr;
    decltype(ProjectSyncManager::notificationListener) notificationListener_;
    decltype(ProjectSyncManager::errorListener) errorListener_;
    std::unique_ptr<SyncNotices> notices_;
};

} // namespace testing_support::fendra
