#include "private_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys::detail {

namespace {

constexpr char kTemporaryMarker[] = ".~tmp";
constexpr std::size_t kTemporaryRandomLength = 8;
// Long names are cut so that the temporary's name still fits the file system's limit.
constexpr std::size_t kMaxNameInTemporary = 200;
constexpr int kMaxTemporaryAttempts = 16;
// The pseudo-file whose temporaries are holds, and what their names start with.
constexpr char kPrivateFileHoldTarget[] = ".~hold";
constexpr char kPrivateFileHoldPrefix[] = "..~hold.~tmp";
// Stale-looking temporaries a sweep keeps locked before it reads the holds for them.
constexpr std::size_t kPrivateFileSweepLockedAtOnce = 64;

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "." + the file's name + ".~tmp": what every temporary of that file starts with.
std::string temporaryPrefix(const std::string& path) {
    return "." + nameOf(path).substr(0, kMaxNameInTemporary) + kTemporaryMarker;
}

bool isTemporaryName(const char* name, const std::string& prefix) {
    const std::size_t length = std::strlen(name);
    if (length != prefix.size() + kTemporaryRandomLength ||
        std::strncmp(name, prefix.c_str(), prefix.size()) != 0) {
        return false;
    }
    for (const char* c = name + prefix.size(); *c != 0; ++c) {
        if (std::strchr("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", *c) == nullptr) {
            return false;
        }
    }
    return true;
}

} // namespace

// Any file's temporary: "." + a name + ".~tmp" + the random letters.
int createReplacementBeside(const std::string& path, std::string& temporaryPath) {
    struct stat target {};
    const bool replaces = ::stat(path.c_str(), &target) == 0;
    return createReplacementBeside(path, replaces ? &target : nullptr, isPrivateFolder(folderOf(path)),
                                   temporaryPath);
}

bool isPrivateFolder(const std::string& folder) {
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && (status.st_mode & 077) == 0;
}

