// One viewer's replay of a line's recording: the test pattern as it was at the recorded time, encoded and
// packetized on a thread of its own, with RTP timestamps of the recorded time (90 kHz since 2000-01-01, cut
// to 32 bits). The viewer moves it with seek and speed; once a second (and after each seek) it reports its
// position through the position callback. A seek takes effect between two pictures, where its answer is
// sent: every picture before the answer is of the old place, every one after it of the new.
#pragma once

#include "camsim/camera.h"
#include "camsim/rtp_packetizer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace camsim {

// Where a damaged recording holds no pictures, in milliseconds since 2000-01-01 (0: nowhere): from
// `endMs` on (the replay stops there and says so once), and from `gapFromMs` up to `gapToMs`.
struct ReplayCourse {
    uint64_t endMs = 0;
    uint64_t gapFromMs = 0;
    uint64_t gapToMs = 0;
};

class ReplayStream {
public:
    // (seconds since 2000-01-01, milliseconds)
    using PositionCallback = std::function<void(uint32_t seconds, uint32_t milliseconds)>;

    // `ended` runs on the replay's thread when the replay reaches the course's end; it then sends nothing
    // until it is moved.
    ReplayStream(const VideoLine& line, int lineNumber, uint32_t ssrc, uint32_t startSeconds, RtpSink sink,
                 PositionCallback position, ReplayCourse course = {}, std::function<void()> ended = {});
    ~ReplayStream();
    ReplayStream(const ReplayStream&) = delete;
    ReplayStream& operator=(const ReplayStream&) = delete;

    // Moves the replay `delay` from now (a camera slow to find the place), at the next picture; `moved` runs
    // on the replay's thread once the replay is there, before the first picture of the new place is sent,
    // or, `withinPicture`, before that picture's last packet (a camera whose answer overtakes the rest).
    void seek(uint32_t seconds, uint32_t milliseconds, std::chrono::milliseconds delay = {},
              std::function<void()> moved = {}, bool withinPicture = false);
    // Percent of real time; 0 pauses. Returns the speed in force.
    int32_t setSpeed(int32_t percent);
    // The recorded time of the next picture, in milliseconds since 2000-01-01.
    uint64_t positionMs();

private:
    using Clock = std::chrono::steady_clock;
    struct Answer {
        std::function<void()> send;
        bool withinPicture = false;
    };
    struct PendingSeek {
        uint64_t positionMs = 0;
        Clock::time_point due;
        Answer answer;
    };

    void run();
    // Sends (and forgets) the answers that go out at this point of a picture.
    static void sendAnswers(std::vector<Answer>& answers, bool withinPicture);
    // Under mutex_: applies the seeks that are due; the time of the next one that is not, if any.
    std::optional<Clock::time_point> applyDueSeeksLocked(std::vector<Answer>& answers);
    // Under mutex_: the place of the next picture past a gap of the course.
    uint64_t skipGapLocked(uint64_t positionMs);

    VideoLine line_;
    int lineNumber_;
    uint32_t ssrc_;
    RtpSink sink_;
    PositionCallback position_;
    ReplayCourse course_;
    std::function<void()> ended_;
    // At the course's end: nothing is sent until a seek.
    bool atEnd_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    uint64_t positionMs_;
    int32_t speed_ = 100;
    bool seeked_ = true;
    bool stop_ = false;
    std::deque<PendingSeek> pendingSeeks_;
    std::thread thread_;
};

} // namespace camsim
