#include "cloud/dropbox_download_spool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Every spool file's name starts so; mkstemp fills in the rest.
constexpr char kSpoolFilePrefix[] = "download-";
constexpr char kSpoolFileTemplate[] = "download-XXXXXX";
constexpr mode_t kSpoolFolderMode = 0700;

std::string spoolFolderWithSlash(const std::string& folder) {
    return !folder.empty() && folder.back() != '/' ? folder + '/' : folder;
}

// The folder and its missing parents; only the last one is made private, the others take the default.
bool spoolMakeFolder(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string parent = folder.substr(0, slash);
        const bool last = slash + 1 == folder.size();
        if (::mkdir(parent.c_str(), last ? kSpoolFolderMode : 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat status {};
    // A folder that existed already is made private as well.
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           ((status.st_mode & 0777) == kSpoolFolderMode || ::chmod(folder.c_str(), kSpoolFolderMode) == 0);
}

bool spoolWriteAll(int descriptor, const std::uint8_t* bytes, std::uint64_t length) {
    while (length != 0) {
        const ssize_t written = ::write(descriptor, bytes, static_cast<std::size_t>(length));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<std::uint64_t>(written);
    }
    return true;
}

} // namespace

DropboxDownloadSpool::DropboxDownloadSpool(DropboxDownloadSpool&& other) noexcept {
    *this = std::move(other);
}

DropboxDownloadSpool& DropboxDownloadSpool::operator=(DropboxDownloadSpool&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::exchange(other.path_, std::string());
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = std::exchange(other.size_, 0);
        failed_ = std::exchange(other.failed_, false);
        finished_ = std::exchange(other.finished_, false);
        hasher_ = std::move(other.hasher_);
        std::memcpy(contentHash_, other.contentHash_, sizeof contentHash_);
        other.contentHash_[0] = 0;
    }
    return *this;
}

void DropboxDownloadSpool::clearFolder(const std::string& folder) {
    const std::string base = spoolFolderWithSlash(folder);
    DIR* listing = ::opendir(base.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strncmp(entry->d_name, kSpoolFilePrefix, sizeof kSpoolFilePrefix - 1) == 0) {
            ::unlink((base + entry->d_name).c_str());
        }
    }
    ::closedir(listing);
}

bool DropboxDownloadSpool::create(const std::string& folder) {
    discard();
    const std::string base = spoolFolderWithSlash(folder);
    if (base.empty() || !spoolMakeFolder(base)) {
        return false;
    }
    std::string path = base + kSpoolFileTemplate;
    // mkstemp makes the file 0600.
    const int descriptor = ::mkostemp(path.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    path_ = std::move(path);
    descriptor_ = descriptor;
    return true;
}

bool DropboxDownloadSpool::append(const void* bytes, std::uint64_t length) {
    failed_ = failed_ || descriptor_ < 0 || finished_ ||
              !spoolWriteAll(descriptor_, static_cast<const std::uint8_t*>(bytes), length) ||
              !hasher_.add(bytes, length);
    if (!failed_) {
        size_ += length;
    }
    return !failed_;
}

std::vector<std::uint8_t> DropboxDownloadSpool::readFront(std::uint64_t length) const {
    std::vector<std::uint8_t> bytes;
    const int descriptor = path_.empty() ? -1 : ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return bytes;
    }
    bytes.resize(static_cast<std::size_t>(std::min(length, size_)));
    const ssize_t read = ::pread(descriptor, bytes.data(), bytes.size(), 0);
    bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    ::close(descriptor);
    return bytes;
}

bool DropboxDownloadSpool::finish() {
    if (failed_ || descriptor_ < 0 || finished_) {
        return false;
    }
    const bool flushed = ::fsync(descriptor_) == 0;
    const bool closed = ::close(descriptor_) == 0;
    descriptor_ = -1;
    finished_ = flushed && closed && hasher_.finish(contentHash_, sizeof contentHash_);
    failed_ = !finished_;
    return finished_;
}

void DropboxDownloadSpool::release() {
    path_.clear();
    discard();
}

void DropboxDownloadSpool::discard() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
    size_ = 0;
    failed_ = false;
    finished_ = false;
    contentHash_[0] = 0;
    hasher_ = DropboxContentHasher();
}
