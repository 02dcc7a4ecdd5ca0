#include "io/atomic_file_batch.h"

#include "io/file_releaser.h"
#include "sys/private_file.h"
#include "utils/profiler.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace io {

namespace {

// A quarter of the soft limit of open files, within [kMaxOpenFiles, kMaxRoundFiles]: a whole save of a
// large project fits one round (one flush) and leaves the process most of its descriptors.
std::size_t batchRoundSize() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return AtomicFileBatch::kMaxOpenFiles;
    }
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4),
                                   AtomicFileBatch::kMaxOpenFiles, AtomicFileBatch::kMaxRoundFiles);
}

} // namespace

AtomicFileBatch::AtomicFileBatch(FileReleaser* releaser, Sweep sweep)
    : releaser_(releaser), sweep_(sweep), roundSize_(batchRoundSize()) {}

AtomicFileBatch::~AtomicFileBatch() {
    discardPending();
    flushRenamedFolders();
}

namespace {

constexpr char kBatchJournalMarker[] = ".~journal";
// A journal names two file names a file: some 100 bytes for each of tens of thousands.
constexpr std::size_t kBatchJournalMaxBytes = 64 * 1024 * 1024;

std::string batchNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool batchIsJournalName(const std::string& name) {
    const std::size_t marker = sizeof kBatchJournalMarker - 1;
    return name.size() > marker + 1 && name[0] == '.' &&
           name.compare(name.size() - marker, marker, kBatchJournalMarker) == 0;
}

// A name the journal may hold: one entry of the folder itself.
bool batchIsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool batchReadSmallFile(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char block[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, block, sizeof block)) > 0 && text.size() < kBatchJournalMaxBytes) {
        text.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return n == 0;
}

// Renames what the journal names into place. A temporary that is gone was renamed already. The journal
// is deleted once every rename it names is on the disk; a journal that is not one (bad names) is deleted
// without renaming anything.
bool batchFinishJournal(const std::string& folder, const std::string& name) {
    const std::string journal = folder + "/" + name;
    std::string text;
    if (!batchReadSmallFile(journal, text)) {
        return false;
    }
    std::vector<std::pair<std::string, std::string>> moves;
    std::size_t at = 0;
    bool valid = true;
    while (valid && at < text.size()) {
        const std::size_t tab = text.find('\t', at);
        const std::size_t end = text.find('\n', at);
        valid = tab != std::string::npos && end != std::string::npos && tab < end;
        if (!valid) {
            break;
        }
        moves.emplace_back(text.substr(at, tab - at), text.substr(tab + 1, end - tab - 1));
        valid = sys::detail::isAnyTemporaryName(moves.back().first.c_str()) &&
                batchIsPlainName(moves.back().second) && !batchIsJournalName(moves.back().second);
        at = end + 1;
    }
    bool finished = true;
    if (valid) {
        for (const auto& [temporary, target] : moves) {
            const std::string from = folder + "/" + temporary;
            if (::rename(from.c_str(), (folder + "/" + target).c_str()) != 0 && errno != ENOENT) {
                finished = false;
            }
        }
        (void)sys::detail::flushFolder(folder);
    }
    if (!finished) {
        return false;
    }
    ::unlink(journal.c_str());
    (void)sys::detail::flushFolder(folder);
    return true;
}

// Whether the open file holds exactly `size` bytes equal to `data`.
bool batchHoldsBytes(int fd, const struct stat& status, const void* data, std::size_t size) {
    if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) != size) {
        return false;
    }
    const auto* expected = static_cast<const char*>(data);
    char block[16384];
    std::size_t at = 0;
    while (at < size) {
        const ssize_t n = ::pread(fd, block, std::min(sizeof block, size - at), static_cast<off_t>(at));
        if (n <= 0 || std::memcmp(block, expected + at, static_cast<std::size_t>(n)) != 0) {
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    char extra = 0;
    return ::pread(fd, &extra, 1, static_cast<off_t>(at)) == 0;
}

} // namespace

bool AtomicFileBatch::sweepFolder(const std::string& folder) {
    KV_PROFILE_ZONE("io::AtomicFileBatch::sweepFolder");
    std::vector<std::string> journals;
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            if (batchIsJournalName(entry->d_name)) {
                journals.emplace_back(entry->d_name);
            }
        }
        ::closedir(directory);
    }
    bool finished = true;
    for (const std::string& journal : journals) {
        finished = batchFinishJournal(folder, journal) && finished;
    }
    sys::detail::removeStaleTemporariesInFolder(folder);
    return finished;
}

