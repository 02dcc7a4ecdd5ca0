#include "utils/log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace sys {

namespace {

uint64_t nowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool isAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// $HOME, else the password database's entry for the user.
bool homeFolder(std::vector<char>& storage, const char*& home) {
    home = std::getenv("HOME");
    if (isAbsolute(home)) {
        return true;
    }
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    storage.resize(hint > 0 ? static_cast<size_t>(hint) : 16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, storage.data(), storage.size(), &found) != 0 || found == nullptr ||
        !isAbsolute(found->pw_dir)) {
        return false;
    }
    home = found->pw_dir;
    return true;
}

bool ensureFolder(const char* path) {
    return mkdir(path, 0700) == 0 || errno == EEXIST;
}

} // namespace

EventTrace::EventTrace() : startTimeMs_(nowMs()) {}

EventTrace::~EventTrace() {
    close();
}

bool EventTrace::open(const char* path) {
    ScopedLock lock(mutex_);
    closeLocked();
    if (path == nullptr) {
        return false;
    }
    // The trace lives in a folder of the user's; a link planted there must not redirect our writes.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        ::close(fd);
        return false;
    }
    std::fputc('[', file_);
    return true;
}

void EventTrace::close() {
    ScopedLock lock(mutex_);
    closeLocked();
}

void EventTrace::closeLocked() {
    if (file_ == nullptr) {
        return;
    }
    std::fputc(']', file_);
    std::fclose(file_);
    file_ = nullptr;
}

bool EventTrace::isOpen() const {
    ScopedLock lock(mutex_);
    return file_ != nullptr;
}

EventTrace& eventTrace() {
    static EventTrace instance;
    return instance;
}

bool openEventTrace(const char* path) {
    return eventTrace().open(path);
}

uint64_t nextEventTraceId() {
    return eventTrace().nextId();
}

void closeEventTrace() {
    eventTrace().close();
}

bool defaultEventTracePath(char* buffer, size_t bufferSize) {
    std::vector<char> storage;
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    int written;
    if (isAbsolute(cacheHome)) {
        written = std::snprintf(buffer, bufferSize, "%s", cacheHome);
    } else {
        const char* home = nullptr;
        if (!homeFolder(storage, home)) {
            return false;
        }
        written = std::snprintf(buffer, bufferSize, "%s/.cache", home);
    }
    if (written < 0 || static_cast<size_t>(written) >= bufferSize || !ensureFolder(buffer)) {
        return false;
    }
    const size_t cacheLength = static_cast<size_t>(written);
    written = std::snprintf(buffer + cacheLength, bufferSize - cacheLength, "/kelvara");
    if (written < 0 || cacheLength + static_cast<size_t>(written) >= bufferSize || !ensureFolder(buffer)) {
        return false;
    }
    const size_t folderLength = cacheLength + static_cast<size_t>(written);
    written = std::snprintf(buffer + folderLength, bufferSize - folderLength, "/%s", kEventTraceFileName);
    return written >= 0 && folderLength + static_cast<size_t>(written) < bufferSize;
}

} // namespace sys
