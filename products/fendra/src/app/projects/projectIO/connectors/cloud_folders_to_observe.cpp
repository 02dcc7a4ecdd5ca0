#include "projects/projectIO/connectors/cloud_folders_to_observe.h"

#include "utils/assert.h"

#include <algorithm>
#include <cstring>

void CloudFoldersToObserve::add(const DropboxMetadata& folder) {
    sys::ScopedLock lock(mutex_);
    folders_.push_back(folder);
}

bool CloudFoldersToObserve::addShared(const DropboxMetadata& folder) {
    sys::ScopedLock lock(mutex_);
    for (const DropboxMetadata& observed : folders_) {
        if (std::strcmp(observed.sharedFolderId, folder.sharedFolderId) == 0) {
            return false;
        }
    }
    folders_.push_back(folder);
    return true;
}

void CloudFoldersToObserve::removeNamed(const std::string& displayName) {
    sys::ScopedLock lock(mutex_);
    folders_.erase(std::remove_if(folders_.begin(), folders_.end(),
                                  [&](const DropboxMetadata& m) { return m.displayName == displayName; }),
                   folders_.end());
}

void CloudFoldersToObserve::clear() {
    KV_ASSERT_OWNER_THREAD(main_);
    std::vector<DropboxMetadata> forgotten;
    sys::ScopedLock lock(mutex_);
    folders_.swap(forgotten);
}
