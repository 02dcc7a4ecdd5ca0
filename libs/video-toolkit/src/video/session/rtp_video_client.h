#pragma once
// The RTP video client of one camera session: the protocol library's streamer plus what the pipeline needs
// around its connectVideo: the exclusivity check of stream 2, the client-state notifications, replay seek
// and speed with one request of each in flight, and the tile layout of a decoding route device.
//
// Threads: created, connected and destroyed on the main thread; completions and timers run on protocol
// library threads. The client-state callback is called under one process-wide lock.
#include "sys/mutex.h"
#include "sys/thread_checker.h"
#include "video/session/stream_types.h"

#include <voqplus/rtp_streamer.h>

#include <atomic>
#include <cstdint>

namespace voqplus {

// Client-state notification codes.
enum ClientStateCode : uint32_t {
    kClientStateReset = 0,
    kClientStateBandwidthCheck = 1,
    kClientStateConnected = 2,
    kClientStateSeekRefused = 3,
    kClientStateSpeedConfirmed = 4,
    kClientStateReplayStopped = 5,
    kClientStateSwitched = 6,
    kClientStateSwitchRefused = 7,
    // The camera accepted a seek: what it streams from here on is of the sought place. Data: pointer to the
    // sought seconds.
    kClientStateSeekAnswered = 8,
};

struct LayoutTile {
    uint8_t source = 1;
    uint8_t x = 0;
    uint8_t y = 0;
    uint8_t width = 1;
    uint8_t height = 1;
};

class RtpVideoClient final : public RtpStreamer {
public:
    static constexpr uint32_t kMaxLayoutTiles = 16;
    static constexpr int32_t kNoSpeed = 0x7FFFFFFF;

    RtpVideoClient(const char* address, uint16_t line);
    ~RtpVideoClient() override;

    // A plain connect; its answer goes to `callback` unchanged. With `exclusive` the answer is followed by
    // the exclusivity check, whose "not supported" answers (64, 144) count as success.
    int connect(uint32_t timeout, uint32_t codingFlags, bool exclusive, uint32_t stream, VoqCallback callback,
                void* context);
    void disconnect();
    // A recording connect: the post-connect sequence (connect salvo, then the stream set-up) runs before
    // `callback` gets the answer; the completion stays set while the connection lasts.
    int connectRecording(uint32_t timeout, uint32_t codingFlags, uint32_t first, VoqCallback callback,
                         void* context);
    // A connect through a route device (or to a camera that transcodes): after the answer the post-connect
    // sequence runs (bandwidth check when asked, then the connect salvo naming `record`'s input and stream,
    // for a live record also the switch to live 500 ms after the salvo) before `callback` gets the answer.
    int connectThroughRoute(uint32_t timeout, uint32_t codingFlags, const video::RouteConnectRecord& record,
                            VoqCallback callback, void* context);
    // Switches the kept connection between live and replay; `callback` replaces the completion.
    void switchStream(uint32_t timeout, bool replay, VoqCallback callback, void* context);
    // kind 1: check for `duration` ms; kind 2: the bandwidth `value` is known; other: no check.
    void setBandwidthCheck(uint32_t kind, uint32_t duration, uint32_t value);
    // Keep-alives go out this often while connected (5 s unless set); takes effect at the next connect.
    void setKeepAliveInterval(uint32_t milliseconds) { keepAliveMs_ = milliseconds; }
    uint32_t stage() const { return stage_.load(); }
    int32_t bandwidthResult() const { return bandwidthResult_.load(); }

    struct EncoderSettings {
        uint32_t d = 1;
        uint32_t c = 1;
    };
    // The encoder set-up for a known bandwidth value (kbit/s).
    static EncoderSettings encoderSettingsFor(uint32_t bandwidth);

