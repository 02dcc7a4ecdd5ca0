#include "io/atomic_file_batch.h"

#include "io/file_releaser.h"
#include "sys/private_file.h"
#include "utils/profiler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace io {

AtomicFileBatch::~AtomicFileBatch() {
    discardPending();
}

void AtomicFileBatch::sweepOnce(const std::string& folder) {
    if (std::find(sweptFolders_.begin(), sweptFolders_.end(), folder) != sweptFolders_.end())
        return;
    sys::detail::removeStaleTemporariesInFolder(folder);
    sweptFolders_.push_back(folder);
}

std::size_t AtomicFileBatch::add(const std::string& path, const void* data, std::size_t size) {
    KV_PROFILE_ZONE("io::AtomicFileBatch::add");
    const std::size_t index = states_.size();
    states_.push_back(kFailed);
    if (path.empty())
        return index;
    if (pending_.size() >= kMaxOpenFiles)
        putPendingInPlace();
    sweepOnce(sys::detail::folderOf(path));

    Pending file;
    file.index = index;
    file.target = path;
    file.fd = sys::detail::createTemporaryBeside(path, 0666, file.temporary);
    if (file.fd < 0)
        return index;
    // The replacement keeps the permissions of the file it replaces (a private file stays private).
    struct stat status {};
    bool written = true;
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        written = ::fchmod(file.fd, status.st_mode & 07777) == 0;
    written = written && sys::detail::writeFully(file.fd, data, size);
    if (!written) {
        ::unlink(file.temporary.c_str());
        ::close(file.fd);
        return index;
    }
    if (releaser_ != nullptr)
        file.previous = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    states_[index] = kWritten;
    pending_.push_back(std::move(file));
    return index;
}

// One flush of the whole file system costs about as much as one file's flush, where flushing each file
// lets the journal commit once per file. It also writes out what others left unflushed on that volume;
// where it fails (an old kernel or an error it cannot place), each file is flushed on its own.
void AtomicFileBatch::flushPending() {
    if (pending_.empty() || ::syncfs(pending_.front().fd) == 0)
        return;
    for (Pending& file : pending_) {
        if (::fdatasync(file.fd) == 0)
            continue;
        states_[file.index] = kFailed;
        dropPending(file);
    }
}

void AtomicFileBatch::putPendingInPlace() {
    KV_PROFILE_ZONE("io::AtomicFileBatch::putPendingInPlace");
    // Only data on the disk may be given the target's name, or a crash could leave a torn target behind.
    flushPending();
    std::vector<std::string> renamedIn;
    std::vector<int> replacedFiles;
    for (Pending& file : pending_) {
        if (file.fd < 0)
            continue;
        if (::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
            states_[file.index] = kFailed;
            dropPending(file);
            continue;
        }
        states_[file.index] = kReplaced;
        const std::string folder = sys::detail::folderOf(file.target);
        if (std::find(renamedIn.begin(), renamedIn.end(), folder) == renamedIn.end())
            renamedIn.push_back(folder);
        replacedFiles.push_back(file.previous);
        // Closing releases the lock: until the rename the temporary must not look abandoned.
        ::close(file.fd);
        file.fd = -1;
    }
    pending_.clear();
    // A target whose new name has not reached the disk at a crash is found at its previous version, which
    // the guarantee allows; the folder flush makes the new versions last.
    for (const std::string& folder : renamedIn)
        (void)sys::detail::flushFolder(folder);
    if (releaser_ != nullptr)
        releaser_->release(replacedFiles);
}

void AtomicFileBatch::dropPending(Pending& file) {
    ::unlink(file.temporary.c_str());
    ::close(file.fd);
    file.fd = -1;
    if (file.previous >= 0)
        ::close(file.previous);
    file.previous = -1;
}

void AtomicFileBatch::discardPending() {
    for (Pending& file : pending_) {
        if (file.fd < 0)
            continue;
        dropPending(file);
        states_[file.index] = kFailed;
    }
    pending_.clear();
}

bool AtomicFileBatch::commit() {
    KV_PROFILE_ZONE("io::AtomicFileBatch::commit");
    putPendingInPlace();
    return std::all_of(states_.begin(), states_.end(), [](State state) { return state == kReplaced; });
}

} // namespace io
