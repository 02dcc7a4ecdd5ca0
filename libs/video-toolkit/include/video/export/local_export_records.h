#pragma once
// The records both export managers share with their sessions and listeners: the export handle, what a local
// export is started with, the status record listeners see, the events sessions post and the events
// listeners get. Export times are 32-bit seconds since 2000-01-01 00:00 (90 kHz stamps divided by 90000),
// never converted between time zones.
#include "sys/uuid.h"
#include "video/video_fwd.h"

#include <cstdint>
#include <vector>

namespace video {

using ExportHandle = uint32_t;
inline constexpr ExportHandle kInvalidExportHandle = 0;
inline constexpr uint32_t kExportLiveTime = 0xFFFFFFFF;
// Exports started together share a batch key (all zero: no batch).
inline constexpr std::size_t kExportBatchKeySize = 16;

struct LocalExportDescriptor {
    // Both kExportLiveTime: a live export; otherwise the replay range, startTime <= endTime.
    uint32_t startTime = kExportLiveTime;
    uint32_t endTime = kExportLiveTime;
    Device* device = nullptr;
    // UTF-8 folder that receives the files.
    const char* folder = nullptr;
    // Replay position to continue from; 0 starts at startTime.
    uint32_t resumeTime = 0;
    // The last file already written; the next file gets this number plus 1 (wrapping, so 0xFFFFFFFF gives 0).
    uint32_t lastFileNumber = 0xFFFFFFFF;
    uint8_t batchKey[kExportBatchKeySize] = {};
};

enum EExportState : uint32_t {
    ES_None = 0,
    ES_Queued = 1,
    ES_Running = 2,
    ES_Paused = 3,
    ES_Finished = 4,
    ES_Cancelled = 5,
    ES_Failed = 6,
};

// Failure reasons of a local export.
enum ExportFailure : uint32_t {
    EF_RangeQuery = 1, // the recording's range could not be asked: the export is removed
    EF_Connection = 2, // the stream could not be connected or was lost
    EF_Writer = 4,     // the files could not be written
    EF_DiskSpace = 5,  // not enough free space on the volume
};

struct ExportFisheyeInfo {
    uint32_t valid = 0;
    float radius = 0;
    float offsetX = 0;
    float offsetY = 0;
    uint32_t mounting = 0; // 0 unknown, 1 to 3
};

struct ExportJobStatus {
    static constexpr uint32_t kFlagLive = 1;
    // With ES_Failed: the export is held and may be resumed (its files stay); without it the export is gone.
    static constexpr uint32_t kFlagResumable = 2;
    // With ES_Finished: the files hold less of the recording than the range asked for (the camera ended
    // the replay early, or the recording has a gap); coveredSeconds and expectedSeconds say how much.
    static constexpr uint32_t kFlagIncomplete = 4;
    static constexpr uint32_t kFileUrlCapacity = 1021; // 1020 characters and the terminator
    static constexpr uint32_t kFileBaseNameCapacity = 129;

    struct FileUrl {
        char text[kFileUrlCapacity] = {};
    };

    ExportHandle handle = kInvalidExportHandle;
    uint32_t flags = 0;
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    uint32_t progress = 0;
    uint32_t state = ES_None;
    uint32_t reason = 0;
    std::vector<FileUrl> fileUrls;
    // 1 for a local export, 0 for a device-driven one.
    uint32_t source = 0;
    Device* device = nullptr;
    Device* routeDevice = nullptr;
    uint8_t batchKey[kExportBatchKeySize] = {};
    sys::uuid_t deviceId = {};
    char fileBaseName[kFileBaseNameCapacity] = {};
    uint32_t fileCount = 0;
    ExportFisheyeInfo fisheye;
    // A replay export, set when it ends: the seconds of recording its range holds by the camera's range
    // answers, and the seconds of it that its files hold.
    uint32_t expectedSeconds = 0;
    uint32_t coveredSeconds = 0;
};

// What a session (or the manager itself) posts to the manager: 16 bytes.
struct LocalExportSessionEvent {
    enum Kind : uint32_t {
        Queued = 0,
        Connected = 1,
        Paused = 2,
        Resumed = 3,
        Finished = 4,
        Progress = 5,
        Fisheye = 6,
        Failed = 7,
        Removed = 8,
        // A closed session's last file is complete or known lost (value: the session).
        Closed = 9,
    };
    uint32_t kind = Queued;
    ExportHandle handle = kInvalidExportHandle;
    // The percent (Progress), the reason (Failed), the session (Closed), or the metadata copy (Fisheye,
    // owned by the event).
    union {
        uint64_t value;
        FrameMetadataHeader* metadata;
    };
};
static_assert(sizeof(LocalExportSessionEvent) == 16);

struct ExportEvent {
    enum Kind : uint32_t { StatusChanged = 0, Batch = 1, Removed = 2, Reset = 3 };
    uint32_t kind = StatusChanged;
    // StatusChanged: the status; Removed: the handle; Batch: a count.
    const ExportJobStatus* status = nullptr;
    uint64_t value = 0;
    uint8_t batchKey[kExportBatchKeySize] = {};
    const char* folder = nullptr;
    const char* templatePath = nullptr;
    uint32_t batchEvent = 0;
};

class ILocalExportSessionHandler {
public:
    virtual ~ILocalExportSessionHandler() = default;
    // Any thread: posts a copy of the event to the manager's task queue; it takes effect when the queue
    // runs it.
    virtual void notifySessionExportEvent(const LocalExportSessionEvent& event) = 0;
};

} // namespace video
