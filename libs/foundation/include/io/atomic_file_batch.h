#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace io {

class FileReleaser;

// Replaces many files in one go, each of them atomically: after a crash at any moment every target is
// either its previous or its new version, never a mix or a torn file (different targets may be at
// different versions). Temporaries are named and locked as AtomicFileRWStream names and locks them, so
// both may save into the same folder at the same time, also from several processes.
//
// Where saving files one by one costs two disk flushes and a scan of the folder per file, the batch
// writes every temporary first, has them all flushed with one wait, renames them into place, flushes
// each folder once and sweeps each folder for temporaries of interrupted saves once. A batch holds at most
// kMaxOpenFiles temporaries open (and locked); more are put in place in rounds of that size. Given a
// FileReleaser, it also holds each replaced file open over its rename and lets the releaser free it.
//
// One thread at a time; destruction without commit() discards what is not in place yet.
class AtomicFileBatch {
public:
    static constexpr std::size_t kMaxOpenFiles = 128;

    // `releaser` (may be null: the replaced files are freed by the renames) must outlive the batch.
    explicit AtomicFileBatch(FileReleaser* releaser = nullptr) : releaser_(releaser) {}
    ~AtomicFileBatch();

    AtomicFileBatch(const AtomicFileBatch&) = delete;
    AtomicFileBatch& operator=(const AtomicFileBatch&) = delete;

    // Writes the bytes into a new temporary beside `path` and returns the file's index in the batch. A
    // file that could not be written is already failed (see replaced()); its target stays as it was.
    std::size_t add(const std::string& path, const void* data, std::size_t size);

    // Puts every written file in its place. True when all files of the batch were replaced.
    bool commit();

    // Whether the file added as `index` failed already (not written, not flushed or not renamed).
    bool failed(std::size_t index) const { return index >= states_.size() || states_[index] == kFailed; }
    // After commit(): whether the file added as `index` reached its place.
    bool replaced(std::size_t index) const { return index < states_.size() && states_[index] == kReplaced; }
    std::size_t size() const { return states_.size(); }

private:
    enum State : std::uint8_t { kWritten, kFailed, kReplaced };

    struct Pending {
        std::size_t index = 0;
        int fd = -1;
        // The file being replaced, held open while a releaser is there to free it.
        int previous = -1;
        std::string target;
        std::string temporary;
    };

    void sweepOnce(const std::string& folder);
    void putPendingInPlace();
    void flushPending();
    void discardPending();
    // Removes a temporary that will not be put in place.
    void dropPending(Pending& file);

    std::vector<State> states_;
    std::vector<Pending> pending_;
    std::vector<std::string> sweptFolders_;
    FileReleaser* releaser_;
};

} // namespace io
