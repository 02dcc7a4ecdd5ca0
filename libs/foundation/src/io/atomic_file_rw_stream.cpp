#include "io/atomic_file_rw_stream.h"

#include "io/file.h"
#include "io/io_manager.h"
#include "sys/private_file.h"
#include "utils/assert.h"
#include "utils/profiler.h"
#include "utils/string.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace io {

namespace {

constexpr int kAtomicFileMaxPathBytes = 4096;
constexpr mode_t kAtomicFileOwnerOnlyMode = 0600;

// A temporary that its owner alone may read and write.
int ownerOnlyTemporary(const std::string& target, std::string& temporary) {
    const int fd = sys::detail::createTemporaryBeside(target, kAtomicFileOwnerOnlyMode, temporary);
    if (fd >= 0 && ::fchmod(fd, kAtomicFileOwnerOnlyMode) != 0) {
        ::unlink(temporary.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

AtomicFileRWStream::AtomicFileRWStream(IOManager* ioManager, const char* utf8Path, const char* mode)
    : ioManager_(ioManager) {
    KV_CHECK(ioManager != nullptr);
    init(utf8Path, mode);
}

AtomicFileRWStream::AtomicFileRWStream(IOManager* ioManager, const char* utf8Path, const char* mode,
                                       Access access)
    : access_(access), ioManager_(ioManager) {
    KV_CHECK(ioManager != nullptr);
    init(utf8Path, mode);
}

AtomicFileRWStream::AtomicFileRWStream(IOManager* ioManager, const char16_t* utf16Path, const char* mode)
    : ioManager_(ioManager) {
    KV_CHECK(ioManager != nullptr);
    char path[kAtomicFileMaxPathBytes];
    // An unconvertible path gives the empty text, which opens nothing.
    utils::utf16ToUtf8(utf16Path, path, kAtomicFileMaxPathBytes);
    init(path, mode);
}

AtomicFileRWStream::~AtomicFileRWStream() {
    if (readFile_ != nullptr) {
        std::fclose(readFile_);
    }
    discardTemporary();
}

bool AtomicFileRWStream::init(const char* utf8Path, const char* mode) {
    KV_PROFILE_ZONE("io::AtomicFileRWStream::init");
    if (utf8Path == nullptr || utf8Path[0] == 0 || mode == nullptr) {
        return false;
    }
    targetPath_.set(utf8Path, Path::kFile);
    if (std::strchr(mode, 'r') != nullptr) {
        usesTemporary_ = 0;
        readFile_ = fileOpen(utf8Path, mode);
        return readFile_ != nullptr;
    }
    usesTemporary_ = 1;
    return openTemporary(mode);
}

bool AtomicFileRWStream::openTemporary(const char* mode) {
    const std::string target = targetPath_.c_str();

    // Saves of this file that never reached their rename left their temporaries behind; ours is locked
    // for as long as it is open, so that the next save can tell it from those.
    sys::detail::removeStaleTemporaries(target);
    std::string temporary;
    // The replacement keeps the permissions of the file it replaces (a private file stays private); in a
    // private folder it is private too. A file for its owner alone is made so whatever was there before.
    const int fd = access_ == Access::kOwnerOnly ? ownerOnlyTemporary(target, temporary)
                                                 : sys::detail::createReplacementBeside(target, temporary);
    if (fd < 0) {
        return false;
    }
    temporaryFile_ = fdopen(fd, mode);
    if (temporaryFile_ == nullptr) {
        unlink(temporary.c_str());
        ::close(fd);
        return false;
    }
    temporaryPath_.set(temporary.c_str(), Path::kFile);
    return true;
}

void AtomicFileRWStream::discardTemporary() {
    if (temporaryFile_ != nullptr) {
        std::fclose(temporaryFile_);
        temporaryFile_ = nullptr;
    }
    if (!temporaryPath_.isEmpty()) {
        ioManager_->deleteFileAtPath(temporaryPath_.c_str());
        temporaryPath_.set("", Path::kFile);
    }
}

std::uint64_t AtomicFileRWStream::read(void* buffer, std::uint64_t size) {
    KV_PROFILE_ZONE("io::AtomicFileRWStream::read");
    std::FILE* file = activeFile();
    if (file == nullptr || size == 0) {
        return 0;
    }
    return std::fread(buffer, 1, size, file);
}

std::uint64_t AtomicFileRWStream::write(const void* data, std::uint64_t size) {
    KV_PROFILE_ZONE("io::AtomicFileRWStream::write");
    if (temporaryFile_ == nullptr) {
        lastWriteComplete_ = 0;
        return 0;
    }
    const std::uint64_t written = size != 0 ? std::fwrite(data, 1, size, temporaryFile_) : 0;
    lastWriteComplete_ = written == size ? 1 : 0;
    if (written != size) {
        writeFailed_ = 1;
    }
    return written;
}

bool AtomicFileRWStream::seek(std::int64_t offset, std::int32_t origin) {
    std::FILE* file = activeFile();
    return file != nullptr && fileSeek(file, offset, origin) == 0;
}

std::uint64_t AtomicFileRWStream::tell() {
    std::FILE* file = activeFile();
    return file != nullptr ? static_cast<std::uint64_t>(fileTell(file)) : static_cast<std::uint64_t>(-1);
}

bool AtomicFileRWStream::eof() {
    std::FILE* file = activeFile();
    return file == nullptr || std::feof(file) != 0;
}

bool AtomicFileRWStream::close() {
    KV_PROFILE_ZONE("io::AtomicFileRWStream::close");
    if (readFile_ != nullptr) {
        std::fclose(readFile_);
        readFile_ = nullptr;
    }
    if (usesTemporary_ == 0) {
        return true;
    }
    if (temporaryFile_ == nullptr) {
        // Nothing was saved: the temporary file never opened or the stream was closed before.
        discardTemporary();
        return false;
    }

    bool saved = lastWriteComplete_ != 0 && writeFailed_ == 0;
    // The data must be on the disk before the rename makes it the target, or a crash could leave an empty
    // target behind. The file stays open (and locked) until it has its place.
    if (saved) {
        saved = std::fflush(temporaryFile_) == 0 && fsync(fileno(temporaryFile_)) == 0;
    }
    if (saved) {
        saved = ioManager_->moveFileAtPath(temporaryPath_.c_str(), targetPath_.c_str());
    }
    std::fclose(temporaryFile_);
    temporaryFile_ = nullptr;
    if (saved) {
        temporaryPath_.set("", Path::kFile);
    } else {
        discardTemporary();
    }
    return saved;
}

} // namespace io
