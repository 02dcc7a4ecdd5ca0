// Live video of a camera's lines: one encoder thread per line, started by its first viewer, feeding every
// viewer of the line with RTP packets through the viewer's own packetizer (own SSRC and sequence numbers).
#pragma once

#include "camsim/camera.h"
#include "camsim/ground_scene.h"
#include "camsim/rtp_packetizer.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace camsim {

// The RTP packetizer of a codec with the camera's payload type.
std::unique_ptr<RtpPacketizer> makePacketizer(VideoCodec codec, uint32_t ssrc);

class VideoHub {
public:
    // With a scene every line shows the ground scene (camsim/ground_scene.h) in place of the test pattern.
    explicit VideoHub(std::vector<VideoLine> lines, std::optional<GroundSceneView> scene = std::nullopt);
    ~VideoHub();
    VideoHub(const VideoHub&) = delete;
    VideoHub& operator=(const VideoHub&) = delete;

    struct Subscription {
        uint64_t id = 0;
        uint32_t ssrc = 0;
        uint8_t payloadType = 0;
    };
    // Lines count from 1. The sink runs on the line's thread; the first frame it gets is a key frame.
    std::optional<Subscription> subscribe(int line, RtpSink sink);
    // The picture of a line encoded anew for one viewer, by an encoder of its own with the codec, size and
    // frame rate of `output` (the transcoder's stream).
    std::optional<Subscription> subscribeTranscoded(int line, const VideoLine& output, RtpSink sink);
    // Once this returns the sink is not called again.
    void unsubscribe(uint64_t id);
    // The line's next picture is a key frame; a line number out of range asks every line.
    void requestKeyFrame(int line);
    // Transcoder sessions: a stream that will be transcoded holds one from its connect on. False when all
    // `sessions` are taken (0: the camera has no transcoder).
    void setTranscoderSessions(int sessions);
    bool reserveTranscoder();
    void releaseTranscoder();
    // What the transcoder sends now, one entry per stream.
    std::vector<VideoLine> transcodedStreams() const;
    int lineCount() const { return static_cast<int>(lines_.size()); }
    // While paused the lines keep their clocks but send nothing, as a camera whose encoder has stalled.
    void setPaused(bool paused) { paused_ = paused; }
    // Where each picture's view points: called on the lines' threads once per picture, pan in hundredths of
    // a degree. Set before the first viewer arrives.
    void setViewSource(std::function<int()> panHundredths) { view_ = std::move(panHundredths); }
    // The frame metadata items each picture carries (called on the lines' threads once per picture; an
    // empty message adds nothing). Set before the first viewer arrives.
    void setMetadataSource(std::function<std::vector<uint8_t>()> items) { metadata_ = std::move(items); }

private:
    class Line;
    std::optional<GroundSceneView> scene_;
    std::vector<std::unique_ptr<Line>> lines_;
    mutable std::mutex mutex_;
    std::vector<std::pair<uint64_t, std::unique_ptr<Line>>> transcoded_; // guarded by mutex_
    int transcoderSessions_ = 0;                                         // guarded by mutex_
    int transcodersHeld_ = 0;                                            // guarded by mutex_
    uint64_t nextId_ = 1;
    std::atomic<bool> paused_{false};
    std::function<int()> view_;
    std::function<std::vector<uint8_t>()> metadata_;
};

} // namespace camsim
