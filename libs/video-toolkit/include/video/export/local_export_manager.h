#pragma once
// The local export manager: records camera video into MP4 files on the local disk. Live exports record from
// their start until they are finished; replay exports record a time range of the camera's recording. All
// live exports run at once, replay exports one at a time, oldest first.
//
// Threads: every operation, every listener call and the creation and destruction of export sessions run on
// the thread of the task queue given at creation (the main thread). Sessions report from the protocol
// library's threads through tasks posted to that queue; destroying the manager cancels them.
#include "io/io_fwd.h"
#include "sys/sys_fwd.h"
#include "utils/memory.h"
#include "video/export/local_export_records.h"
#include "video/export/mp4_writer.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace video {

using ExportListener = void (*)(void* userData, const ExportEvent& event);
using ExportHandleGenerator = ExportHandle (*)(void* userData);

// Test hooks: what the writer of each session is configured with (the defaults are the export's own).
struct LocalExportWriterLimits {
    uint64_t splitSize = 0;
    uint64_t reserve = 0;
    MP4FileFlush flush = nullptr; // null: fdatasync
};

struct LocalExportManagerConfig {
    utils::IHeap* heap = nullptr;
    sys::TaskQueueManaged* taskQueue = nullptr;
    io::IOManager* ioManager = nullptr;
    DeviceManager* deviceManager = nullptr;
    ExportHandleGenerator handleGenerator = nullptr;
    void* handleGeneratorUser = nullptr;
    // Zero values keep the export's split size and free-space reserve.
    LocalExportWriterLimits writerLimits;
    // Milliseconds an export's stream may take to connect and to answer a request, and may stay without
    // pictures before it counts as lost; 0 keeps 10 s.
    uint32_t requestTimeout = 0;
    uint32_t videoTimeout = 0;
};

class LocalExportManager : public utils::HeapObject {
public:
    ~LocalExportManager() override = default;

    // An entry with the same user data is replaced.
    virtual bool addListener(ExportListener callback, void* userData) = 0;
    // A null callback removes every entry of the user data.
    virtual void removeListener(ExportListener callback, void* userData) = 0;
    // False only for handle 0.
    virtual bool startExport(ExportHandle handle, const LocalExportDescriptor& descriptor) = 0;
    virtual bool pauseExport(ExportHandle handle) = 0;
    virtual bool resumeExport(ExportHandle handle) = 0;
    virtual bool removeExport(ExportHandle handle) = 0;
    virtual bool finishExport(ExportHandle handle) = 0;
    // ES_None (0) for an unknown handle.
    virtual uint32_t getExportState(ExportHandle handle) = 0;
    virtual void pauseAllExports() = 0;
    virtual void resumeAllExports() = 0;
    // Stops and forgets every export without telling the listeners.
    virtual void removeAllExports() = 0;
    // The first live export of the device (waiting ones first), or 0.
    virtual ExportHandle findLiveExport(const Device* device) = 0;
    // Saves the exports that wait (not those running).
    virtual bool save(io::Archiver& archiver) = 0;
    virtual bool load(io::Unarchiver& unarchiver) = 0;
    virtual uint32_t getExportCount() = 0;
    virtual uint32_t getActiveLiveExportCount() = 0;

protected:
    using utils::HeapObject::HeapObject;
};

// Null when the heap has no memory.
LocalExportManager* createLocalExportManager(const LocalExportManagerConfig& config);

// The base name of an export's files: the device's name with the characters that file systems or players
// refuse replaced by '-', then "_" and the time text ("live_<start>" or "<start>_<end>", each
// YYYY-MM-DDThh-mm-ss). Never empty, never "." or "..", at most `capacity - 1` bytes, always terminated.
void buildExportFileBaseName(const char16_t* deviceName, bool live, uint32_t startTime, uint32_t endTime,
                             char* out, uint32_t capacity);

} // namespace video
