#pragma once
// The session of one running local export: its own protocol connection and RTP stream to the camera, the
// range queries and progress messages of a replay, a private de-encapsulator, the clean-up of the frames'
// time stamps, and the MP4 writer. Everything it learns goes to the manager as a LocalExportSessionEvent.
//
// Threads: created, closed and destroyed on the manager's thread; the connect answer, the range answers, the
// message callback and the receiver run on protocol library threads and touch only the session. close()
// unregisters every callback and then completes the writer's last file on the session's closing thread,
// which touches only the writer and the de-encapsulator and posts Closed when it is done; destroy() joins it.
#include "sys/thread_checker.h"
#include "video/export/local_export_records.h"
#include "video/export/mp4_writer.h"
#include "video/export/recording_intervals.h"
#include "video/video_fwd.h"

#include <voqplus/types.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace voqplus {
class RtpVideoClient;
}

namespace video {

struct LocalExportSessionSetup {
    utils::IHeap* heap = nullptr;
    io::IOManager* ioManager = nullptr;
    ILocalExportSessionHandler* handler = nullptr;
    ExportHandle handle = kInvalidExportHandle;
    Device* device = nullptr;
    uint32_t mode = 0; // 0 live, 1 replay
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    uint32_t currentTime = 0;
    const char* folder = nullptr;
    const char* baseName = nullptr;
    uint32_t firstFileNumber = 0;
    uint64_t splitSize = kMP4ExportSplitSize;
    uint64_t reserve = kMP4ExportReserve;
    uint32_t requestTimeout = 10000;
    uint32_t videoTimeout = 10000;
    MP4FileFlush flush = nullptr; // null: fdatasync
};

// How much of a replay's range a session wrote, in 90 kHz ticks of the recording.
struct LocalExportCoverage {
    uint64_t expectedTicks = 0; // the range as the camera's range answers give it (0: live, or not known)
    // The recording time of the written pictures (90 kHz ticks), pauses longer than 4 s left out as gaps.
    RecordingIntervals covered;
};

class LocalExportSession {
public:
    // Creates the session and starts connecting; null when the device has no address or memory ran out.
    static LocalExportSession* start(const LocalExportSessionSetup& setup);
    // Disconnects, unregisters every callback, finishes the writer's file and frees the session. The
    // result is the writer's: anything but Ok means the last file could not be completed. The number
    // the next file would take goes to nextFileNumber (when given), read once no packet can arrive and
    // the last frames are written, since both run on the connection's thread and may open a file.
    // After a replay's writer failure it is the number of the file that could not be completed, which the
    // resumed export writes again.
    // What the session wrote of its range goes to coverage (when given), read at the same point.
    // The position at which a resumed export continues (resumeTime()) goes to resumeTime, read last.
    // Disconnects and unregisters every callback, then writes the last frames and completes the writer's
    // file on the session's closing thread, so that the caller never waits for the disk. Once the file is
    // on the disk, named and listed (or known lost) the session posts LocalExportSessionEvent::Closed with
    // itself as value; destroy() then gives the outcome at once. Once only.
    static void close(LocalExportSession* session);
    // Waits for a close under way; without one it closes on this thread first.
    static MP4WriteResult destroy(LocalExportSession* session, uint32_t* nextFileNumber = nullptr,
                                  LocalExportCoverage* coverage = nullptr, uint32_t* resumeTime = nullptr);

    uint32_t currentTime() const { return currentTime_.load(); }
    // Where a resumed export continues: the replay position, or, once a replay's writer failed, the
    // position at which the file that could not be completed began, so that the files stay a whole set.
    uint32_t resumeTime() const { return rewrite_.load() ? rewriteTime_.load() : currentTime_.load(); }

private:
    explicit LocalExportSession(const LocalExportSessionSetup& setup);
    ~LocalExportSession();
    bool createComponents(const LocalExportSessionSetup& setup);
    void connect();
    void disconnect();

