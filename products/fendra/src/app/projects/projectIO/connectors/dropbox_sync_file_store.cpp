#include "projects/projectIO/connectors/dropbox_sync_file_store.h"

#include "io/io_manager.h"

#include <sys/stat.h>

namespace {

bool syncStoreFileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Copies `from` beside `to` and renames it into place, so `to` is either the old or the whole new file.
bool syncStoreReplaceWithCopy(io::IOManager* io, const std::string& from, const std::string& to) {
    const std::string staging = to + ".~new";
    if (!io->copyFileAtPath(from.c_str(), staging.c_str())) {
        io->deleteFileAtPath(staging.c_str());
        return false;
    }
    if (!io->moveFileAtPath(staging.c_str(), to.c_str())) {
        io->deleteFileAtPath(staging.c_str());
        return false;
    }
    return true;
}

SyncFileOpening syncStoreFail(SyncFileOpenOutcome outcome) {
    SyncFileOpening opening;
    opening.outcome = outcome;
    return opening;
}

SyncFileOpening syncStoreLoad(io::IOManager* io, const std::string& path) {
    auto file = std::make_unique<DropboxSyncFile>(io, path);
    switch (file->loadFromFile()) {
    case SFS_Ok: {
        file->setDeletionRequested(
            syncStoreFileExists(file->getProjectFolderPath() + kProjectDeletionMarkerName));
        SyncFileOpening opening;
        opening.outcome = SyncFileOpenOutcome::Opened;
        opening.file = std::move(file);
        return opening;
    }
    case SFS_VersionMismatch:
        return syncStoreFail(SyncFileOpenOutcome::Outdated);
    default:
        return syncStoreFail(SyncFileOpenOutcome::Damaged);
    }
}

} // namespace

SyncFileOpening openProjectSyncFile(io::IOManager* ioManager, const std::string& folder, bool create) {
    if (folder.empty() || (!create && !ioManager->isDirectory(folder.c_str()))) {
        return syncStoreFail(SyncFileOpenOutcome::NoFolder);
    }
    if (ioManager->createDirectory(folder.c_str()) == io::IOR_Failed) {
        return syncStoreFail(SyncFileOpenOutcome::NoFolder);
    }
    const std::string path = folder + kSyncFileName;
    const std::string backup = folder + kSyncFileBackupName;
    const bool hasFile = syncStoreFileExists(path);
    const bool hasBackup = syncStoreFileExists(backup);
    if (hasBackup && hasFile) {
        // The last pass did not end. Every write of the file replaces it whole, so it holds what that pass
        // decided before acting on it (an upload's content hash, a download taken in): it is kept, and a
        // restart redoes or skips that work from it. Only a file that does not load is given up for the
        // backup.
        SyncFileOpening opening = syncStoreLoad(ioManager, path);
        if (opening.outcome == SyncFileOpenOutcome::Opened) {
            if (!syncStoreReplaceWithCopy(ioManager, path, backup)) {
                return syncStoreFail(SyncFileOpenOutcome::WriteFailed);
            }
            return opening;
        }
    }
    if (hasBackup) {
        // No usable file: back to the state at the start of the last pass. The file is replaced, never
        // deleted first, so an interruption here still leaves one of the two in place.
        if (!syncStoreReplaceWithCopy(ioManager, backup, path)) {
            return syncStoreFail(SyncFileOpenOutcome::WriteFailed);
        }
        return syncStoreLoad(ioManager, path);
    }
    if (hasFile) {
        if (!syncStoreReplaceWithCopy(ioManager, path, backup)) {
            return syncStoreFail(SyncFileOpenOutcome::WriteFailed);
        }
        return syncStoreLoad(ioManager, path);
    }
    if (!create) {
        return syncStoreFail(SyncFileOpenOutcome::Missing);
    }
    const DropboxSyncFile fresh(ioManager, path);
    if (!fresh.saveToFile()) {
        return syncStoreFail(SyncFileOpenOutcome::WriteFailed);
    }
    SyncFileOpening opening = syncStoreLoad(ioManager, path);
    // Read back damaged only through a disk fault between the two steps: the write did not hold.
    if (opening.outcome == SyncFileOpenOutcome::Damaged) {
        return syncStoreFail(SyncFileOpenOutcome::WriteFailed);
    }
    return opening;
}

bool closeProjectSyncFile(io::IOManager* ioManager, DropboxSyncFile& file) {
    if (!file.saveToFile()) {
        return false;
    }
    ioManager->deleteFileAtPath((file.getProjectFolderPath() + kSyncFileBackupName).c_str());
    return true;
}

void deleteProjectSyncFiles(io::IOManager* ioManager, const std::string& folder) {
    ioManager->deleteFileAtPath((folder + kSyncFileName).c_str());
    ioManager->deleteFileAtPath((folder + kSyncFileBackupName).c_str());
}
