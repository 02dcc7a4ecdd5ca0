#include "projects/projectIO/connectors/open_sync_files.h"

#include "utils/assert.h"

#include <utility>

OpenSyncFiles::Lock::Lock(OpenSyncFiles& files) : files_(files) {
    files_.mutex_.lock();
    if (files_.depth_++ == 0) {
        files_.holder_.store(sys::currentThreadId());
    }
}

OpenSyncFiles::Lock::~Lock() {
    if (--files_.depth_ == 0) {
        files_.holder_.store(0);
    }
    files_.mutex_.unlock();
}

OpenSyncFiles::OpenSyncFiles(io::IOManager* ioManager, const Reports& reports)
    : ioManager_(ioManager), reports_(reports) {}

OpenSyncFiles::Lock OpenSyncFiles::lockForFlush() {
    KV_ASSERT_OWNER_THREAD(worker_);
    return Lock(*this);
}

OpenSyncFiles::Lock OpenSyncFiles::lockForLookUp() {
    KV_ASSERT_OWNER_THREAD(main_);
    return Lock(*this);
}

DropboxSyncFile* OpenSyncFiles::find(const std::string& folder) {
    KV_CHECK_MSG(heldHere(), "open sync files used without their lock");
    for (const auto& file : files_) {
        if (file->getProjectFolderPath() == folder) {
            return file.get();
        }
    }
    return nullptr;
}

DropboxSyncFile* OpenSyncFiles::open(const std::string& folder, bool create) {
    KV_CHECK_MSG(heldHere(), "open sync files used without their lock");
    SyncFileOpening opening = openProjectSyncFile(ioManager_, folder, create);
    switch (opening.outcome) {
    case SyncFileOpenOutcome::Opened:
        files_.push_back(std::move(opening.file));
        return files_.back().get();
    case SyncFileOpenOutcome::NoFolder:
        return nullptr;
    default:
        reports_.openingFailed(reports_.context, folder, opening.outcome);
        return nullptr;
    }
}

DropboxSyncFile* OpenSyncFiles::findOrOpen(const std::string& folder, bool create) {
    if (DropboxSyncFile* file = find(folder)) {
        return file;
    }
    return open(folder, create);
}

void OpenSyncFiles::closeAll() {
    KV_CHECK_MSG(heldHere(), "open sync files used without their lock");
    for (const auto& file : files_) {
        if (!closeProjectSyncFile(ioManager_, *file)) {
            reports_.closingFailed(reports_.context, file->path());
        }
    }
    files_.clear();
}