    static void onConnected(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void onStartRange(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void onEndRange(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void onMessage(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void onPacket(void* context, uint8_t payloadType, const uint8_t* data, uint32_t length);
    static void onFrameReleased(EncodedFrameDescriptor* descriptor, void* context);
    static void onClientState(void* user, uint32_t code, const void* data);

    void sendRangeQuery(uint32_t time, uint32_t direction, voqplus::VoqCallback answer);
    static bool readRange(const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload,
                          uint32_t out[4]);
    void beginReplay();
    void onReplayPosition(uint32_t seconds);
    // Live: from the connect on; replay: once the camera answered the seek to the range.
    bool streamsTheRange() const { return mode_ == 0 || replaying_.load(); }
    void handleFrame(EncodedFrameDescriptor* frame);
    // Adds the written picture at stream time `time`, `step` after the latest one, to the covered time.
    void noteCovered(uint64_t time, uint64_t step);
    void closeStretch();
    void noteWriterFailure();
    bool noteLostFile();
    uint32_t oldestRecentPosition() const;
    bool acceptFrame(const EncodedFrameDescriptor& frame);
    uint64_t extendTimestamp(uint32_t timestamp);
    void post(uint32_t kind, uint64_t value = 0);

    utils::IHeap* heap_;
    sys::ThreadChecker owner_; // the manager's thread
    // Completes the writer's file once the session is closed; its result, read after the join.
    std::thread closer_;
    MP4WriteResult closeResult_ = MP4WriteResult::Ok;
    voqplus::RtpVideoClient* client_ = nullptr;
    RTPDeencapsultor* deencapsulator_ = nullptr;
    MP4Writer* writer_ = nullptr;
    ILocalExportSessionHandler* handler_;
    ExportHandle handle_;
    Device* device_;
    uint32_t mode_;
    uint16_t line_ = 0;
    uint32_t stream_ = 0;
    // Time-stamp state of the receiver thread.
    int64_t extendedTimestamp_ = -1;
    uint32_t timestampBase_ = 0;
    bool started_ = false;
    uint32_t keyFrameTimestamp_ = 0;
    uint64_t keyFrameCount_ = 0;
    uint32_t nonKeyRun_ = 0;
    uint64_t lastTime_ = 0;
    uint64_t removedGap_ = 0;
    // The recording time the written pictures span, gaps longer than kLongestGap left out: the stream
    // time of the first written picture is tied to the replay position then, and the stretch under way
    // goes to covered_ at a gap.
    RecordingIntervals covered_;
    bool anchored_ = false;
    uint64_t anchorTime_ = 0;
    uint64_t anchorRecording_ = 0;
    bool inStretch_ = false;
    uint64_t stretchBegin_ = 0;
    uint64_t stretchEnd_ = 0;
    // The stream's SSRC, learnt from its first video packet; packets of another source are not ours.
    uint32_t streamSsrc_ = 0;
    bool ssrcKnown_ = false;
    bool writerFailed_ = false;
    // The replay positions at which the latest frames came (the writer's batch), and the one at which the
    // open file's first frame came.
    uint32_t recentPositions_[kMP4WriterBatch] = {};
    uint64_t framesHandled_ = 0;
    uint32_t fileStartTime_ = 0;
    uint32_t previousFileStartTime_ = 0;
    // Set on the receiver thread when a replay's writer failed, with the file to write again; read by the
    // manager's thread once the session is stopped.
    std::atomic<bool> rewrite_{false};
    std::atomic<uint32_t> rewriteTime_{0};
    std::atomic<uint32_t> rewriteFileNumber_{0};
    // Replay state.
    uint32_t startTime_;
    std::atomic<uint32_t> currentTime_;
    uint32_t endTime_;
    uint32_t requestTimeout_;
    uint32_t effectiveStart_ = 0;
    uint32_t effectiveEnd_ = 0;
    // Set once the range answers are in (replay), read on the manager's thread once the session stops.
    std::atomic<uint64_t> expectedTicks_{0};
    uint32_t startRange_[4] = {};
    uint32_t endRange_[4] = {};
    std::atomic<bool> ended_{false};
    // Set once the camera answered the seek to the range: what it streams and reports before is the
    // recording at a place of its own choosing, up to the last picture it sent before it moved.
    std::atomic<bool> replaying_{false};
};

} // namespace video
