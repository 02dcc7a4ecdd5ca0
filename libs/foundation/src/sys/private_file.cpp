#include "private_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys::detail {

namespace {

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A rename is durable only once the folder entry itself reached the disk.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool makeFolders(const std::string& path, mode_t mode) {
    if (path.empty())
        return false;
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string prefix = path.substr(0, at);
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool replaceFile(const std::string& path, const void* data, std::size_t size, mode_t mode) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp creates the file with 0600; fchmod only ever narrows or keeps what the caller asked for.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, static_cast<const std::uint8_t*>(data), size) &&
              ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) {
        syncFolder(folderOf(path));
        return true;
    }
    ::unlink(temporary.c_str());
    return false;
}

CreateResult createFile(const std::string& path, const void* data, std::size_t size, mode_t mode) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return CreateResult::Failed;
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, static_cast<const std::uint8_t*>(data), size) &&
              ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    CreateResult result = CreateResult::Failed;
    // link() gives the complete file its name only if that name is still free.
    if (ok) {
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            syncFolder(folderOf(path));
            result = CreateResult::Created;
        } else if (errno == EEXIST) {
            result = CreateResult::Exists;
        }
    }
    ::unlink(temporary.c_str());
    return result;
}

ReadResult readFile(const std::string& path, std::size_t maxSize, std::vector<std::uint8_t>& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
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
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        // A file that shrank while it was read is taken as it was read.
        out.resize(done);
    }
    ::close(fd);
    if (result != ReadResult::Ok)
        out.clear();
    return result;
}

} // namespace sys::detail
