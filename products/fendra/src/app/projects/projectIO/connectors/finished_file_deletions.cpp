#include "projects/projectIO/connectors/finished_file_deletions.h"

#include "utils/assert.h"

#include <algorithm>

void FinishedFileDeletions::note(const SyncFileName& name) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (names_.size() == kRemembered) {
        names_.erase(names_.begin());
    }
    names_.push_back(name);
}

bool FinishedFileDeletions::contains(const SyncFileName& name) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}