void AtomicFileBatch::sweepOnce(const std::string& folder) {
    if (sweep_ == Sweep::kNone ||
        std::find(sweptFolders_.begin(), sweptFolders_.end(), folder) != sweptFolders_.end()) {
        return;
    }
    (void)sweepFolder(folder);
    sweptFolders_.push_back(folder);
}

std::size_t AtomicFileBatch::add(const std::string& path, const void* data, std::size_t size) {
    KV_PROFILE_ZONE("io::AtomicFileBatch::add");
    const std::size_t index = states_.size();
    states_.push_back(kFailed);
    if (path.empty()) {
        return index;
    }
    if (pending_.size() >= roundSize_) {
        holdRound();
    }
    sweepOnce(sys::detail::folderOf(path));

    // The target as it is: a file that already holds these bytes is left alone (no temporary, no flush, no
    // rename), which makes a whole save of a large project write only what changed; otherwise its
    // permissions go to the replacement (a private file stays private) and, given a releaser, it is held
    // open over the rename.
    const int existing = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    const bool regular = existing >= 0 ? ::fstat(existing, &status) == 0 && S_ISREG(status.st_mode)
                                       : ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    if (existing >= 0 && regular && batchHoldsBytes(existing, status, data, size)) {
        ::close(existing);
        states_[index] = kUnchanged;
        return index;
    }
    Pending file;
    file.index = index;
    file.target = path;
    file.previous = releaser_ != nullptr ? existing : -1;
    if (releaser_ == nullptr && existing >= 0) {
        ::close(existing);
    }
    // The replacement keeps the permissions of the file it replaces (a private file stays private); in a
    // private folder it is private too.
    file.fd = sys::detail::createReplacementBeside(
        path, regular ? &status : nullptr, folderIsPrivate(sys::detail::folderOf(path)), file.temporary);
    if (file.fd < 0) {
        if (file.previous >= 0) {
            ::close(file.previous);
        }
        return index;
    }
    if (!sys::detail::writeFully(file.fd, data, size)) {
        dropPending(file);
        return index;
    }
    states_[index] = kWritten;
    pending_.push_back(std::move(file));
    notify(Step::kWritten);
    return index;
}

bool AtomicFileBatch::folderIsPrivate(const std::string& folder) {
    for (const auto& [known, isPrivate] : folderPrivacy_) {
        if (known == folder) {
            return isPrivate;
        }
    }
    const bool isPrivate = sys::detail::isPrivateFolder(folder);
    folderPrivacy_.emplace_back(folder, isPrivate);
    return isPrivate;
}

namespace {

// Flushes of separate files that wait at the same time share the disk's cache flushes: a large round is
// flushed by this many threads at once (the batch's own among them), each taking the next file.
constexpr std::size_t kBatchFlushThreads = 8;
// Files per flushing thread below which more threads would cost more than they save.
constexpr std::size_t kBatchFilesPerFlushThread = 16;

struct BatchFlushWork {
    std::vector<int> descriptors;
    std::vector<std::uint8_t> failed;
    std::atomic<std::size_t> next{0};
};

void* batchFlushFiles(void* context) {
    auto* work = static_cast<BatchFlushWork*>(context);
    for (std::size_t i = work->next++; i < work->descriptors.size(); i = work->next++) {
        work->failed[i] = ::fdatasync(work->descriptors[i]) == 0 ? 0 : 1;
    }
    return nullptr;
}

} // namespace

// Each temporary is flushed on its own, so that the save waits for its own files only (a flush of the
// whole volume would also wait for what every other program left unflushed on it). Writeback of all of
// them starts first, so that their data goes to the disk together and each flush mostly waits for writes
// already under way; the flushes then wait side by side.
void AtomicFileBatch::flushPending() {
    BatchFlushWork work;
    for (const Pending& file : pending_) {
        if (file.fd >= 0) {
            (void)::sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            work.descriptors.push_back(file.fd);
        }
    }
    work.failed.assign(work.descriptors.size(), 0);
    const std::size_t threads =
        std::clamp<std::size_t>(work.descriptors.size() / kBatchFilesPerFlushThread, 1, kBatchFlushThreads);
    // A helper that cannot start (the process is at its limit of threads) leaves its share to the others:
    // a save must not fail for it.
    std::vector<pthread_t> helpers;
    for (std::size_t i = 1; i < threads; ++i) {
        pthread_t helper{};
        if (::pthread_create(&helper, nullptr, &batchFlushFiles, &work) == 0) {
            helpers.push_back(helper);
        }
    }
    (void)batchFlushFiles(&work);
    for (const pthread_t helper : helpers) {
        (void)::pthread_join(helper, nullptr);
    }
    std::size_t at = 0;
    for (Pending& file : pending_) {
        if (file.fd < 0) {
            continue;
        }
        if (work.failed[at++] != 0) {
            states_[file.index] = kFailed;
            dropPending(file);
        }
    }
}