    void seek(uint32_t seconds, uint16_t milliseconds, const float* region);
    // A paused replay sends nothing: the stream time-out (0: none) rests while the speed asked for is 0 and
    // holds again, counted afresh, with the next speed or stream.
    void setVideoTimeout(uint32_t milliseconds);
    void setSpeed(int32_t speed);
    uint64_t getReplayPosition() const;
    void update(uint64_t time);
    void setTileLayout(const LayoutTile* tiles, uint32_t count);
    uint32_t layoutTileCount();
    void setClientStateCallback(void (*callback)(void*, uint32_t, const void*), void* user);
    bool exclusiveStream() const { return exclusiveStream_.load(); }

private:
    static void onPostConnect(void* user, const VoqHeader& header, VoqInputStream& payload);
    static void onSalvoAnswer(void* user, const VoqHeader& header, VoqInputStream& payload);
    static void onSeekAnswer(void* user, const VoqHeader& header, VoqInputStream& payload);
    static void onSpeedAnswer(void* user, const VoqHeader& header, VoqInputStream& payload);
    static void onReplayMessage(void* user, const VoqHeader& header, VoqInputStream& payload);
    static void onKeepAlive(void* user, const VoqHeader& header, VoqInputStream& payload);
    void runSequence();
    void beginSequence(uint32_t timeout, uint32_t codingFlags, VoqCallback callback, void* context);
    void sendSalvo();
    void sendSwitch();
    void setUpEncoder(uint32_t bandwidth);
    void continueAfterBandwidth();
    static void onBandwidthAnswer(void* user, const VoqHeader& header, VoqInputStream& payload);
    static void onSwitchAnswer(void* user, const VoqHeader& header, VoqInputStream& payload);
    static void onSalvoTimer(void* user, const VoqHeader& header, VoqInputStream& payload);
    void finish(uint32_t mode, const VoqHeader& header, VoqInputStream& payload);
    void sendPendingSeek();
    void sendSpeed(int32_t speed);
    void applyVideoTimeout();
    void sendLayout();
    static void onExclusiveConnect(void* user, const VoqHeader& header, VoqInputStream& payload);
    static void onExclusiveCheck(void* user, const VoqHeader& header, VoqInputStream& payload);
    void notifyState(uint32_t code, const void* data);
    VoqCallback takeCompletion(void*& context);

    sys::Mutex completionLock_{"RtpVideoClient: completion"};
    VoqCallback connectedCallback_ = nullptr;
    void* connectedContext_ = nullptr;
    std::atomic<bool> exclusiveStream_{false};
    std::atomic<uint32_t> replayPositionSeconds_{0};
    std::atomic<uint32_t> replayPositionExtra_{0};
    std::atomic<uint32_t> stage_{0};
    std::atomic<int32_t> sequenceState_{0};
    std::atomic<int32_t> wantedSpeed_{kNoSpeed};
    std::atomic<int32_t> sentSpeed_{kNoSpeed};
    std::atomic<int32_t> confirmedSpeed_{kNoSpeed};
    std::atomic<bool> speedInFlight_{false};
    std::atomic<bool> seekInFlight_{false};
    // The seconds of the seek in flight, for its answer's notification.
    std::atomic<uint32_t> seekInFlightSeconds_{0};
    std::atomic<uint64_t> lastSpeedTime_{0};
    std::atomic<uint32_t> connectTimeout_{0};
    std::atomic<uint32_t> keepAliveMs_{5000};
    sys::Mutex videoTimeoutLock_{"RtpVideoClient: video time-out"};
    uint32_t videoTimeoutMs_ = 0;        // as set, guarded by videoTimeoutLock_
    uint32_t appliedVideoTimeoutMs_ = 0; // in force on the connection, guarded by videoTimeoutLock_
    std::atomic<int32_t> bandwidthResult_{-1};
    sys::Mutex seekLock_{"RtpVideoClient: pending seek"};
    uint32_t pendingSeekSeconds_ = 0;
    uint16_t pendingSeekMilliseconds_ = 0;
    float pendingSeekRegion_[4] = {};
    bool pendingSeekHasRegion_ = false;
    // The record of the last route, recording or switch connect (written before the request goes out).
    video::RouteConnectRecord record_;
    std::atomic<bool> switchForm_{false};
    std::atomic<uint32_t> bandwidthCheckDuration_{0};
    std::atomic<uint32_t> knownBandwidth_{0};
    // Which half of a bandwidth check arrived first: 0 none, 1 the answer, 2 the result message.
    std::atomic<uint32_t> bandwidthWaiter_{0};
    void (*stateCallback_)(void*, uint32_t, const void*) = nullptr;
    void* stateUser_ = nullptr;
    sys::Mutex layoutLock_{"RtpVideoClientPriv: decoder sessions"};
    LayoutTile layoutTiles_[kMaxLayoutTiles];
    uint32_t layoutCount_ = 0;
    sys::ThreadChecker thread_; // the main thread, asserted by the operations said above to run there
};

} // namespace voqplus
