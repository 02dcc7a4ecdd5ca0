#include "path_enumerator_linux.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

namespace io {

IOPathEnumeratorLinux::IOPathEnumeratorLinux(utils::IHeap* heap, const char* folderPath)
    : HeapObject(heap), name_(heap) {
    if (folderPath != nullptr && folderPath[0] != 0) {
        directory_ = opendir(folderPath);
    }
    firstLoaded_ = readEntry();
}

IOPathEnumeratorLinux::~IOPathEnumeratorLinux() {
    if (directory_ != nullptr) {
        closedir(directory_);
    }
}

bool IOPathEnumeratorLinux::readEntry() {
    const dirent* entry = directory_ != nullptr ? readdir(directory_) : nullptr;
    if (entry == nullptr) {
        name_.clear();
        return false;
    }
    name_.assign(entry->d_name);
    return true;
}

bool IOPathEnumeratorLinux::next() {
    if (firstCall_) {
        firstCall_ = false;
        return firstLoaded_;
    }
    return readEntry();
}

bool IOPathEnumeratorLinux::hasExtension(const char* extension) const {
    const char* dot = std::strrchr(name_.c_str(), '.');
    return dot != nullptr && extension != nullptr && std::strcmp(dot + 1, extension) == 0;
}

bool IOPathEnumeratorLinux::getInfo(DirectoryEntryInfo* info) const {
    *info = DirectoryEntryInfo{};
    struct stat status {};
    if (directory_ != nullptr && !name_.empty() &&
        fstatat(dirfd(directory_), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        info->isDirectory = S_ISDIR(status.st_mode);
        info->size = static_cast<std::uint64_t>(status.st_size);
    }
    return true;
}

} // namespace io