// The temporaries of a full round are on the disk and named in their folder's hold before their locks go:
// a sweep that can take a temporary's lock finds it in the hold (see sys::detail::createTemporaryHold).
void AtomicFileBatch::holdRound() {
    KV_PROFILE_ZONE("io::AtomicFileBatch::holdRound");
    flushPending();
    for (Pending& file : pending_) {
        if (file.fd < 0) {
            continue;
        }
        const std::string folder = sys::detail::folderOf(file.target);
        const int hold = holdOf(folder);
        if (hold < 0 || !sys::detail::appendToHold(hold, {batchNameOf(file.temporary)})) {
            states_[file.index] = kFailed;
            dropPending(file);
            continue;
        }
        ::close(file.fd);
        file.fd = -1;
        if (file.previous >= 0) {
            ::close(file.previous);
        }
        file.previous = -1;
        held_.push_back(std::move(file));
    }
    pending_.clear();
    notify(Step::kHeld);
}

int AtomicFileBatch::holdOf(const std::string& folder) {
    for (const Hold& hold : holds_) {
        if (hold.folder == folder) {
            return hold.fd;
        }
    }
    Hold hold;
    hold.folder = folder;
    hold.fd = sys::detail::createTemporaryHold(folder, hold.path);
    holds_.push_back(hold);
    return hold.fd;
}

// Once their temporaries are in place or gone, the holds go too.
void AtomicFileBatch::releaseHolds() {
    for (Hold& hold : holds_) {
        if (hold.fd >= 0) {
            ::unlink(hold.path.c_str());
            ::close(hold.fd);
        }
    }
    holds_.clear();
}

void AtomicFileBatch::putPendingInPlace() {
    KV_PROFILE_ZONE("io::AtomicFileBatch::putPendingInPlace");
    // Only data on the disk may be given the target's name, or a crash could leave a torn target behind.
    flushPending();
    if (!pending_.empty()) {
        notify(Step::kFlushed);
    }
    std::vector<int> replacedFiles;
    for (std::vector<Pending>* files : {&held_, &pending_}) {
        for (Pending& file : *files) {
            const bool open = file.fd >= 0;
            if (!open && states_[file.index] != kWritten) {
                continue;
            }
            if (::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
                states_[file.index] = kFailed;
                dropPending(file);
                continue;
            }
            states_[file.index] = kReplaced;
            const std::string folder = sys::detail::folderOf(file.target);
            if (std::find(renamedIn_.begin(), renamedIn_.end(), folder) == renamedIn_.end()) {
                renamedIn_.push_back(folder);
            }
            replacedFiles.push_back(file.previous);
            // Closing releases the lock: until the rename the temporary must not look abandoned.
            if (open) {
                ::close(file.fd);
            }
            file.fd = -1;
            file.previous = -1;
            notify(Step::kRenamed);
        }
    }
    held_.clear();
    pending_.clear();
    releaseHolds();
    if (releaser_ != nullptr) {
        releaser_->release(replacedFiles);
    }
}

// A target whose new name has not reached the disk at a crash is found at its previous version, which the
// guarantee allows (its new bytes were on the disk before the rename); the folder flush, once per folder at
// the end, makes the new versions last.
void AtomicFileBatch::flushRenamedFolders() {
    for (const std::string& folder : renamedIn_) {
        (void)sys::detail::flushFolder(folder);
    }
    if (!renamedIn_.empty()) {
        notify(Step::kFoldersFlushed);
    }
    renamedIn_.clear();
}

void AtomicFileBatch::dropPending(Pending& file) {
    ::unlink(file.temporary.c_str());
    if (file.fd >= 0) {
        ::close(file.fd);
    }
    file.fd = -1;
    if (file.previous >= 0) {
        ::close(file.previous);
    }
    file.previous = -1;
}

void AtomicFileBatch::discardPending() {
    for (Pending& file : held_) {
        dropPending(file);
        states_[file.index] = kFailed;
    }
    for (Pending& file : pending_) {
        if (file.fd < 0) {
            continue;
        }
        dropPending(file);
        states_[file.index] = kFailed;
    }
    held_.clear();
    pending_.clear();
    releaseHolds();
}

