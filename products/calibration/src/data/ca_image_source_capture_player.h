#pragma once
// Plays a capture file: reads its index, feeds the recorded packets frame by frame through an RTP
// de-encapsulator to a frame sink (the decoder) paced by the tick clock, loops at the end, pauses and seeks
// to the key frame at or before a chosen time. A damaged or truncated file is refused when opened: its
// header, counts, entries and packet lengths are checked against the real file length. Main thread only.

#include "data/ca_capture_format.h"
#include "sys/clock.h"
#include "sys/thread_checker.h"
#include "utils/memory.h"
#include "video/video_fwd.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct CaCapturePlayerStatus {
    uint64_t position = 0; // 90 kHz ticks of playback since the first frame
    uint64_t duration = 0;
    int32_t speed = 0; // 100 playing, 0 paused
    uint8_t hasFrames = 0;
};

// Where the played frames go: the decoder, reset before a seek or a loop.
class CaCaptureFrameSink {
public:
    virtual ~CaCaptureFrameSink() = default;
    virtual void reset() = 0;
    virtual void decode(const video::EncodedFrameDescriptor& frame) = 0;
    // The picture to show at the tick count `ticks` into `out`; false while there is none.
    virtual bool present(uint64_t ticks, video::VideoFrame* out) {
        (void)ticks;
        (void)out;
        return false;
    }
};

struct CaCapturePlayerCommand {
    enum : uint32_t { Play = 1, Pause = 2, Seek = 3 };
    uint32_t kind = 0;
    uint64_t position = 0; // Seek: 90 kHz ticks after the first frame's time
};

class CaImageSourceCapturePlayer : public utils::HeapObject {
public:
    static constexpr uint32_t kPacketBufferSize = 4096;

    static CaImageSourceCapturePlayer* create(utils::IHeap* heap, const char* path, CaCaptureFrameSink* sink,
                                              sys::TickClock clock = {});
    static void destroy(CaImageSourceCapturePlayer* player);

    CaImageSourceCapturePlayer(utils::IHeap* heap, const char* path, CaCaptureFrameSink* sink,
                               sys::TickClock clock);
    ~CaImageSourceCapturePlayer() override;

    // False (and closed) when the file is missing, damaged or truncated.
    bool open();
    void close();
    bool isOpen() const { return file_ != nullptr; }
    void control(const CaCapturePlayerCommand& command);
    // Advances playback to the clock's time, feeding the frames that became due to the sink. False when
    // nothing is open. With `picture` the sink's picture to show goes there, and the answer is whether it
    // has one.
    bool update(video::VideoFrame* picture = nullptr);
    CaCapturePlayerStatus getStatus() const;
    // The index of the entry fed last (-1 before any).
    int32_t currentEntry() const { return currentEntry_; }
    const std::vector<CaCaptureEntry>& index() const { return index_; }

private:
    bool readIndex();
    bool feedEntry(size_t entry);
    void seekToEntry(size_t entry);
    void seekToPosition(uint64_t position);

    CaCaptureFrameSink* sink_ = nullptr;
    sys::TickClock clock_;
    std::FILE* file_ = nullptr;
    video::RTPDeencapsultor* deencapsulator_ = nullptr;
    std::string path_;
    std::vector<CaCaptureEntry> index_;
    int32_t currentEntry_ = -1;
    uint64_t lastTicks_ = 0;
    uint64_t elapsed_ = 0;
    CaCaptureHeader header_;
    bool paused_ = false;
    uint8_t packet_[kPacketBufferSize] = {};
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
