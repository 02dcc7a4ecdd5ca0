#pragma once

#include "io/io_manager.h"
#include "utils/memory.h"
#include "utils/string.h"

namespace io {

class FileSystemWatcher;

// Folders used instead of the user's defaults (tests, portable set-ups); null keeps the default.
struct IOManagerOverrides {
    const char* applicationDataPath = nullptr;
    const char* localApplicationDataPath = nullptr;
    const char* resourcesPath = nullptr; // null: the folder "data" beside the program's folder
};

// The IO manager on Linux. The locations follow the XDG base and user directories:
//   application data        $XDG_CONFIG_HOME/<folder>        (~/.config/<folder>)
//   local application data  $XDG_DATA_HOME/<folder>          (~/.local/share/<folder>)
//   documents               XDG_DOCUMENTS_DIR/Varneth/<Name> (~/Documents/Varneth/<Name>)
//   videos, pictures        XDG_VIDEOS_DIR/<Display name>, XDG_PICTURES_DIR/<Display name>
//   resources               the folder "data" beside the program's folder
// where <folder> is the product folder name in lower case. The folders are created at construction
// (silently: a failure leaves the path set and the folder missing); a folder whose base the system does
// not report (no home folder) stays empty and its location unusable.
//
// Created once at start-up; its operations may be called from any thread.
class IOManagerLinux final : public IOManager {
public:
    IOManagerLinux(utils::IHeap* heap, const char* productFolderName, const char* productDisplayName,
                   const IOManagerOverrides* overrides = nullptr);
    ~IOManagerLinux() override;

    IOManagerLinux(const IOManagerLinux&) = delete;
    IOManagerLinux& operator=(const IOManagerLinux&) = delete;

    utils::IHeap* heap() const { return heap_; }

    const char16_t* getLocationPathW(std::int32_t kind) const override;
    const char* getLocationPath(std::int32_t kind) const override;
    bool pathInLocationW(std::int32_t kind, const char16_t* relativePath, utils::WString& out) const override;
    bool pathInLocation(std::int32_t kind, const char* relativePath, utils::String& out) const override;

    IOPathEnumerator* createPathEnumerator(const char* folderPath) override;
    void destroyPathEnumerator(IOPathEnumerator* enumerator) override;

    bool deleteFileAtPath(const char* path) override;
    bool copyFileAtPath(const char* from, const char* to) override;
    bool moveFileAtPath(const char* from, const char* to) override;

    std::int32_t createDirectory(const char* path) override;
    std::int32_t createPrivateDirectory(const char* path) override;
    bool isDirectory(const char* path) override;
    bool removeDirectory(const char* path) override;
    bool deleteDirectory(const char* path) override;
    bool copyDirectory(const char* from, const char* to) override;
    bool moveDirectory(const char* from, const char* to) override;
    std::int64_t freeDiskSpace(const char* path) override;

    IOWatch* watchPath(const char* folderPath, const IOWatchListener& listener) override;
    void unwatchPath(IOWatch* watch) override;

    void normalizePathW(const char16_t* path, utils::WString& out) override;
    void normalizePath(const char* path, utils::String& out) override;

private:
    void setLocation(std::int32_t kind, const char* path);

    utils::IHeap* heap_;
    utils::InlineString<255> locations_[kLocationCount];
    utils::InlineWString<255> locationsW_[kLocationCount];
    FileSystemWatcher* watcher_ = nullptr;
};

} // namespace io
