#include "video/replay_stream.h"

#include "camsim/test_pattern.h"
#include "camsim/video_encoder.h"
#include "video/video_hub.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

namespace camsim {

ReplayStream::ReplayStream(const VideoLine& line, int lineNumber, uint32_t ssrc, uint32_t startSeconds,
                           RtpSink sink, PositionCallback position, ReplayCourse course,
                           std::function<void()> ended)
    : line_(line), lineNumber_(lineNumber), ssrc_(ssrc), sink_(std::move(sink)),
      position_(std::move(position)), course_(course), ended_(std::move(ended)),
      positionMs_(uint64_t(startSeconds) * 1000) {
    thread_ = std::thread([this] { run(); });
}

ReplayStream::~ReplayStream() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ReplayStream::seek(uint32_t seconds, uint32_t milliseconds, std::chrono::milliseconds delay,
                        std::function<void()> moved, bool withinPicture) {
    {
        std::lock_guard lock(mutex_);
        PendingSeek pending;
        pending.positionMs = uint64_t(seconds) * 1000 + (milliseconds < 1000 ? milliseconds : 0);
        // Seeks are carried out, and answered, in the order they came.
        pending.due = Clock::now() + delay;
        if (!pendingSeeks_.empty()) {
            pending.due = std::max(pending.due, pendingSeeks_.back().due);
        }
        pending.answer = {std::move(moved), withinPicture};
        pendingSeeks_.push_back(std::move(pending));
    }
    wake_.notify_all();
}

int32_t ReplayStream::setSpeed(int32_t percent) {
    {
        std::lock_guard lock(mutex_);
        speed_ = std::clamp(percent, int32_t{0}, int32_t{1600});
    }
    wake_.notify_all();
    std::lock_guard lock(mutex_);
    return speed_;
}

uint64_t ReplayStream::positionMs() {
    std::lock_guard lock(mutex_);
    return positionMs_;
}

std::optional<ReplayStream::Clock::time_point>
ReplayStream::applyDueSeeksLocked(std::vector<Answer>& answers) {
    const auto now = Clock::now();
    while (!pendingSeeks_.empty() && pendingSeeks_.front().due <= now) {
        PendingSeek& pending = pendingSeeks_.front();
        positionMs_ = pending.positionMs;
        seeked_ = true;
        atEnd_ = false;
        if (pending.answer.send) {
            answers.push_back(std::move(pending.answer));
        }
        pendingSeeks_.pop_front();
    }
    if (pendingSeeks_.empty()) {
        return std::nullopt;
    }
    return pendingSeeks_.front().due;
}

uint64_t ReplayStream::skipGapLocked(uint64_t positionMs) {
    if (course_.gapToMs > course_.gapFromMs && positionMs >= course_.gapFromMs &&
        positionMs < course_.gapToMs) {
        seeked_ = true; // the first picture after the gap is a key frame
        return course_.gapToMs;
    }
    return positionMs;
}

void ReplayStream::sendAnswers(std::vector<Answer>& answers, bool withinPicture) {
    for (auto it = answers.begin(); it != answers.end();) {
        if (it->withinPicture == withinPicture) {
            it->send();
            it = answers.erase(it);
        } else {
            ++it;
        }
    }
}

void ReplayStream::run() {
    std::string error;
    const auto createEncoder = [&] {
        return VideoEncoder::create(line_.codec, line_.width, line_.height, line_.framesPerSecond, &error,
                                    line_.keyFrameSeconds, line_.bFrames);
    };
    auto encoder = createEncoder();
    auto packetizer = makePacketizer(line_.codec, ssrc_);
    if (!encoder || !packetizer) {
        return;
    }
    const TestPattern pattern(line_.width, line_.height, lineNumber_);
    const int fps = std::max(1, line_.framesPerSecond);
    const auto period = std::chrono::microseconds(1000000 / fps);
    auto due = std::chrono::steady_clock::now();
    uint64_t lastReportSecond = 0;
    YuvFrame frame;
    // The place of every picture given to the encoder and not yet out of it (B-frames hold some back).
    std::map<int64_t, uint64_t> positionOfPicture;
    int64_t picture = 0;
    for (;;) {
        uint64_t positionMs = 0;
        bool key = false;
        bool reachedEnd = false;
        std::vector<Answer> answers;
        {
            std::unique_lock lock(mutex_);
            // Paused: nothing is sent until the speed or the position changes.
            for (;;) {
                const std::optional<Clock::time_point> nextSeek = applyDueSeeksLocked(answers);
                if (stop_) {
                    return;
                }
                if (seeked_ || (speed_ != 0 && !atEnd_ && Clock::now() >= due)) {
                    break;
                }
                std::optional<Clock::time_point> until = nextSeek;
                if (speed_ != 0 && !atEnd_) {
                    until = nextSeek ? std::min(*nextSeek, due) : due;
                }
                if (until) {
                    wake_.wait_until(lock, *until);
                } else {
                    wake_.wait(lock);
                }
            }
            positionMs_ = skipGapLocked(positionMs_);
            if (course_.endMs != 0 && positionMs_ >= course_.endMs) {
                atEnd_ = true;
                seeked_ = false;
                reachedEnd = true;
            }
            key = seeked_;
            seeked_ = false;
            positionMs = positionMs_;
            positionMs_ += uint64_t(1000 / fps) * uint64_t(std::max(speed_, int32_t{0})) / 100;
        }
        // The answers go out after the old place's last picture and before the new place's first (or after
        // its first packet).
        sendAnswers(answers, false);
        if (reachedEnd) {
            sendAnswers(answers, true);
            if (ended_) {
                ended_();
            }
            continue;
        }
        due = std::max(due + period, std::chrono::steady_clock::now() - period);
        pattern.render(int64_t(positionMs * uint64_t(fps) / 1000), frame);
        if (key && line_.bFrames > 0 && !positionOfPicture.empty()) {
            // The pictures of the old place that the encoder still holds are not sent after the seek.
            encoder = createEncoder();
            positionOfPicture.clear();
            picture = 0;
            if (!encoder) {
                return;
            }
        }
        positionOfPicture[picture++] = positionMs;
        const Bytes unit = encoder->encode(frame, key);
        if (!unit.empty()) {
            const auto place = positionOfPicture.find(encoder->lastPicture());
            const uint64_t unitMs = place != positionOfPicture.end() ? place->second : positionMs;
            if (place != positionOfPicture.end()) {
                positionOfPicture.erase(place);
            }
            // An answer within the picture goes out before its last packet.
            std::vector<Bytes> packets;
            (void)packetizer->packetize(
                unit.data(), unit.size(), uint32_t(unitMs * 90),
                [&](const uint8_t* packet, size_t size) { packets.emplace_back(packet, packet + size); });
            for (size_t i = 0; i < packets.size(); ++i) {
                if (i + 1 == packets.size()) {
                    sendAnswers(answers, true);
                }
                sink_(packets[i].data(), packets[i].size());
            }
        }
        sendAnswers(answers, true);
        if (key || positionMs / 1000 != lastReportSecond) {
            lastReportSecond = positionMs / 1000;
            position_(uint32_t(positionMs / 1000), uint32_t(positionMs % 1000));
        }
    }
}

} // namespace camsim
