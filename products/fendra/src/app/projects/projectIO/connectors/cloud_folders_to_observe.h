#pragma once

#include "cloud/dropbox_types.h"
#include "sys/mutex.h"
#include "sys/thread_checker.h"

#include <string>
#include <vector>

// The Dropbox folders that listings and events announced for the Dropbox sync to observe, with what Dropbox
// said of them (path, id, shared-folder id, name): an observation of a project folder looks its folder up
// here for the ids to record. A stop forgets them all, a project's stop the folders of its name.
//
// Threads: clear on the main thread, which makes the object and stops the sync; add, find and removeNamed on
// any thread (the worker and the Dropbox manager's event thread announce, the worker looks up, a project's
// stop comes from the main thread or the worker). Each call holds the lock only inside; find's test runs
// under it and must take no lock.
class CloudFoldersToObserve {
public:
    // Any thread.
    void add(const DropboxMetadata& folder);
    // Any thread. Adds a shared folder unless one of its shared-folder id is here; true when it did.
    bool addShared(const DropboxMetadata& folder);
    // Any thread. The first folder that `matches`; false when none does.
    template<class Match>
    bool find(const Match& matches, DropboxMetadata& out) const {
        sys::ScopedLock lock(mutex_);
        for (const DropboxMetadata& folder : folders_) {
            if (matches(folder)) {
                out = folder;
                return true;
            }
        }
        return false;
    }
    // Any thread. The folders listed under `displayName` are forgotten.
    void removeNamed(const std::string& displayName);
    // Main thread.
    void clear();

private:
    mutable sys::Mutex mutex_{"Dropbox cloud folders to observate mutex"};
    std::vector<DropboxMetadata> folders_;
    sys::ThreadChecker main_;
};
