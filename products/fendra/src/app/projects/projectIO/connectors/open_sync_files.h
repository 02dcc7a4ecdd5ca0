#pragma once

#include "io/io_fwd.h"
#include "projects/projectIO/connectors/dropbox_sync_file_store.h"
#include "sys/mutex.h"
#include "sys/thread.h"
#include "sys/thread_checker.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// The project sync files ("dropbox.sync") open for one pass of work: each folder's file is opened once,
// found again by its folder for the rest of the pass, and all are closed (written, their backups removed)
// at its end.
//
// One lock covers the open files and the passes on them. The sync worker holds it for a whole flush
// (lockForFlush); the main thread's look-ups at a project's records hold it while they read
// (lockForLookUp), so they wait for a flush that has the file open and never read it in the middle of a
// pass. find, open, findOrOpen and closeAll are for the thread that holds the lock, which they assert. In the
// sync's lock order the lock comes after the job buffer's and before the buffers', the result queue's and
// the incoming jobs': the reports a pass makes through the callbacks take those.
//
// Made on the main thread; the worker takes it over (takeOwnership) before its first flush.
class OpenSyncFiles {
public:
    // How the owner hears of what went wrong, called on the thread that holds the lock.
    struct Reports {
        // An opening ended in Missing, Outdated, Damaged or WriteFailed; `folder` is the project folder.
        void (*openingFailed)(void* context, const std::string& folder,
                              SyncFileOpenOutcome outcome) = nullptr;
        // The closing could not write the sync file at `path`: its backup stays.
        void (*closingFailed)(void* context, const std::string& path) = nullptr;
        void* context = nullptr;
    };

    // The lock, held for as long as the object lives.
    class [[nodiscard]] Lock {
    public:
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        friend class OpenSyncFiles;
        explicit Lock(OpenSyncFiles& files);
        OpenSyncFiles& files_;
    };

    OpenSyncFiles(io::IOManager* ioManager, const Reports& reports);
    OpenSyncFiles(const OpenSyncFiles&) = delete;
    OpenSyncFiles& operator=(const OpenSyncFiles&) = delete;

    // Worker, before its first flush.
    void takeOwnership() { worker_.takeOwnership(); }
    // Worker: the lock for a flush.
    Lock lockForFlush();
    // Main thread: the lock for a look-up at a project's records.
    Lock lockForLookUp();

    // Holder of the lock. The folder's open file; null when it is not open.
    DropboxSyncFile* find(const std::string& folder);
    // Holder of the lock. Opens the folder's file (`create`: a new one when it has none), which stays open
    // until closeAll; null, with the failure reported, when it does not open.
    DropboxSyncFile* open(const std::string& folder, bool create);
    // Holder of the lock. The folder's open file, else open's.
    DropboxSyncFile* findOrOpen(const std::string& folder, bool create);
    // Holder of the lock. Closes every open file; a file that cannot be written is reported and keeps its
    // backup, so that the next opening returns to the state before this pass, which is then done again.
    void closeAll();

private:
    bool heldHere() const { return holder_.load() == sys::currentThreadId(); }

    io::IOManager* ioManager_;
    Reports reports_;
    sys::Mutex mutex_{"Dropbox open sync files mutex"};
    std::vector<std::unique_ptr<DropboxSyncFile>> files_;
    // The thread that holds the lock (0: none), and how often it took it; both written under the lock.
    std::atomic<sys::ThreadId> holder_{0};
    std::int32_t depth_ = 0;
    sys::ThreadChecker worker_;
    sys::ThreadChecker main_;
};
