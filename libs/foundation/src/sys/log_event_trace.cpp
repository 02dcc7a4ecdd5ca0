#include "sys/log.h"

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

// `text` as a JSON string body: quotes, backslashes and control characters escaped.
void writeEventTraceString(std::FILE* file, const char* text) {
    std::fputc('"', file);
    for (const char* c = text != nullptr ? text : ""; *c != 0; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte == '"' || byte == '\\') {
            std::fputc('\\', file);
            std::fputc(byte, file);
        } else if (byte < 0x20) {
            std::fprintf(file, "\\u%04x", byte);
        } else {
            std::fputc(byte, file);
        }
    }
    std::fputc('"', file);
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

uint64_t EventTrace::nowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

EventTrace::EventTrace() : startTimeMs_(nowMs()) {}

void EventTrace::writeEvent(const char* label, uint64_t startMs, uint64_t endMs, const char* text) {
    if (!isTracing()) {
        return;
    }
    ScopedLock lock(mutex_);
    if (file_ == nullptr) {
        return;
    }
    const uint64_t start = startMs > startTimeMs_ ? startMs - startTimeMs_ : 0;
    const uint64_t duration = endMs > startMs ? endMs - startMs : 0;
    std::fputs(wroteEvent_ ? ",\n{\"name\":" : "\n{\"name\":", file_);
    writeEventTraceString(file_, label);
    std::fprintf(file_, ",\"ph\":\"X\",\"ts\":%llu,\"dur\":%llu,\"pid\":%d,\"tid\":%ld,\"args\":{\"text\":",
                 static_cast<unsigned long long>(start * 1000),
                 static_cast<unsigned long long>(duration * 1000), static_cast<int>(getpid()),
                 static_cast<long>(gettid()));
    writeEventTraceString(file_, text);
    std::fputs("}}", file_);
    std::fflush(file_);
    wroteEvent_ = true;
}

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
    wroteEvent_ = false;
    tracing_ = true;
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
    tracing_ = false;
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
