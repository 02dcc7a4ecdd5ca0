#pragma once

#include "io/io_fwd.h"
#include "io/path.h"
#include "io/stream.h"

#include <cstdint>
#include <cstdio>

namespace io {

// Saves a file so that a failed save leaves the previous file in place. Opened for writing, it writes to a
// uniquely named temporary file in the target's folder (".<name>.~tmp" and eight random letters or digits,
// locked while it is open); close() flushes it to the disk and moves it over the target only when every
// write went through. Temporaries of the same target that nobody holds any more (a save interrupted by a
// crash) are deleted when the next save opens. Opened with a mode containing 'r', it reads (and writes)
// the target directly. Several streams, also of several processes, may write into the same folder and to
// the same target at the same time.
//
// One thread at a time; destruction without close() discards the temporary file and leaves the target.
class AtomicFileRWStream : public IReadWriteStream {
public:
    // Who may read the saved file: as the file it replaces was (or the default for a new one, narrowed in a
    // private folder), or its owner alone whatever the folder and the old file allowed.
    enum class Access { kAsBefore, kOwnerOnly };

    // `mode` is a C library open mode such as "wb".
    AtomicFileRWStream(IOManager* ioManager, const char* utf8Path, const char* mode);
    AtomicFileRWStream(IOManager* ioManager, const char* utf8Path, const char* mode, Access access);
    AtomicFileRWStream(IOManager* ioManager, const char16_t* utf16Path, const char* mode);
    ~AtomicFileRWStream() override;

    AtomicFileRWStream(const AtomicFileRWStream&) = delete;
    AtomicFileRWStream& operator=(const AtomicFileRWStream&) = delete;

    bool init(const char* utf8Path, const char* mode);
    bool isOpen() const { return usesTemporary_ != 0 ? temporaryFile_ != nullptr : readFile_ != nullptr; }

    std::uint64_t read(void* buffer, std::uint64_t size) override;
    // Returns 0 when the temporary file is not open. A short write fails the whole save.
    std::uint64_t write(const void* data, std::uint64_t size) override;
    bool seek(std::int64_t offset, std::int32_t origin) override;
    std::uint64_t tell() override;
    bool eof() override;

    // Replaces the target with what was written. True only when every write was complete, something
    // was written and the file reached its place; otherwise the target is left as it was. A read stream
    // closes with true.
    bool close();

    const Path& temporaryPath() const { return temporaryPath_; }
    const Path& targetPath() const { return targetPath_; }

private:
    std::FILE* activeFile() const { return usesTemporary_ != 0 ? temporaryFile_ : readFile_; }
    bool openTemporary(const char* mode);
    void discardTemporary();

    std::FILE* readFile_ = nullptr;
    std::FILE* temporaryFile_ = nullptr;
    std::uint8_t lastWriteComplete_ = 0;
    std::uint8_t usesTemporary_ = 0;
    // Set by the first short write: the file on disk would miss bytes in the middle.
    std::uint8_t writeFailed_ = 0;
    Access access_ = Access::kAsBefore;
    Path temporaryPath_;
    Path targetPath_;
    IOManager* ioManager_;
};

} // namespace io
