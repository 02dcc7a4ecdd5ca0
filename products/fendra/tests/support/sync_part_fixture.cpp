#include "support/sync_part_fixture.h"

#include "sys/task_queue.h"

#include <filesystem>

namespace testing_support::fendra {

SyncPartFixture::SyncPartFixture(const sys::uuid_t& project) : project_(project) {
    configuration_.localRoot = env_.appData();
    paths_ = std::make_unique<DropboxSyncPaths>(configuration_);
    folder_ = env_.appData() + syncProjectFolderName(paths_->layout(), project_);
    std::filesystem::create_directories(paths_->downloadsFolderOf(folder_));
    mainQueue_ = sys::createTaskQueueManaged(nullptr, 1 << 22, 128, nullptr);
}

SyncPartFixture::~SyncPartFixture() {
    notices_.reset();
    sys::destroyTaskQueueManaged(mainQueue_);
}

void SyncPartFixture::makeNotices(const SyncNoticeTasks::Downloads& downloads) {
    SyncResultQueue::Control control;
    control.isStarted = [](void*) { return true; };
    control.stop = [](void*) {};
    control.start = [](void*) {};
    SyncNotices::Owner owner;
    owner.stopFolderSync = [](void*, const std::string&) {};
    notices_ = std::make_unique<SyncNotices>(
        nullptr, mainQueue_, control, owner, *paths_, downloaded_,
        SyncNoticeTasks::Listeners{nullptr, notificationListener_ ? &notificationListener_ : nullptr,
                                   errorListener_ ? &errorListener_ : nullptr, nullptr},
        &env_.io(), downloads);
}

std::string SyncPartFixture::pathOf(const SyncFileName& name, bool inDownloads) const {
    return (inDownloads ? paths_->downloadsFolderOf(folder_) : folder_) + paths_->cloudFileNameText(name);
}

} // namespace testing_support::fendra
