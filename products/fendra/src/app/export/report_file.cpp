#include "export/report_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace exporting {

namespace {

constexpr const char* kReportTemporarySuffix = ".~unfinished";
constexpr mode_t kReportFileMode = 0666;

std::string::size_type reportFileNameStart(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

bool reportFileWriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool reportFileSync(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

} // namespace

std::string reportTemporaryPath(const std::string& reportPath) {
    const std::string::size_type start = reportFileNameStart(reportPath);
    return reportPath.substr(0, start) + "." + reportPath.substr(start) + kReportTemporarySuffix;
}

bool placeReportFile(const std::string& temporaryPath, const std::string& reportPath) {
    if (!reportFileSync(temporaryPath, O_RDONLY) ||
        ::rename(temporaryPath.c_str(), reportPath.c_str()) != 0) {
        ::unlink(temporaryPath.c_str());
        return false;
    }
    const std::string::size_type start = reportFileNameStart(reportPath);
    // The new name reaches the disk with the folder; a folder that cannot be flushed still holds it.
    (void)reportFileSync(start == 0 ? std::string(".") : reportPath.substr(0, start), O_RDONLY | O_DIRECTORY);
    return true;
}

bool writeReportFile(const std::string& reportPath, std::string_view bytes) {
    const std::string temporary = reportTemporaryPath(reportPath);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kReportFileMode);
    if (fd < 0) {
        return false;
    }
    const bool written = reportFileWriteAll(fd, bytes);
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        return false;
    }
    return placeReportFile(temporary, reportPath);
}

} // namespace exporting