// The journal is written beside its place before the temporaries are flushed, so that their flushes take
// its bytes to the disk as well; it gets its name only once everything it names is there.
int AtomicFileBatch::writeJournalTemporary(const std::string& path, std::string& temporary) const {
    std::string text;
    for (const std::vector<Pending>* files : {&held_, &pending_}) {
        for (const Pending& file : *files) {
            text += batchNameOf(file.temporary) + "\t" + batchNameOf(file.target) + "\n";
        }
    }
    const int fd = sys::detail::createTemporaryBeside(path, 0600, temporary);
    if (fd >= 0 && !sys::detail::writeFully(fd, text.data(), text.size())) {
        ::unlink(temporary.c_str());
        ::close(fd);
        return -1;
    }
    if (fd >= 0) {
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    return fd;
}

// Flushes the journal's bytes, names it and flushes the folder, which takes the names of the temporaries
// to the disk with it. Closes `fd`.
bool AtomicFileBatch::placeJournal(int fd, const std::string& temporary, const std::string& path) {
    const bool placed = ::fdatasync(fd) == 0 && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!placed) {
        ::unlink(temporary.c_str());
    }
    ::close(fd);
    return placed && sys::detail::flushFolder(sys::detail::folderOf(path));
}

bool AtomicFileBatch::commitTogether() {
    KV_PROFILE_ZONE("io::AtomicFileBatch::commitTogether");
    // Files that already held their bytes need nothing; when every file did (or there is none), the commit
    // is done.
    const auto writtenOrUnchanged = [](State state) { return state == kWritten || state == kUnchanged; };
    if (pending_.empty() && held_.empty() &&
        std::all_of(states_.begin(), states_.end(), [](State state) { return state == kUnchanged; })) {
        return true;
    }
    bool complete = (!pending_.empty() || !held_.empty()) &&
                    std::all_of(states_.begin(), states_.end(), writtenOrUnchanged);
    const Pending* first =
        !held_.empty() ? &held_.front() : (!pending_.empty() ? &pending_.front() : nullptr);
    const std::string folder = complete ? sys::detail::folderOf(first->target) : std::string();
    for (const std::vector<Pending>* files : {&held_, &pending_}) {
        for (const Pending& file : *files) {
            complete = complete && sys::detail::folderOf(file.target) == folder;
        }
    }
    const std::string journal =
        complete ? folder + "/." + batchNameOf(first->target) + kBatchJournalMarker : std::string();
    std::string journalTemporary;
    const int journalFd = complete ? writeJournalTemporary(journal, journalTemporary) : -1;
    if (journalFd >= 0) {
        flushPending();
    }
    complete = journalFd >= 0 && std::all_of(states_.begin(), states_.end(), writtenOrUnchanged);
    if (!complete && journalFd >= 0) {
        ::unlink(journalTemporary.c_str());
        ::close(journalFd);
    }
    if (!complete || !placeJournal(journalFd, journalTemporary, journal)) {
        discardPending();
        return false;
    }
    notify(Step::kJournalWritten);
    // From here on the commit has happened: what a crash leaves undone, the next sweep finishes.
    bool replacedAll = true;
    std::vector<int> replacedFiles;
    for (std::vector<Pending>* files : {&held_, &pending_}) {
        for (Pending& file : *files) {
            if (::rename(file.temporary.c_str(), file.target.c_str()) == 0) {
                states_[file.index] = kReplaced;
                replacedFiles.push_back(file.previous);
                notify(Step::kRenamed);
            } else {
                replacedAll = false;
                if (file.previous >= 0) {
                    ::close(file.previous);
                }
            }
            // The temporary of a failed rename stays for the journal; closing releases its lock.
            if (file.fd >= 0) {
                ::close(file.fd);
            }
            file.fd = -1;
            file.previous = -1;
        }
    }
    held_.clear();
    pending_.clear();
    // The journal goes once the renames are on the disk. Its removal needs no flush of its own: a journal
    // that outlives a crash names temporaries that are gone, and the sweep that finds it just deletes it.
    (void)sys::detail::flushFolder(folder);
    if (replacedAll) {
        ::unlink(journal.c_str());
    }
    // A temporary left for the journal needs no hold: the sweep finishes the journal first.
    releaseHolds();
    if (releaser_ != nullptr) {
        releaser_->release(replacedFiles);
    }
    return replacedAll;
}

bool AtomicFileBatch::commit() {
    KV_PROFILE_ZONE("io::AtomicFileBatch::commit");
    putPendingInPlace();
    flushRenamedFolders();
    return std::all_of(states_.begin(), states_.end(),
                       [](State state) { return state == kReplaced || state == kUnchanged; });
}

} // namespace io