int createReplacementBeside(const std::string& path, const struct stat* target, bool privateFolder,
                            std::string& temporaryPath) {
    const bool replaces = target != nullptr && S_ISREG(target->st_mode);
    if (!replaces && !privateFolder) {
        return createTemporaryBeside(path, 0666, temporaryPath);
    }
    mode_t mode = replaces ? target->st_mode & 07777 : 0600;
    if (privateFolder) {
        mode &= ~mode_t{077};
    }
    // Created for the owner alone, then given the mode the file will have (which may widen it).
    const int fd = createTemporaryBeside(path, 0600, temporaryPath);
    if (fd >= 0 && ::fchmod(fd, mode) != 0) {
        ::unlink(temporaryPath.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

bool isAnyTemporaryName(const char* name) {
    const std::size_t length = std::strlen(name);
    const std::size_t markerLength = sizeof kTemporaryMarker - 1;
    if (name[0] != '.' || length < 2 + markerLength + kTemporaryRandomLength) {
        return false;
    }
    const char* marker = name + length - kTemporaryRandomLength - markerLength;
    return std::strncmp(marker, kTemporaryMarker, markerLength) == 0 &&
           isTemporaryName(name, std::string(name, static_cast<std::size_t>(marker - name) + markerLength));
}

namespace {

void randomLetters(char* out, std::size_t count) {
    static const char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::uint8_t random[kTemporaryRandomLength] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Uniqueness is all that is needed here; O_EXCL catches the rare clash.
        std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
                             reinterpret_cast<std::uintptr_t>(&random);
        for (std::uint8_t& byte : random) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            byte = static_cast<std::uint8_t>(seed >> 56);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = kLetters[random[i % sizeof random] % (sizeof kLetters - 1)];
    }
}

// True when the descriptor is still the file the path names (a stale-temporary sweep may have removed the
// name between creating the file and locking it).
bool stillNamed(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Closes the temporary and releases its lock; the name is removed first unless it was moved into place.
void dropTemporary(int fd, const std::string& temporary, bool unlinkName) {
    if (unlinkName) {
        ::unlink(temporary.c_str());
    }
    ::close(fd);
}

} // namespace

int createTemporaryBeside(const std::string& path, mode_t mode, std::string& temporaryPath) {
    const std::string folder = folderOf(path);
    const std::string prefix = (folder == "/" ? "" : folder) + "/" + temporaryPrefix(path);
    for (int attempt = 0; attempt < kMaxTemporaryAttempts; ++attempt) {
        std::string candidate = prefix + std::string(kTemporaryRandomLength, 'x');
        randomLetters(candidate.data() + prefix.size(), kTemporaryRandomLength);
        const int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return -1;
        }
        if (::flock(fd, LOCK_EX) == 0 && stillNamed(fd, candidate)) {
            temporaryPath = std::move(candidate);
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

bool writeFully(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool flushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

int createTemporaryHold(const std::string& folder, std::string& holdPath) {
    return createTemporaryBeside((folder == "/" ? "" : folder) + "/" + kPrivateFileHoldTarget, 0600,
                                 holdPath);
}

bool appendToHold(int holdFd, const std::vector<std::string>& names) {
    std::string lines;
    for (const std::string& name : names) {
        lines += name;
        lines += '\n';
    }
    return writeFully(holdFd, lines.data(), lines.size());
}

namespace {

bool privateFileIsHold(const char* name) {
    return isTemporaryName(name, kPrivateFileHoldPrefix);
}

// A temporary whose lock the sweep holds, waiting to be deleted.
struct PrivateFileLockedTemporary {
    int fd;
    std::string name;
};

// The temporaries that the folder's live holds (those whose lock is taken) name. The sweep's own locked
// candidates are not live holds, though their locks are taken.
std::vector<std::string> privateFileHeldTemporaries(int folderFd,
                                                    const std::vector<PrivateFileLockedTemporary>& sweeping) {
    std::vector<std::string> held;
    const int listing = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* directory = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (directory == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return held;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const bool own =
            std::any_of(sweeping.begin(), sweeping.end(),
                        [&](const PrivateFileLockedTemporary& t) { return t.name == entry->d_name; });
        if (!privateFileIsHold(entry->d_name) || own) {
            continue;
        }
        const int fd = ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            std::string text;
            char block[4096];
            ssize_t n = 0;
            while ((n = ::read(fd, block, sizeof block)) > 0) {
                text.append(block, static_cast<std::size_t>(n));
            }
            std::size_t at = 0;
            for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', at)) {
                held.push_back(text.substr(at, end - at));
                at = end + 1;
            }
        }
        ::close(fd);
    }
    ::closedir(directory);
    return held;
}

// Deletes the locked candidates that no live hold names, and lets go of them. A save names a temporary in its
// hold before it lets go of the temporary's lock, so holds read while the candidates are locked name every
// one of them that a save still waits for.
void privateFileDeleteUnheld(int folderFd, std::vector<PrivateFileLockedTemporary>& locked) {
    const bool anyHoldable =
        std::any_of(locked.begin(), locked.end(),
                    [](const PrivateFileLockedTemporary& t) { return !privateFileIsHold(t.name.c_str()); });
    const std::vector<std::string> held =
        anyHoldable ? privateFileHeldTemporaries(folderFd, locked) : std::vector<std::string>();
    for (const PrivateFileLockedTemporary& candidate : locked) {
        if (std::find(held.begin(), held.end(), candidate.name) == held.end()) {
            ::unlinkat(folderFd, candidate.name.c_str(), 0);
        }
        ::close(candidate.fd);
    }
    locked.clear();
}

// Deletes the entries of the folder that `isTemporary` accepts and that no save holds any more: a save in
// progress holds its temporary locked, or names it in a hold it keeps locked; a lock that can be had was left
// by one that ended before its rename (a crash, a killed process, a full disk). Candidates are locked some
// at a time (a process may keep only so many descriptors), then the holds are read once for them.
template<typename Accept>
void sweepTemporaries(const std::string& folder, const Accept& isTemporary) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return;
    }
    std::vector<PrivateFileLockedTemporary> locked;
    while (const dirent* entry = ::readdir(directory)) {
        if (!isTemporary(entry->d_name)) {
            continue;
        }
        const int fd =
            ::openat(::dirfd(directory), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat info {};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            continue;
        }
        locked.push_back({fd, entry->d_name});
        if (locked.size() >= kPrivateFileSweepLockedAtOnce) {
            privateFileDeleteUnheld(::dirfd(directory), locked);
        }
    }
    privateFileDeleteUnheld(::dirfd(directory), locked);
    ::closedir(directory);
}

} // namespace

void removeStaleTemporaries(const std::string& path) {
    const std::string prefix = temporaryPrefix(path);
    sweepTemporaries(folderOf(path), [&](const char* name) { return isTemporaryName(name, prefix); });
}

void removeStaleTemporariesInFolder(const std::string& folder) {
    sweepTemporaries(folder, [](const char* name) { return isAnyTemporaryName(name); });
}

FileLock::FileLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_CREAT | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        return;
    }
    int result;
    while ((result = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool makeFolders(const std::string& path, mode_t mode) {
    if (path.empty()) {
        return false;
    }
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') {
            continue;
        }
        const std::string prefix = path.substr(0, at);
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool replaceFile(const std::string& path, const void* data, std::size_t size, mode_t mode) {
    removeStaleTemporaries(path);
    std::string temporary;
    const int fd = createTemporaryBeside(path, 0600, temporary);
    if (fd < 0) {
        return false;
    }
    // Created with 0600; fchmod only ever narrows or keeps what the caller asked for. The temporary stays
    // open (and locked) until it is in place, so no sweep takes it for an abandoned one.
    const bool ok = ::fchmod(fd, mode) == 0 && writeFully(fd, data, size) && ::fsync(fd) == 0 &&
                    ::rename(temporary.c_str(), path.c_str()) == 0;
    dropTemporary(fd, temporary, !ok);
    if (ok) {
        (void)flushFolder(folderOf(path));
    }
    return ok;
}

CreateResult createFile(const std::string& path, const void* data, std::size_t size, mode_t mode) {
    removeStaleTemporaries(path);
    std::string temporary;
    const int fd = createTemporaryBeside(path, 0600, temporary);
    if (fd < 0) {
        return CreateResult::Failed;
    }
    const bool ok = ::fchmod(fd, mode) == 0 && writeFully(fd, data, size) && ::fsync(fd) == 0;
    CreateResult result = CreateResult::Failed;
    // link() gives the complete file its name only if that name is still free.
    if (ok) {
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            (void)flushFolder(folderOf(path));
            result = CreateResult::Created;
        } else if (errno == EEXIST) {
            result = CreateResult::Exists;
        }
    }
    dropTemporary(fd, temporary, true);
    return result;
}

ReadResult readFile(const std::string& path, std::size_t maxSize, std::vector<std::uint8_t>& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    struct stat info {};
    ReadResult result = ReadResult::Ok;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = ReadResult::Failed;
    } else if (static_cast<std::uint64_t>(info.st_size) > maxSize) {
        result = ReadResult::TooLarge;
    } else {
        out.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        // A file that shrank while it was read is taken as it was read.
        out.resize(done);
    }
    ::close(fd);
    if (result != ReadResult::Ok) {
        out.clear();
    }
    return result;
}

} // namespace sys::detail
