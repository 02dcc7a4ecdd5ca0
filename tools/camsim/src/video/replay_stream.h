// One viewer's replay of a line's recording: the test pattern as it was at the recorded time, encoded and
// packetized on a thread of its own, with RTP timestamps of the recorded time (90 kHz since 2000-01-01, cut
// to 32 bits). The viewer moves it with seek and speed; once a second (and after each seek) it reports its
// position through the position callback.
#pragma once

#include "camsim/camera.h"
#include "camsim/rtp_packetizer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace camsim {

class ReplayStream {
public:
    // (seconds since 2000-01-01, milliseconds)
    using PositionCallback = std::function<void(uint32_t seconds, uint32_t milliseconds)>;

    ReplayStream(const VideoLine& line, int lineNumber, uint32_t ssrc, uint32_t startSeconds, RtpSink sink,
                 PositionCallback position);
    ~ReplayStream();
    ReplayStream(const ReplayStream&) = delete;
    ReplayStream& operator=(const ReplayStream&) = delete;

    void seek(uint32_t seconds, uint32_t milliseconds);
    // Percent of real time; 0 pauses. Returns the speed in force.
    int32_t setSpeed(int32_t percent);
    // The recorded time of the next picture, in milliseconds since 2000-01-01.
    uint64_t positionMs();

private:
    void run();

    VideoLine line_;
    int lineNumber_;
    uint32_t ssrc_;
    RtpSink sink_;
    PositionCallback position_;
    std::mutex mutex_;
    std::condition_variable wake_;
    uint64_t positionMs_;
    int32_t speed_ = 100;
    bool seeked_ = true;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace camsim
