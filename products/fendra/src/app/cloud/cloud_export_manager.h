#pragma once

#include "fendra_fwd.h"
#include "io/io_fwd.h"
#include "sys/sys_fwd.h"
#include "sys/uuid.h"
#include "utils/utils_fwd.h"

#include <cstdint>
#include <string>

// Uploads one local folder of exported files into a folder below "/VarnethKelvara/Export" of the user's
// Dropbox, file by file, recording every file's state in "export.sync" beside the exported folder so that
// an interrupted upload can be found and resumed after a restart. Main thread only.

inline constexpr char kCloudExportRoot[] = "/VarnethKelvara/Export";

struct CloudExportBatchJob {
    // Both folders end with '/'.
    std::string localFolder;
    std::string dropboxFolder;
    std::u16string tabSeparatedFileName;
    std::u16string htmlFileName;
    sys::uuid_t exportUUID{};
    // Bit 0: the HTML report was chosen; bit 1: the tab-separated report.
    std::uint8_t reportChoice = 0;
    // The caller's tag; progress events are recognised by it.
    std::uint64_t ownerTag = 0;
    std::int32_t pendingCount = 0;
    std::int32_t uploadedCount = 0;
};

enum CloudExportEventKind : std::int32_t {
    // payload: the CloudExportBatchJob with its counts updated, after each finished upload.
    CEE_FileUploaded = 0,
    // payload: a CloudErrorEntry, after each failed upload.
    CEE_UploadFailed = 1,
};

struct CloudExportEvent {
    std::int32_t kind = 0;
    const void* payload = nullptr;
};

using CloudExportListener = void (*)(void* userData, const CloudExportEvent* event);

class CloudExportManager {
public:
    virtual ~CloudExportManager() = default;
    // A new upload of batch.localFolder; false when no batch may start (one runs already, the folder holds
    // more files than one export can, or its "export.sync" cannot be written).
    virtual bool startExport(const CloudExportBatchJob& batch) = 0;
    // Requests again every file whose upload was requested but never confirmed.
    virtual bool resumeExport(const CloudExportBatchJob& batch) = 0;
    virtual void cancelExportUploads() = 0;
    // Cancels the uploads, deletes the Dropbox folder and the local "export.sync", forgets the batch.
    virtual void deleteExport(const CloudExportBatchJob& batch) = 0;
    // Reads folder + "export.sync" (folder ends with '/') into `out`; exportUUID and ownerTag stay as the
    // caller set them. False when there is none, it is of another version (then it is removed) or its
    // folder names are not plain names.
    virtual bool findUnfinishedExport(const sys::uuid_t& projectUUID, const std::string& folder,
                                      CloudExportBatchJob& out) = 0;
    // False when 16 listeners exist.
    virtual bool addListener(CloudExportListener callback, void* userData) = 0;
    // Null callback: every listener of the user data.
    virtual void removeListener(CloudExportListener callback, void* userData) = 0;
};

// Registers itself as a listener of the Dropbox manager; results are applied on `taskQueue`'s thread (the
// main task queue when null). Null without a Dropbox manager, an IO manager or a queue.
CloudExportManager* createDropboxExportManager(utils::IHeap* heap, DropboxManager* dropboxManager,
                                               io::IOManager* ioManager, sys::TaskQueueManaged* taskQueue);
void destroyDropboxExportManager(CloudExportManager* manager);
