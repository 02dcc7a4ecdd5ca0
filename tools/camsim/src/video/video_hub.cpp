#include "video/video_hub.h"

#include "camsim/fisheye_lens.h"
#include "camsim/h264_packetizer.h"
#include "camsim/h265_packetizer.h"
#include "camsim/jpeg_packetizer.h"
#include "camsim/test_pattern.h"
#include "camsim/video_encoder.h"
#include "video/analytics_packets.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace camsim {

namespace {

uint32_t randomWord() {
    uint32_t v = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v);
    return v;
}

} // namespace

std::unique_ptr<RtpPacketizer> makePacketizer(VideoCodec codec, uint32_t ssrc) {
    switch (codec) {
    case VideoCodec::H264:
        return std::make_unique<H264Packetizer>(kPayloadTypeH264, ssrc);
    case VideoCodec::H265:
        return std::make_unique<H265Packetizer>(kPayloadTypeH265, ssrc);
    case VideoCodec::Jpeg:
        return std::make_unique<JpegPacketizer>(kPayloadTypeJpeg, ssrc);
    }
    return nullptr;
}

uint8_t payloadTypeOf(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::H264:
        return kPayloadTypeH264;
    case VideoCodec::H265:
        return kPayloadTypeH265;
    case VideoCodec::Jpeg:
        return kPayloadTypeJpeg;
    }
    return 0;
}

class VideoHub::Line {
public:
    Line(VideoLine config, int number, const std::optional<GroundSceneView>& scene,
         const std::atomic<bool>& paused, const std::function<int()>& view,
         const std::function<std::vector<uint8_t>()>& metadata)
        : config_(config), pattern_(config.width, config.height, number), paused_(paused), view_(view),
          metadata_(metadata) {
        pattern_.setFisheye(config.fisheye);
        if (scene) {
            scene_.emplace(config.width, config.height, *scene);
        }
    }

    ~Line() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void add(uint64_t id, uint32_t ssrc, RtpSink sink) {
        std::lock_guard lock(mutex_);
        viewers_.push_back({id, makePacketizer(config_.codec, ssrc), std::move(sink),
                            static_cast<uint16_t>(randomWord()), randomWord()});
        forceKeyFrame_ = true;
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }

    void requestKeyFrame() {
        std::lock_guard lock(mutex_);
        forceKeyFrame_ = true;
    }

    bool remove(uint64_t id) {
        std::lock_guard lock(mutex_);
        for (auto it = viewers_.begin(); it != viewers_.end(); ++it) {
            if (it->id == id) {
                viewers_.erase(it);
                return true;
            }
        }
        return false;
    }

    VideoCodec codec() const { return config_.codec; }
    const VideoLine& config() const { return config_; }

private:
    struct Viewer {
        uint64_t id;
        std::unique_ptr<RtpPacketizer> packetizer;
        RtpSink sink;
        uint16_t analyticsSequence = 0;
        uint32_t analyticsSsrc = 0;
        // A viewer's stream starts at a key frame: the one forced for it may come a few units late.
        bool started = false;
    };

    void run() {
        const bool live = !config_.encodedUnits || config_.encodedUnits->empty();
        std::string error;
        std::unique_ptr<VideoEncoder> encoder =
            live ? VideoEncoder::create(config_.codec, config_.width, config_.height, config_.framesPerSecond,
                                        &error, config_.keyFrameSeconds, config_.bFrames)
                 : nullptr;
        if (live && !encoder) {
            std::fprintf(stderr, "camsim: line cannot encode: %s\n", error.c_str());
            return;
        }
        const auto period = std::chrono::microseconds(1000000 / std::max(1, config_.framesPerSecond));
        const uint32_t timestampBase = randomWord();
        auto due = std::chrono::steady_clock::now();
        YuvFrame frame;
        size_t nextUnit = 0;
        int64_t nonKeyUnits = 0;
        for (int64_t n = 0;; ++n) {
            bool key = false;
            {
                std::unique_lock lock(mutex_);
                wake_.wait_until(lock, due, [this] { return stop_; });
                // Without viewers the line idles; it wakes again when one arrives.
                wake_.wait(lock, [this] { return stop_ || !viewers_.empty(); });
                if (stop_) {
                    return;
                }
                key = forceKeyFrame_;
                forceKeyFrame_ = false;
            }
            due = std::max(due + period, std::chrono::steady_clock::now() - period);
            Bytes unit;
            if (live) {
                if (scene_) {
                    scene_->render(frame);
                } else {
                    pattern_.render(n, frame, view_ ? view_() : 0);
                }
                unit = encoder->encode(frame, key);
            } else {
                const auto& units = *config_.encodedUnits;
                nextUnit = key || nextUnit >= units.size() ? 0 : nextUnit;
                unit = units[nextUnit++];
            }
            if (!unit.empty()) {
                unit = withMetadata(unit);
            }
            if (unit.empty()) {
                continue;
            }
            // With B-frames the unit may hold an earlier picture than the one just rendered. Units encoded
            // beforehand come in presentation order, the first of the list its key frame.
            const int64_t picture = live ? encoder->lastPicture() : n;
            const uint32_t timestamp =
                timestampBase + static_cast<uint32_t>(picture * 90000 / std::max(1, config_.framesPerSecond));
            std::lock_guard lock(mutex_);
            if (paused_.load()) {
                continue;
            }
            const Bytes analytics = config_.analytics ? analyticsOf(n) : Bytes{};
            const bool keyUnit = live ? encoder->lastUnitIsKey() : nextUnit == 1;
            nonKeyUnits += keyUnit ? 0 : 1;
            const bool lost =
                !keyUnit && config_.lostUnitPeriod > 0 && nonKeyUnits % config_.lostUnitPeriod == 0;
            const RtpSink nowhere = [](const uint8_t*, size_t) {};
            for (Viewer& viewer : viewers_) {
                viewer.started = viewer.started || keyUnit;
                if (!viewer.started) {
                    continue;
                }
                (void)viewer.packetizer->packetize(unit.data(), unit.size(), timestamp,
                                                   lost ? nowhere : viewer.sink);
                if (!analytics.empty()) {
                    const Bytes packet = analyticsPacket(analytics, viewer.analyticsSequence++, timestamp,
                                                         viewer.analyticsSsrc);
                    viewer.sink(packet.data(), packet.size());
                }
            }
        }
    }

