#include "projects/projectIO/connectors/pending_uploads.h"

#include "utils/assert.h"

#include <algorithm>

namespace {

// Each entry once, however often its project stops.
template<class T>
void pendingUploadsRemember(std::vector<T>& entries, const T& entry) {
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
        entries.push_back(entry);
    }
}

} // namespace

void PendingUploads::beginFlush() {
    KV_ASSERT_OWNER_THREAD(worker_);
    sys::ScopedLock lock(mutex_);
    stoppedProjects_.clear();
    stoppedFolders_.clear();
}

PendingUploads::Claim PendingUploads::claim(const std::string& dropboxPath) {
    KV_ASSERT_OWNER_THREAD(worker_);
    sys::ScopedLock lock(mutex_);
    if (isStoppedLocked(dropboxPath)) {
        return Claim::Stopped;
    }
    if (findInProgress(dropboxPath) != inProgress_.end()) {
        return Claim::OnItsWay;
    }
    inProgress_.push_back({dropboxPath, false});
    return Claim::Claimed;
}

bool PendingUploads::isStopped(const std::string& dropboxPath) {
    sys::ScopedLock lock(mutex_);
    return isStoppedLocked(dropboxPath);
}

void PendingUploads::noteChangedAgain(const std::string& dropboxPath) {
    KV_ASSERT_OWNER_THREAD(worker_);
    sys::ScopedLock lock(mutex_);
    const auto running = findInProgress(dropboxPath);
    if (running != inProgress_.end()) {
        running->changedAgain = true;
    }
}

bool PendingUploads::release(const std::string& dropboxPath) {
    KV_ASSERT_OWNER_THREAD(worker_);
    sys::ScopedLock lock(mutex_);
    const auto running = findInProgress(dropboxPath);
    if (running == inProgress_.end()) {
        return false;
    }
    const bool changedAgain = running->changedAgain;
    inProgress_.erase(running);
    return changedAgain;
}

void PendingUploads::dropAllUploads() {
    KV_ASSERT_OWNER_THREAD(worker_);
    sys::ScopedLock lock(mutex_);
    inProgress_.clear();
}

void PendingUploads::dropUploadsUnder(const std::string& prefix) {
    sys::ScopedLock lock(mutex_);
    dropUploadsUnderLocked(prefix);
}

void PendingUploads::holdSnapshot(const SyncFileName& snapshot) {
    KV_ASSERT_OWNER_THREAD(worker_);
    sys::ScopedLock lock(mutex_);
    const bool stopped = std::find(stoppedProjects_.begin(), stoppedProjects_.end(), snapshot.project) !=
                         stoppedProjects_.end();
    const bool held =
        stopped || std::any_of(heldSnapshots_.begin(), heldSnapshots_.end(), [&](const SyncFileName& n) {
            return n.item == snapshot.item && n.project == snapshot.project && n.index == snapshot.index;
        });
    if (!held) {
        heldSnapshots_.push_back(snapshot);
    }
}

std::vector<SyncFileName> PendingUploads::takeSnapshotsOf(const sys::uuid_t& project,
                                                          const sys::uuid_t& camera) {
    KV_ASSERT_OWNER_THREAD(worker_);
    sys::ScopedLock lock(mutex_);
    return takeSnapshotsLocked(project, &camera);
}

void PendingUploads::dropSnapshotsOf(const sys::uuid_t& project, const sys::uuid_t& camera) {
    KV_ASSERT_OWNER_THREAD(worker_);
    sys::ScopedLock lock(mutex_);
    takeSnapshotsLocked(project, &camera);
}

void PendingUploads::forgetProject(const sys::uuid_t& project, const std::string& dropboxFolder) {
    sys::ScopedLock lock(mutex_);
    if (!dropboxFolder.empty()) {
        dropUploadsUnderLocked(dropboxFolder + "/");
        pendingUploadsRemember(stoppedFolders_, dropboxFolder + "/");
    }
    takeSnapshotsLocked(project, nullptr);
    pendingUploadsRemember(stoppedProjects_, project);
}

void PendingUploads::clear() {
    sys::ScopedLock lock(mutex_);
    inProgress_.clear();
    heldSnapshots_.clear();
    stoppedProjects_.clear();
    stoppedFolders_.clear();
}

std::vector<PendingUploads::InProgress>::iterator
PendingUploads::findInProgress(const std::string& dropboxPath) {
    return std::find_if(inProgress_.begin(), inProgress_.end(),
                        [&](const InProgress& u) { return u.path == dropboxPath; });
}

void PendingUploads::dropUploadsUnderLocked(const std::string& prefix) {
    std::erase_if(inProgress_, [&](const InProgress& u) { return u.path.rfind(prefix, 0) == 0; });
}

bool PendingUploads::isStoppedLocked(const std::string& dropboxPath) const {
    return std::any_of(stoppedFolders_.begin(), stoppedFolders_.end(),
                       [&](const std::string& prefix) { return dropboxPath.rfind(prefix, 0) == 0; });
}

// The held snapshots of the project, of one camera or (camera null) of all, taken out in the order held.
std::vector<SyncFileName> PendingUploads::takeSnapshotsLocked(const sys::uuid_t& project,
                                                              const sys::uuid_t* camera) {
    std::vector<SyncFileName> taken;
    std::erase_if(heldSnapshots_, [&](const SyncFileName& n) {
        const bool matches = n.project == project && (camera == nullptr || n.item == *camera);
        if (matches) {
            taken.push_back(n);
        }
        return matches;
    });
    return taken;
}
