// One client connection of the control protocol: TLS, log-in, requests, messages and media, all on one
// thread that owns the socket. Other threads only queue frames for it.
#pragma once

#include "camsim/camera.h"
#include "device/camera_state.h"
#include "device/device_hooks.h"
#include "video/replay_stream.h"

#include <voqplus/wire.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <thread>

struct ssl_st;
struct ssl_ctx_st;

namespace camsim {

class VoqConnection {
public:
    VoqConnection(DeviceHooks& device, int fd, const sockaddr_in& peer, ssl_ctx_st* ctx);
    ~VoqConnection(); // stops and joins
    VoqConnection(const VoqConnection&) = delete;
    VoqConnection& operator=(const VoqConnection&) = delete;

    void start();
    void stop();
    bool finished() const { return finished_; }
    bool loggedIn() const { return session_ != 0; }

    void sendMessage(uint32_t code, const Bytes& payload, uint16_t numeric);

private:
    using Clock = std::chrono::steady_clock;
    enum class After { Nothing, Close, Reboot, Move };
    struct Outgoing {
        Clock::time_point due;
        Bytes bytes;
        After after = After::Nothing;
        bool media = false;
    };
    std::unique_ptr<ReplayStream> replay_; // guarded by mediaMutex_
    struct MediaStream {
        uint32_t session;
        uint16_t line;
        uint64_t subscription;
    };

    void run();
    bool handshake();
    bool readAvailable();
    bool writeDue();
    void handleFrame(const voqplus::wire::Frame& frame);
    void onHello(const voqplus::wire::Frame& frame);
    void onProof(const voqplus::wire::Frame& frame);
    void onRequest(const voqplus::wire::Frame& frame);
    void onMediaConnect(const voqplus::wire::Frame& frame);
    // The messages a carried-out request causes (a changed setting, a bandwidth check's result).
    void sendFollowUps(const Outcome& outcome);
    void onMediaDisconnect(const voqplus::wire::Frame& frame);
    void onMediaPacket(const voqplus::wire::Frame& frame);
    // Replay control of this connection's replay stream (seek, speed); false when it is not such a request.
    bool onReplayRequest(const voqplus::wire::Frame& frame);
    std::unique_ptr<ReplayStream> takeReplay();
    std::unique_ptr<ReplayStream> makeReplay(uint16_t line, uint32_t ssrc, RtpSink sink);
    bool switchLive(bool live);
    void refuse(uint32_t result);
    void queue(Bytes bytes, std::chrono::milliseconds delay = {}, After after = After::Nothing,
               bool media = false);
    void queueFrame(voqplus::wire::FrameHeader header, const Bytes& payload,
                    std::chrono::milliseconds delay = {}, After after = After::Nothing);
    bool openUdp();
    void sendUdp(const uint8_t* data, size_t size, uint16_t port);
    void endMedia();
    // Sends what is queued and due, for a short while, before the connection closes on stop().
    void drain();
    void wake();

    DeviceHooks& device_;
    int fd_;
    sockaddr_in peer_;
    ssl_ctx_st* ctx_;
    ssl_st* ssl_ = nullptr;
    uint64_t certificateGeneration_ = 0; // of the certificate the handshake put on this connection
    int wakeFd_ = -1;
    std::atomic<int> udpFd_{-1};
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    bool closing_ = false;

    // Log-in state (connection thread only, except session_ which others read).
    enum class Phase { AwaitHello, AwaitProof, LoggedIn, Refused } phase_ = Phase::AwaitHello;
    voqplus::wire::Hello hello_;
    voqplus::wire::Nonce deviceNonce_{};
    AccountKey account_;
    Level level_ = Level::None;
    std::atomic<uint32_t> session_{0};
    std::atomic<bool> receivesMessages_{false}; // logged in to an account (not anonymously)
    Clock::time_point loginNow() const;
    Clock::time_point loginDeadline_;

    voqplus::wire::FrameDecoder decoder_;
    Bytes writing_;
    size_t written_ = 0;
    After writingAfter_ = After::Nothing;

    std::mutex queueMutex_;
    std::deque<Outgoing> queue_;
    size_t queuedMediaBytes_ = 0;

    std::mutex mediaMutex_;
    std::vector<MediaStream> media_;
    std::vector<uint32_t> talkbackSessions_; // media sessions that carry audio to the camera
    // The stream of the last recording connect, which may switch to live and back; a transcoded one holds
    // a transcoder session while it lasts.
    struct Switchable {
        uint32_t session = 0;
        uint16_t line = 0;
        RtpSink sink;
        bool transcoded = false;
    } switchable_;
    // Ends the switchable stream's claim (its transcoder session); mediaMutex_ held.
    void dropSwitchableLocked();
    // The transcoder's output for a line as the encoder settings stand.
    VideoLine transcodedOutput(uint16_t line);
};

} // namespace camsim
