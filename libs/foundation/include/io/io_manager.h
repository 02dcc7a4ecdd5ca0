#pragma once

#include "utils/memory.h"
#include "utils/string.h"

#include <cstdint>
#include <cstdio>

// The file-system service: the program's folders, paths in them, copying, moving and deleting files and
// folders, folder listings, free space, opening and memory-mapping files, path normalisation and folder
// watching. All paths are UTF-8 unless the name ends in W (UTF-16). Operations run on the calling thread
// and report failure by false, -1, null or an empty record; only the callbacks of folder watches run on
// the manager's watcher thread.
//
// Threads: any thread, by design, so it has no owner thread to assert: the location folders are fixed
// while the manager is made, and the folder watches keep their own lock ("IOFileSystemWatcher: watches").

namespace io {

// Location kinds. Other values are not locations.
enum Location : std::int32_t {
    kLocationApplicationData = 0,
    kLocationDocuments = 1,
    kLocationPictures = 2,
    kLocationVideos = 3,
    kLocationResources = 4,
    kLocationLocalApplicationData = 5,
};
inline constexpr std::int32_t kLocationCount = 6;

// Results of IOManager::createDirectory.
enum IOResult : std::int32_t {
    IOR_Success = 0,
    IOR_Failed = 1,
    IOR_AlreadyExisting = 2,
};

// Flags of openFile and mapFile.
inline constexpr std::uint32_t kIOFlagRead = 1u << 0;
inline constexpr std::uint32_t kIOFlagWrite = 1u << 1;

// Access bits of mapFileAtPath and mapOpenFile: what this process does and the sharing it grants others.
inline constexpr std::uint32_t kMapAccessRead = 1;
inline constexpr std::uint32_t kMapAccessWrite = 2;
inline constexpr std::uint32_t kMapShareRead = 4;
inline constexpr std::uint32_t kMapShareWrite = 8;

// A file opened by openFile with its size at opening. An empty record has no file.
struct OpenFile {
    std::FILE* file = nullptr;
    std::uint64_t size = 0;
};

// The platform side of a mapping: the file descriptor, the view as mapped (from the page boundary at or
// below the asked offset) and the data pointer at the asked offset.
struct MappingRecord {
    int fileDescriptor = -1;
    void* viewBase = nullptr;
    std::uint8_t* data = nullptr;
    std::uint64_t viewLength = 0;
};

// What mapFile returns; all empty when the mapping failed.
struct MappedFile {
    std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
    MappingRecord mapping;
};

struct DirectoryEntryInfo {
    bool isDirectory = false;
    std::uint64_t size = 0;
};

// Kinds of folder changes. Renames (either side) report kIOChangeModified.
enum IOChangeKind : std::int32_t {
    kIOChangeModified = 1,
    kIOChangeAdded = 2,
    kIOChangeRemoved = 3,
};

struct IOChangeEvent {
    std::int32_t kind = kIOChangeModified;
    // The watched folder joined with the changed file's path below it; valid during the callback only.
    const char* path = nullptr;
};

// One watched folder, from watchPath to unwatchPath.
struct IOWatch;

using IOWatchCallback = void (*)(IOWatch* watch, void* context, const IOChangeEvent& event);

// `owner` is kept with the watch and never read; `context` is passed to the callback.
struct IOWatchListener {
    void* owner = nullptr;
    void* context = nullptr;
    IOWatchCallback callback = nullptr;
};

// A folder listing in the order the file system returns it, "." and ".." included.
class IOPathEnumerator {
public:
    virtual ~IOPathEnumerator() = default;
    // The first call reports whether the folder could be opened (the first entry is then current); later
    // calls step on. At the end the name becomes empty and the result is false.
    virtual bool next() = 0;
    virtual const char* name() const = 0;
    // The text after the last '.' of the current name equals `extension` exactly; false without '.'.
    virtual bool hasExtension(const char* extension) const = 0;
    virtual bool getInfo(DirectoryEntryInfo* info) const = 0;
};

class IOManager {
public:
    virtual ~IOManager() = default;

