#pragma once

#include "projects/projectIO/connectors/dropbox_sync_file.h"

#include <memory>
#include <string>

// Opening and closing a project's "dropbox.sync" around one pass of work on it. While the file is open a
// backup "_dropbox.sync" holds its state at opening; closing writes the file and then removes the backup.
// A backup found at opening means that the last pass did not end (the program was killed, the disk filled
// up). Each write replaces the file whole, so the file then holds what that pass wrote before it acted
// (a pending upload's content hash, say) and is kept; the backup is put back only when the file is
// missing or does not load.

enum class SyncFileOpenOutcome : std::int32_t {
    Opened,
    // The folder is not there (without creation) or cannot be created: nothing to report.
    NoFolder,
    // No sync file and creation was not asked for (cloud error 4).
    Missing,
    // A sync file of another version (cloud error 5).
    Outdated,
    // A sync file that does not load (cloud error 6).
    Damaged,
    // The backup or a new file cannot be written (cloud error 7): a full disk, a read-only folder.
    WriteFailed,
};

struct SyncFileOpening {
    SyncFileOpenOutcome outcome = SyncFileOpenOutcome::NoFolder;
    std::unique_ptr<DropboxSyncFile> file;
};

inline constexpr char kSyncFileName[] = "dropbox.sync";
inline constexpr char kSyncFileBackupName[] = "_dropbox.sync";
// An empty file the Dropbox store lays into the folder of a project the installer deleted, before the
// deletion is handed to the sync: it outlives the program, so that the project is not listed, uploaded or
// kept as an ordinary one after a restart, and the removal from Dropbox is carried on until Dropbox
// confirms it. It goes with the folder. Older releases ignore it (no file of the sync is named so).
inline constexpr char kProjectDeletionMarkerName[] = "dropbox.deleted";

// `folder` ends with '/'. With `create`, a project without a sync file gets a new one (owner, no entries).
// The opened file knows whether the folder holds the deletion marker (DropboxSyncFile::isDeletionRequested).
SyncFileOpening openProjectSyncFile(io::IOManager* ioManager, const std::string& folder, bool create);
// Writes the file; only when that succeeded is the backup removed. False when the write failed: the
// backup stays, so the next opening returns to the state before this pass.
bool closeProjectSyncFile(io::IOManager* ioManager, DropboxSyncFile& file);
// The sync file and its backup go (synchronisation switched off for the folder).
void deleteProjectSyncFiles(io::IOManager* ioManager, const std::string& folder);
