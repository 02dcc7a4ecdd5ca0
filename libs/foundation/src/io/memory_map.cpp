#include "io/io_manager.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace io {

namespace {

std::uint64_t allocationGranularity() {
    static const std::uint64_t granularity = [] {
        const long pageSize = sysconf(_SC_PAGESIZE);
        return static_cast<std::uint64_t>(pageSize > 0 ? pageSize : 4096);
    }();
    return granularity;
}

// Maps with a descriptor the record owns; closes it on failure.
int mapOwnedDescriptor(MappingRecord* record, int fd, std::uint64_t offset, std::uint64_t length,
                       std::uint32_t access) {
    *record = MappingRecord{};
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return 1;
    }
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    // A view past the end of the file would fault on first touch instead of failing here.
    if (offset > fileSize || (length == 0 && offset == fileSize) ||
        (length != 0 && length > fileSize - offset)) {
        ::close(fd);
        return 1;
    }
    if (length == 0) {
        length = fileSize - offset;
    }

    const std::uint64_t base = offset - offset % allocationGranularity();
    const std::uint64_t remainder = offset - base;
    const int protection = ((access & kMapAccessRead) != 0 ? PROT_READ : 0) |
                           ((access & kMapAccessWrite) != 0 ? PROT_READ | PROT_WRITE : 0);
    void* view = mmap(nullptr, length + remainder, protection, MAP_SHARED, fd, static_cast<off_t>(base));
    if (view == MAP_FAILED) {
        ::close(fd);
        return 1;
    }
    record->fileDescriptor = fd;
    record->viewBase = view;
    record->data = static_cast<std::uint8_t*>(view) + remainder;
    record->viewLength = length + remainder;
    return 0;
}

} // namespace

int mapFileAtPath(MappingRecord* record, const char* path, std::uint64_t offset, std::uint64_t length,
                  std::uint32_t access) {
    *record = MappingRecord{};
    if (path == nullptr || (access & (kMapAccessRead | kMapAccessWrite)) == 0) {
        return 1;
    }
    // A writable shared view needs a descriptor open for reading and writing.
    const int openFlags = ((access & kMapAccessWrite) != 0 ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    const int fd = open(path, openFlags);
    if (fd < 0) {
        return 1;
    }
    return mapOwnedDescriptor(record, fd, offset, length, access);
}

int mapOpenFile(MappingRecord* record, int fileDescriptor, std::uint64_t offset, std::uint64_t length,
                std::uint32_t access) {
    *record = MappingRecord{};
    if (fileDescriptor < 0 || (access & (kMapAccessRead | kMapAccessWrite)) == 0) {
        return 1;
    }
    const int fd = fcntl(fileDescriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return 1;
    }
    return mapOwnedDescriptor(record, fd, offset, length, access);
}

void closeMapping(MappingRecord* record) {
    if (record == nullptr) {
        return;
    }
    if (record->viewBase != nullptr) {
        munmap(record->viewBase, record->viewLength);
    }
    if (record->fileDescriptor >= 0) {
        ::close(record->fileDescriptor);
    }
    *record = MappingRecord{};
}

} // namespace io
