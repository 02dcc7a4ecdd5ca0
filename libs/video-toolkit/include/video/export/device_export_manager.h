#pragma once
// The one place through which the program exports video. Two kinds of export share one set of handles:
// device-driven exports (the camera, or the recorder that records it, copies a recorded range to one of its
// export accounts by itself; started with CONF_BACKUP, followed through CONF_BACKUP_STATUS, stopped with
// CONF_BACKUP_STOP) and local exports (the owned local export manager writes MP4 files on this computer).
// Local exports are grouped into batches that share one export folder with a player page.
//
// Handles: bits 0-7 the kind (1 device-driven, 2 local), bits 8-31 a process-wide sequence number.
//
// Threads: every operation except notifyExportStatus and createHandle runs on the main thread (the thread
// of the task queue given at creation). Answers and messages of the cameras arrive on the protocol
// library's threads; listeners are always called on the main thread. Locks: "DeviceExportMgr: event
// notify" is always taken before any "DeviceDrivenExport: jobs", and no lock is held while callbacks are
// unregistered from a protocol client.
#include "sys/sys_fwd.h"
#include "utils/memory.h"
#include "utils/string.h"
#include "video/export/local_export_manager.h"
#include "video/session/export_account.h"

#include <cstdint>

namespace video {

inline constexpr uint32_t kExportKindDevice = 1;
inline constexpr uint32_t kExportKindLocal = 2;
// Live exports that may run at once.
inline constexpr uint32_t kMaxLiveExports = 8;

struct LiveExportResult {
    enum : uint32_t { Started = 0, Refused = 1, TooManyLive = 2 };
    uint32_t result = Refused;
    ExportHandle handle = kInvalidExportHandle;
};

struct DeviceExportManagerConfig {
    utils::IHeap* heap = nullptr;
    sys::TaskQueueManaged* taskQueue = nullptr;
    io::IOManager* ioManager = nullptr;
    DeviceManager* deviceManager = nullptr;
    sys::AppState* appState = nullptr;
    // The folder that holds "export/templates" and "export/html5PlayerTemplate.html"; null: the program's
    // resource folder.
    const char* resourceFolder = nullptr;
    // Passed to the local export manager (tests only).
    LocalExportWriterLimits writerLimits;
    // Where a batch folder's time stamp comes from, in seconds since 1970: std::time unless a test gives a
    // clock of its own.
    int64_t (*folderClock)() = nullptr;
};

class DeviceExportManager : public utils::HeapObject {
public:
    ~DeviceExportManager() override = default;

    // A device-driven export of [min(t1, t2), max(t1, t2)] to the account; 0 when the device has no entry.
    virtual ExportHandle startDeviceExport(Device* device, uint32_t t1, uint32_t t2,
                                           const ExportAccount& account, uint64_t unused) = 0;
    // A local export of the range into the batch's folder; 0 for an unknown or all-zero key.
    virtual ExportHandle addBatchExport(Device* device, uint32_t t1, uint32_t t2,
                                        const uint8_t batchKey[kExportBatchKeySize]) = 0;
    virtual LiveExportResult startLiveExport(Device* device, const char* folder,
                                             const uint8_t batchKey[kExportBatchKeySize]) = 0;
    virtual ExportHandle getLiveExportHandle(Device* device) = 0;
    // Kind 1: stops the device's job, 0. Kind 2: the local manager's answer (1 removed, 0 unknown). Other
    // kinds: kind - 1.
    virtual uint32_t removeExport(ExportHandle handle) = 0;
    virtual bool finishExport(ExportHandle handle) = 0;
    virtual bool pauseExport(ExportHandle handle) = 0;
    virtual bool resumeExport(ExportHandle handle) = 0;
    virtual uint32_t getExportState(ExportHandle handle) = 0;
    virtual void pauseAllExports() = 0;
    // Drops every export and batch. Export folders in which a video was finished stay.
    virtual void reset() = 0;
    // A 17th listener is refused. Listeners run on the main thread.
    virtual bool addListener(ExportListener callback, void* userData) = 0;
    virtual void removeListener(ExportListener callback, void* userData) = 0;
    // Any thread: schedules one report of the device-driven jobs to the listeners.
    virtual void notifyExportStatus() = 0;
    virtual bool save(io::Archiver& archiver) = 0;
    virtual bool load(io::Unarchiver& unarchiver) = 0;
    virtual void pollDeviceExportStatus() = 0;
    virtual uint32_t getExportCount() = 0;
    virtual uint32_t getActiveLiveExportCount() = 0;
    // Any thread.
    virtual ExportHandle createHandle(uint32_t kind) = 0;
    // 0 created, 4 failed.
    virtual uint32_t createBatch(const uint8_t batchKey[kExportBatchKeySize], const char* baseFolder) = 0;
    virtual void completeBatch(const uint8_t batchKey[kExportBatchKeySize]) = 0;
    // 0 built (`path` is the new export folder's "videos" folder), 4 failed.
    virtual uint32_t buildExportFolder(const char* baseFolder, utils::String& path) = 0;
    virtual bool isBusy() = 0;

protected:
    using utils::HeapObject::HeapObject;
};

DeviceExportManager* createDeviceExportManager(const DeviceExportManagerConfig& config);

} // namespace video