    // The location's folder, or null for a kind that is not a location.
    virtual const char16_t* getLocationPathW(std::int32_t kind) const = 0;
    virtual const char* getLocationPath(std::int32_t kind) const = 0;
    // The location's folder, '/' and the relative path; false for a kind that is not a location.
    virtual bool pathInLocationW(std::int32_t kind, const char16_t* relativePath,
                                 utils::WString& out) const = 0;
    virtual bool pathInLocation(std::int32_t kind, const char* relativePath, utils::String& out) const = 0;

    // Created on the manager's heap; give it back with destroyPathEnumerator.
    virtual IOPathEnumerator* createPathEnumerator(const char* folderPath) = 0;
    virtual void destroyPathEnumerator(IOPathEnumerator* enumerator) = 0;

    virtual bool deleteFileAtPath(const char* path) = 0;
    // Replaces an existing target.
    virtual bool copyFileAtPath(const char* from, const char* to) = 0;
    // Replaces an existing target, copies across file systems and reaches the disk before it returns.
    virtual bool moveFileAtPath(const char* from, const char* to) = 0;

    // Creates the folder with all missing parents: IOR_Success, IOR_AlreadyExisting or IOR_Failed.
    virtual std::int32_t createDirectory(const char* path) = 0;
    // As createDirectory, and the folder (also one that exists) is then open to its owner only: the files
    // saved into it (AtomicFileRWStream, AtomicFileBatch) are private as well. IOR_Failed also when the
    // folder belongs to somebody else. Without private folders this is createDirectory.
    virtual std::int32_t createPrivateDirectory(const char* path) { return createDirectory(path); }
    virtual bool isDirectory(const char* path) = 0;
    // Removes an empty folder.
    virtual bool removeDirectory(const char* path) = 0;
    // Deletes a folder with everything in it; symbolic links are removed, never followed.
    virtual bool deleteDirectory(const char* path) = 0;
    // Copies a folder tree to a new folder; false when the target already is a folder.
    virtual bool copyDirectory(const char* from, const char* to) = 0;
    // Moves a folder to `to`, which must end in the same name; an existing target folder is replaced
    // only once the move has succeeded.
    virtual bool moveDirectory(const char* from, const char* to) = 0;
    // Bytes available to this user on the folder's file system; -1 when the path is no folder or the
    // query fails.
    virtual std::int64_t freeDiskSpace(const char* path) = 0;

    // Flags kIOFlagRead ("rb"), kIOFlagWrite ("wb"), both ("rb+"); no flag opens nothing.
    virtual OpenFile openFile(const char* path, std::uint32_t flags);
    virtual OpenFile openFileInLocation(std::int32_t kind, const char* relativePath, std::uint32_t flags);
    virtual void closeFile(OpenFile* file);
    // Maps `length` bytes from `offset` (length 0: the rest of the file); flags kIOFlagRead / kIOFlagWrite.
    virtual MappedFile mapFile(const char* path, std::uint32_t flags, std::uint64_t offset,
                               std::uint64_t length);
    virtual MappedFile mapFileInLocation(std::int32_t kind, const char* relativePath, std::uint32_t flags,
                                         std::uint64_t offset, std::uint64_t length);
    virtual void unmapFile(MappedFile* mapped);

    // Watches the folder and all folders below it; the listener's callback runs on the watcher thread.
    // Null when the folder cannot be watched.
    virtual IOWatch* watchPath(const char* folderPath, const IOWatchListener& listener);
    // After it returns no callback of the watch runs any more. Null is ignored.
    virtual void unwatchPath(IOWatch* watch);

    // Makes the path absolute and resolves "." and ".." (without touching the disk).
    virtual void normalizePathW(const char16_t* path, utils::WString& out);
    virtual void normalizePath(const char* path, utils::String& out);
};

// Reads up to min(size, file->size) bytes; 0 for an empty record.
std::uint64_t readOpenedFile(const OpenFile& file, void* buffer, std::uint64_t size);

// Memory mapping with kMapAccess / kMapShare bits. Each returns 0 on success and 1 on failure (the record
// then holds nothing). A range that does not lie inside the file fails. mapOpenFile keeps its own
// descriptor, so the caller's stays the caller's.
int mapFileAtPath(MappingRecord* record, const char* path, std::uint64_t offset, std::uint64_t length,
                  std::uint32_t access);
int mapOpenFile(MappingRecord* record, int fileDescriptor, std::uint64_t offset, std::uint64_t length,
                std::uint32_t access);
void closeMapping(MappingRecord* record);

} // namespace io
