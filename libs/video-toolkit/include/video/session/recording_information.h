#pragma once
// Where a camera's recording exists and when its alarms happened, for the replay timeline.
//
// IRecordingInformationProvider pages through the device's list of recorded files ("slices") backwards
// and forwards from the newest recording, fetches the alarm events of each loaded range, follows the file
// being recorded now and hands every result to its callbacks.
//
// IVideoEventInfoProvider is the session-side adapter: it switches its provider on while the session
// replays and delivers the results to the screen as ReplayInfoRecords on the main thread.
//
// Times are 32-bit seconds since 2000-01-01 00:00.
//
// Threads: the control operations and update on the main thread. Answers and messages arrive on protocol
// library threads; the provider changes its state there only under its lock "RecordingInfoProvider", and
// its slice and event callbacks run inside that handling (they must not call back into the provider).
#include "io/io_fwd.h"
#include "utils/memory.h"
#include "video/session/stream_types.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace video {

// One recorded file: an entry of CONF_HD_PARTITION_FILE_INFO and of the CONF_HD_FILE_INFO message.
struct RecordingSlice {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t flags = 0;
    uint32_t fileId = 0;
};

// One alarm interval; type 1, 2, 4 or 8. The extras come from the extended event format (0 otherwise).
struct RecordingEvent {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t type = 0;
    uint32_t extra1 = 0;
    uint16_t extra2 = 0;
};

// Kinds of a slice report.
enum RecordingSliceKind : uint32_t {
    RSK_FirstPage = 0,
    RSK_LiveAddition = 1,
    RSK_LaterPage = 2,
    RSK_LiveChanged = 3, // the live file changed without a new slice
};

// Kinds of an event report.
inline constexpr uint32_t kRecordingEventsPaged = 2;
inline constexpr uint32_t kRecordingEventsLive = 3;

// false stops the provider.
using RecordingEventCallback = bool (*)(void* context, const RecordingEvent* events, uint32_t count,
                                        uint32_t kind, uint32_t value);

struct RecordingSliceInfo {
    uint8_t keepGoing = 1; // the callee clears it to stop the provider
    uint32_t kind = 0;
    RecordingEventCallback eventCallback = nullptr; // the callee may set it: it receives the scan's events
    uint32_t value = 0;
};

using RecordingSliceCallback = void (*)(void* context, const RecordingSlice* slices, uint32_t count,
                                        RecordingSliceInfo& info);

// Recording capability bits of a device (of its DeviceInfo's recording capability word).
inline constexpr uint32_t kRecordingExtendedEvents = 0x2; // marker 0xEEEEEEEE, 16-byte event entries
inline constexpr uint32_t kRecordingEventBounds = 0x4;    // with bit 1: requests carry the range start
inline constexpr uint32_t kRecordingCapabilityMask = 0x6;

class IRecordingInformationProvider : public utils::HeapObject {
public:
    // The provider must have been detached.
    ~IRecordingInformationProvider() override = default;
    virtual void setSliceCallback(RecordingSliceCallback callback, void* context) = 0;
    // Binds the client (subscribing to the live recording messages); the provider stays inactive.
    // `timeout` in milliseconds, 0 for the client's default.
    virtual void attach(uint32_t timeout, IVoqClient* client, uint32_t flags) = 0;
    // After it returns no answer or message reaches the provider.
    virtual void detach() = 0;
    // The periodic step: at most one request per 250 ms. `now` in performance-counter ticks.
    virtual void update(uint64_t now) = 0;
    // Answers in flight are dropped.
    virtual void deactivate() = 0;
    virtual void reactivate() = 0;
    // Only with a protocol session on the client.
    virtual void activate(uint32_t flags) = 0;
    // While set, event pages are not requested (slices still are).
    virtual void setSuspended(bool suspended) = 0;
    virtual void setWindow(uint32_t start, uint32_t end) = 0;
    virtual void setSeekTime(uint32_t time) = 0;

    // The saved state ('rips', in-process only). load answers false, changing nothing, for a missing or
    // damaged record; a saved event callback comes back as `eventCallback`.
    virtual bool save(io::Archiver& archiver) = 0;
    virtual bool load(io::Unarchiver& unarchiver, RecordingEventCallback eventCallback) = 0;
    virtual bool isActive() = 0;

protected:
    using utils::HeapObject::HeapObject;
};

IRecordingInformationProvider* createRecordingInformationProvider(utils::IHeap* heap);

// What the screen receives: a slice (flags = the slice's flags with bits 8-15 cleared, plus 0x200 for the
// first page and live additions), an event (flags = type << 12, with its extras) or a range (flags 0x100).
struct ReplayInfoRecord {
    uint32_t flags = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t extra1 = 0;
    uint16_t extra2 = 0;
};

inline constexpr uint32_t kReplayInfoRange = 0x100;
inline constexpr uint32_t kReplayInfoFirst = 0x200;

// Main thread; false makes the adapter deactivate its provider.
using ReplayReportCallback = bool (*)(void* userData, IVideoEventInfoProvider* adapter,
                                      const ReplayInfoRecord* records, uint32_t count, uint32_t value);
// Protocol library thread.
using ReplayRangeCallback = void (*)(void* userData, IVideoEventInfoProvider* adapter,
                                     const ReplayInfoRecord& record);

class IVideoEventInfoProvider : public IVideoSessionListener, public utils::HeapObject {
public:
    // Cancels the reports still queued for the screen.
    ~IVideoEventInfoProvider() override = default;
    virtual void setCallbacks(ReplayReportCallback report, ReplayRangeCallback range, void* userData) = 0;
    virtual void setWindow(uint32_t start, uint32_t end) = 0;
    virtual void setSeekTime(uint32_t time) = 0;
    virtual void update(uint64_t now) = 0;
    virtual void deactivate() = 0;
    virtual void reactivate() = 0;
    virtual void setSuspended(bool suspended) = 0;
    virtual bool save(io::Archiver& archiver) = 0;
    virtual bool load(io::Unarchiver& unarchiver) = 0;

protected:
    using utils::HeapObject::HeapObject;
};

} // namespace video
