#pragma once

#include "projects/projectIO/connectors/sync_file_names.h"
#include "sys/mutex.h"
#include "sys/thread_checker.h"

#include <string>
#include <vector>

// The Dropbox sync's uploads that are not done yet: those on their way to Dropbox, by Dropbox path (one at a
// time per path; a change meanwhile sends the file once more after it), and the snapshots held back until
// their camera's data file has a revision.
//
// A project whose sync stops while a flush is on its way stays stopped for the rest of that flush: the
// flush claims no upload into its folder and holds none of its snapshots any more.
//
// The sync worker claims, answers and holds; it is handed the object (takeOwnership) before its first use,
// and the calls marked "worker" assert that thread. The calls marked "any thread" are those the main thread
// makes when it stops the sync or a project folder's sync. Every call takes the lock inside and returns
// copies: no caller holds it while it goes back into the sync.
class PendingUploads {
public:
    enum class Claim {
        // No upload of the path was on its way; this one now is.
        Claimed,
        // An upload of the path is on its way already.
        OnItsWay,
        // The sync of the path's project stopped during this flush: nothing goes up.
        Stopped,
    };

    void takeOwnership() { worker_.takeOwnership(); }

    // Worker. A flush begins: the projects stopped before it are no longer remembered as stopped.
    void beginFlush();
    // Worker.
    Claim claim(const std::string& dropboxPath);
    // Any thread. The sync of the path's project stopped during this flush.
    bool isStopped(const std::string& dropboxPath);
    // Worker. The file changed while its upload is on its way: it goes up again once that one is answered.
    void noteChangedAgain(const std::string& dropboxPath);
    // Worker. The upload of the path was answered or failed and is no longer on its way; true when the file
    // changed meanwhile and is to go up once more.
    bool release(const std::string& dropboxPath);
    // Worker. An error that stops every upload: none is on its way any more. Held snapshots stay.
    void dropAllUploads();
    // Any thread. The uploads on their way under a Dropbox path prefix are forgotten.
    void dropUploadsUnder(const std::string& prefix);

    // Worker. Held until the camera's data file has a revision; a snapshot already held is held once, and
    // one of a project stopped during this flush is not held.
    void holdSnapshot(const SyncFileName& snapshot);
    // Worker. The snapshots held for the camera, in the order held; they are no longer held.
    std::vector<SyncFileName> takeSnapshotsOf(const sys::uuid_t& project, const sys::uuid_t& camera);
    // Worker. The camera's held snapshots are dropped (its data file's upload failed).
    void dropSnapshotsOf(const sys::uuid_t& project, const sys::uuid_t& camera);

    // Any thread. A project whose sync stops: its held snapshots and the uploads on their way into its
    // Dropbox folder (none when the folder is empty) are forgotten, and it is stopped for the rest of the
    // flush.
    void forgetProject(const sys::uuid_t& project, const std::string& dropboxFolder);
    // Any thread. The sync stops: nothing is pending any more.
    void clear();

private:
    struct InProgress {
        std::string path;
        bool changedAgain = false;
    };

    std::vector<InProgress>::iterator findInProgress(const std::string& dropboxPath);
    void dropUploadsUnderLocked(const std::string& prefix);
    bool isStoppedLocked(const std::string& dropboxPath) const;
    std::vector<SyncFileName> takeSnapshotsLocked(const sys::uuid_t& project, const sys::uuid_t* camera);

    sys::Mutex mutex_{"PendingUploads mutex"};
    std::vector<InProgress> inProgress_;
    std::vector<SyncFileName> heldSnapshots_;
    // The projects stopped during this flush, and the Dropbox folder prefixes of those that had one.
    std::vector<sys::uuid_t> stoppedProjects_;
    std::vector<std::string> stoppedFolders_;
    sys::ThreadChecker worker_;
};
