#pragma once

#include "io/io_fwd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace io {

// Replaces many files in one go, each of them atomically: after a crash at any moment every target is
// either its previous or its new version, never a mix or a torn file (different targets may be at
// different versions). Temporaries are named and locked as AtomicFileRWStream names and locks them, so
// both may save into the same folder at the same time, also from several processes.
//
// Where saving files one by one costs two disk flushes and a scan of the folder per file, the batch
// writes every temporary first, flushes them together (each file on its own, so that a save does not wait
// for other programs' writes), renames them into place, flushes each folder once (at the commit) and sweeps
// each folder for temporaries of interrupted saves once. A batch holds at most roundSize() temporaries open
// (and locked): a quarter of the process's limit of open files, at least kMaxOpenFiles. When a round is full
// its temporaries are flushed, named in a hold of their folder (see sys::detail::createTemporaryHold: a
// locked file that keeps sweeps away from them) and closed; they wait there for the commit like the open
// ones. Given a FileReleaser, it also holds each replaced file of the last round open over its rename and
// lets the releaser free it.
//
// commitTogether() goes further for files of one folder: either all of them are replaced or none is, also
// across a crash, however many there are. Once every temporary is on the disk, a journal (".<first
// target's name>.~journal") names each temporary and its target; then the temporaries are renamed and the
// journal is deleted. A journal found later belongs to a commit that was cut off after it had decided:
// sweepFolder() (and so every sweeping batch) renames the temporaries it names that are still there before
// anything else happens in the folder. A save cut off before its journal leaves temporaries that the next
// sweep deletes (their hold's lock went with the process). Readers that know nothing of journals see each
// file at its previous or its new version.
//
// One thread at a time; destruction without commit() discards what is not in place yet.
class AtomicFileBatch {
public:
    static constexpr std::size_t kMaxOpenFiles = 128;
    // The largest round, whatever the limit of open files.
    static constexpr std::size_t kMaxRoundFiles = 4096;

    // The steps of putting files in place, as a step observer sees them.
    enum class Step { kWritten, kFlushed, kRenamed, kFoldersFlushed, kJournalWritten, kHeld };

    // Whether add() sweeps each folder it writes into for temporaries of interrupted saves (once per
    // batch). A caller that sweeps its folders itself (sweepFolder) when it opens them passes kNone.
    enum class Sweep { kEachFolder, kNone };

    // `releaser` (may be null: the replaced files are freed by the renames) must outlive the batch.
    explicit AtomicFileBatch(FileReleaser* releaser = nullptr, Sweep sweep = Sweep::kEachFolder);
    ~AtomicFileBatch();

    // How many temporaries one round holds open.
    std::size_t roundSize() const { return roundSize_; }
    // Called after each step (tests interrupt a save there); null for none.
    void setStepObserver(void (*observer)(void* context, Step step), void* context) {
        observer_ = observer;
        observerContext_ = context;
    }

    // Finishes the commits of the folder that a crash cut off after their journal was written, then deletes
    // the temporaries that no save holds any more. False when a journal could not be finished (it stays).
    static bool sweepFolder(const std::string& folder);

    AtomicFileBatch(const AtomicFileBatch&) = delete;
    AtomicFileBatch& operator=(const AtomicFileBatch&) = delete;

    // Writes the bytes into a new temporary beside `path` and returns the file's index in the batch. A
    // file that could not be written is already failed (see replaced()); its target stays as it was. A
    // target that already holds exactly these bytes is left as it is and counts as replaced.
    std::size_t add(const std::string& path, const void* data, std::size_t size);

    // Puts every written file in its place. True when all files of the batch were replaced.
    bool commit();
    // Puts every file in its place only when all of them were written and all lie in one folder; otherwise
    // (and when the journal cannot be written) none is replaced. True when all were replaced.
    bool commitTogether();

    // Whether the file added as `index` failed already (not written, not flushed or not renamed).
    bool failed(std::size_t index) const { return index >= states_.size() || states_[index] == kFailed; }
    // After commit(): whether the file added as `index` reached its place (or held its bytes already).
    bool replaced(std::size_t index) const {
        return index < states_.size() && (states_[index] == kReplaced || states_[index] == kUnchanged);
    }
    std::size_t size() const { return states_.size(); }

private:
    // kUnchanged: the target held the bytes already; nothing was written.
    enum State : std::uint8_t { kWritten, kFailed, kReplaced, kUnchanged };

    struct Pending {
        std::size_t index = 0;
        int fd = -1;
        // The file being replaced, held open while a releaser is there to free it.
        int previous = -1;
        std::string target;
        std::string temporary;
    };

    // A hold of one folder: the temporaries of full rounds wait there, closed, for the commit.
    struct Hold {
        std::string folder;
        int fd = -1;
        std::string path;
    };

    void sweepOnce(const std::string& folder);
    // Flushes the open round, names its temporaries in their folders' holds and closes them.
    void holdRound();
    int holdOf(const std::string& folder);
    void releaseHolds();
    void putPendingInPlace();
    // Flushes the folders that renames of this batch changed.
    void flushRenamedFolders();
    void notify(Step step) const {
        if (observer_ != nullptr) {
            observer_(observerContext_, step);
        }
    }
    bool folderIsPrivate(const std::string& folder);
    void flushPending();
    void discardPending();
    // Removes a temporary that will not be put in place.
    void dropPending(Pending& file);

    std::vector<State> states_;
    // Written temporaries: the open round, then (fd -1) those of full rounds, closed in a hold.
    std::vector<Pending> pending_;
    std::vector<Pending> held_;
    std::vector<Hold> holds_;
    int writeJournalTemporary(const std::string& path, std::string& temporary) const;
    static bool placeJournal(int fd, const std::string& temporary, const std::string& path);

    std::vector<std::string> sweptFolders_;
    std::vector<std::string> renamedIn_;
    // Folders whose privacy was looked up, and whether each is private.
    std::vector<std::pair<std::string, bool>> folderPrivacy_;
    FileReleaser* releaser_;
    Sweep sweep_;
    std::size_t roundSize_;
    void (*observer_)(void* context, Step step) = nullptr;
    void* observerContext_ = nullptr;
};

} // namespace io
