#include "library_log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace voqplus::detail {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

struct KindName {
    const char* name;
    unsigned bits;
};

constexpr KindName kKindNames[] = {
    {"connection", static_cast<unsigned>(LogKind::Connection)},
    {"request", static_cast<unsigned>(LogKind::Request)},
    {"scan", static_cast<unsigned>(LogKind::Scan)},
    {"stream", static_cast<unsigned>(LogKind::Stream)},
};

const char* kindName(LogKind kind) {
    for (const KindName& entry : kKindNames) {
        if (entry.bits == static_cast<unsigned>(kind)) {
            return entry.name;
        }
    }
    return "?";
}

bool kindBits(const std::string& name, unsigned allKinds, unsigned& bits) {
    if (name == "all" || name == "*") {
        bits = allKinds;
        return true;
    }
    for (const KindName& entry : kKindNames) {
        if (name == entry.name) {
            bits = entry.bits;
            return true;
        }
    }
    return false;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

LibraryLog& LibraryLog::instance() {
    static LibraryLog log;
    return log;
}

bool LibraryLog::setFolder(const std::string& folder) {
    if (folder.empty()) {
        std::lock_guard lock(mutex_);
        if (file_ != nullptr) {
            std::fclose(file_);
        }
        file_ = nullptr;
        return true;
    }
    if (mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
        return false;
    }
    const std::string path = folder + "/voqplus-" + std::to_string(getpid()) + ".log";
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode);
    if (fd < 0) {
        return false;
    }
    std::FILE* file = fdopen(fd, "a");
    if (file == nullptr) {
        close(fd);
        return false;
    }
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    file_ = file;
    return true;
}

bool LibraryLog::setFilter(const std::string& filter) {
    // Names apply from left to right: a list that starts by leaving a kind out starts from every kind.
    unsigned kinds = kAllKinds;
    bool first = true;
    size_t start = 0;
    while (start <= filter.size()) {
        const size_t comma = std::min(filter.find(',', start), filter.size());
        std::string name = trimmed(filter.substr(start, comma - start));
        start = comma + 1;
        if (name.empty()) {
            continue;
        }
        const bool leftOut = name[0] == '-';
        if (leftOut) {
            name.erase(0, 1);
        }
        unsigned bits = 0;
        if (!kindBits(name, kAllKinds, bits)) {
            return false;
        }
        if (first && !leftOut) {
            kinds = 0;
        }
        first = false;
        kinds = leftOut ? kinds & ~bits : kinds | bits;
    }
    std::lock_guard lock(mutex_);
    kinds_ = kinds;
    return true;
}

bool LibraryLog::wants(LogKind kind) const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr && (kinds_ & static_cast<unsigned>(kind)) != 0;
}

void LibraryLog::write(LogKind kind, const char* format, ...) {
    std::lock_guard lock(mutex_);
    if (file_ == nullptr || (kinds_ & static_cast<unsigned>(kind)) == 0) {
        return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    std::fprintf(file_, "%s.%03dZ %-10s %s\n", stamp, static_cast<int>(millis), kindName(kind), text);
    std::fflush(file_);
}

} // namespace voqplus::detail