    Bytes analyticsOf(int64_t frameIndex) const {
        const int top = std::max(0, config_.height * 3 / 4 / 2 - TestPattern::kBoxSize / 2);
        return analyticsPayload(config_.width, config_.height,
                                {pattern_.boxLeft(frameIndex), top, TestPattern::kBoxSize});
    }

    VideoLine config_;
    TestPattern pattern_;
    // Drawn once: the line's still picture in place of the pattern.
    std::optional<GroundScene> scene_;
    const std::atomic<bool>& paused_;
    // The picture with the line's frame metadata: the fisheye's lens table and what the camera adds.
    Bytes withMetadata(const Bytes& unit) const {
        Bytes message = config_.fisheye ? fisheyeMetadataMessage(config_.width, config_.height) : Bytes{};
        if (metadata_) {
            const Bytes items = metadata_();
            message.insert(message.end(), items.begin(), items.end());
        }
        return message.empty() ? unit : withMetadataSei(unit, config_.codec, message);
    }

    const std::function<int()>& view_;
    const std::function<std::vector<uint8_t>()>& metadata_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Viewer> viewers_;
    bool forceKeyFrame_ = false;
    bool stop_ = false;
    std::thread thread_;
};

VideoHub::VideoHub(std::vector<VideoLine> lines, std::optional<GroundSceneView> scene) : scene_(scene) {
    int number = 1;
    for (const VideoLine& line : lines) {
        lines_.push_back(std::make_unique<Line>(line, number++, scene_, paused_, view_, metadata_));
    }
}

VideoHub::~VideoHub() {
    // The encoder threads read the pause flag and the view source: they end before those go.
    transcoded_.clear();
    lines_.clear();
}

void VideoHub::requestKeyFrame(int line) {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (line < 1 || line > lineCount() || static_cast<size_t>(line - 1) == i) {
            lines_[i]->requestKeyFrame();
        }
    }
}

std::optional<VideoHub::Subscription> VideoHub::subscribe(int line, RtpSink sink) {
    if (line < 1 || line > lineCount()) {
        return std::nullopt;
    }
    Subscription s;
    {
        std::lock_guard lock(mutex_);
        s.id = nextId_++;
    }
    s.ssrc = randomWord();
    s.payloadType = payloadTypeOf(lines_[static_cast<size_t>(line - 1)]->codec());
    lines_[static_cast<size_t>(line - 1)]->add(s.id, s.ssrc, std::move(sink));
    return s;
}

std::optional<VideoHub::Subscription> VideoHub::subscribeTranscoded(int line, const VideoLine& output,
                                                                    RtpSink sink) {
    if (line < 1 || line > lineCount()) {
        return std::nullopt;
    }
    Subscription s;
    s.ssrc = randomWord();
    s.payloadType = payloadTypeOf(output.codec);
    // The same picture as the line's (the pattern is numbered by the line), at the output's size.
    auto encoder = std::make_unique<Line>(output, line, scene_, paused_, view_, metadata_);
    Line* started = encoder.get();
    {
        std::lock_guard lock(mutex_);
        s.id = nextId_++;
        transcoded_.emplace_back(s.id, std::move(encoder));
    }
    started->add(s.id, s.ssrc, std::move(sink));
    return s;
}

void VideoHub::unsubscribe(uint64_t id) {
    std::unique_ptr<Line> ended;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(transcoded_.begin(), transcoded_.end(),
                               [id](const auto& entry) { return entry.first == id; });
        if (it != transcoded_.end()) {
            ended = std::move(it->second);
            transcoded_.erase(it);
        }
    }
    if (ended) {
        return; // its thread is joined here, outside the lock
    }
    for (auto& line : lines_) {
        if (line->remove(id)) {
            return;
        }
    }
}

void VideoHub::setTranscoderSessions(int sessions) {
    std::lock_guard lock(mutex_);
    transcoderSessions_ = sessions;
}

bool VideoHub::reserveTranscoder() {
    std::lock_guard lock(mutex_);
    if (transcodersHeld_ >= transcoderSessions_) {
        return false;
    }
    ++transcodersHeld_;
    return true;
}

void VideoHub::releaseTranscoder() {
    std::lock_guard lock(mutex_);
    transcodersHeld_ = std::max(0, transcodersHeld_ - 1);
}

std::vector<VideoLine> VideoHub::transcodedStreams() const {
    std::lock_guard lock(mutex_);
    std::vector<VideoLine> out;
    for (const auto& entry : transcoded_) {
        out.push_back(entry.second->config());
    }
    return out;
}

} // namespace camsim
