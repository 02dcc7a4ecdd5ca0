#include "voq/voq_connection.h"

#include "device/commands.h"
#include "device/talkback_log.h"
#include "device/tls_identity.h"
#include "video/video_hub.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace camsim {

namespace {

// Replay: the coding flag of a recording stream, its seek and speed requests and the position message.
constexpr uint32_t kCodingReplay = 0x02000000;
constexpr uint32_t kReplaySeekRequest = 0x09050C31;
constexpr uint32_t kReplaySpeedRequest = 0x09020431;
constexpr uint32_t kReplaySeekTimeMessage = 0x09050C30;
constexpr uint32_t kReplayStopMessage = 0x09030030;
// Switches a recording stream of the connection to live (value 1) and back (value 0).
constexpr uint32_t kReplayLiveRequest = 0x09630831;
// A route connect asking for the transcoder's stream, and the answer when every transcoder session is taken.
constexpr uint32_t kCodingTranscode = 0x00200000;
constexpr uint32_t kOutOfTranscoderSessions = 112;
// The encoder settings that shape the transcoder's output: class (3 full size) and step (frame divisor).
constexpr uint16_t kEncoderClassCommand = 0x0608;
constexpr uint16_t kEncoderStepCommand = 0x0606;
constexpr uint32_t kEncoderFullClass = 3;

} // namespace

namespace wire = voqplus::wire;
using namespace std::chrono_literals;

namespace {

constexpr size_t kMaxQueuedMedia = 4 * 1024 * 1024;
constexpr auto kRefusalDelay = 200ms;
// How long a closing connection still tries to send what it has queued (a restart's message).
constexpr auto kDrainTime = 300ms;

uint32_t randomSession() {
    uint32_t v = 0;
    while (v == 0) {
        RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v);
    }
    return v;
}

} // namespace

VoqConnection::VoqConnection(DeviceHooks& device, int fd, const sockaddr_in& peer, SSL_CTX* ctx)
    : device_(device), fd_(fd), peer_(peer), ctx_(ctx) {
    // From the accept on: a connection the camera counts has its deadline.
    loginDeadline_ = loginNow() + device_.state().options().loginTimeout;
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

VoqConnection::~VoqConnection() {
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

void VoqConnection::start() {
    thread_ = std::thread([this] { run(); });
}

void VoqConnection::stop() {
    stop_ = true;
    wake();
}

void VoqConnection::wake() {
    const uint64_t one = 1;
    if (wakeFd_ >= 0) {
        (void)!write(wakeFd_, &one, sizeof one);
    }
}

VoqConnection::Clock::time_point VoqConnection::loginNow() const {
    const auto& clock = device_.state().options().loginClock;
    return clock ? clock() : Clock::now();
}

void VoqConnection::run() {
    if (handshake()) {
        while (!stop_ && !closing_) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            int timeout = 1000;
            if (phase_ != Phase::LoggedIn || level_ == Level::None) {
                // Connections that never log in, or only anonymously, would hold a slot for good.
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(loginDeadline_ - loginNow());
                if (left.count() <= 0 && phase_ != Phase::Refused) {
                    break;
                }
                timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, timeout));
            }
            {
                std::lock_guard lock(queueMutex_);
                if (!writing_.empty()) {
                    fds[0].events |= POLLOUT;
                } else if (!queue_.empty()) {
                    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                        queue_.front().due - Clock::now());
                    timeout = static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 1000));
                }
            }
            if (SSL_pending(ssl_) > 0) {
                timeout = 0;
            }
            if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
                break;
            }
            if (fds[1].revents & POLLIN) {
                uint64_t n;
                (void)!read(wakeFd_, &n, sizeof n);
            }
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) || SSL_pending(ssl_) > 0) {
                if (!readAvailable()) {
                    break;
                }
            }
            if (!closing_ && !writeDue()) {
                break;
            }
        }
        if (stop_ && !closing_) {
            drain();
        }
    }
    endMedia();
    if (ssl_ != nullptr) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    close(fd_);
    if (udpFd_ >= 0) {
        close(udpFd_);
    }
    session_ = 0;
    finished_ = true;
}

bool VoqConnection::handshake() {
    ssl_ = SSL_new(ctx_);
    if (ssl_ == nullptr || !device_.tls().applyTo(ssl_, &certificateGeneration_)) {
        return false;
    }
    SSL_set_fd(ssl_, fd_);
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // The TLS handshake belongs to the log-in and ends with it.
    while (!stop_ && loginNow() < loginDeadline_) {
        ERR_clear_error();
        const int r = SSL_accept(ssl_);
        if (r == 1) {
            return true;
        }
        const int e = SSL_get_error(ssl_, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            return false;
        }
        pollfd fds[2] = {{fd_, static_cast<short>(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0},
                         {wakeFd_, POLLIN, 0}};
        poll(fds, 2, 200);
    }
    return false;
}

bool VoqConnection::readAvailable() {
    uint8_t buffer[16384];
    for (;;) {
        ERR_clear_error();
        const int n = SSL_read(ssl_, buffer, sizeof buffer);
        if (n > 0) {
            decoder_.feed(buffer, static_cast<size_t>(n));
            continue;
        }
        const int e = SSL_get_error(ssl_, n);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            break;
        }
        return false; // closed or broken
    }
    wire::Frame frame;
    for (;;) {
        const wire::DecodeStatus status = decoder_.next(frame);
        if (status == wire::DecodeStatus::NeedMore) {
            return true;
        }
        if (status == wire::DecodeStatus::Invalid) {
            return false;
        }
        handleFrame(frame);
        if (closing_) {
            return true;
        }
    }
}

bool VoqConnection::writeDue() {
    for (;;) {
        if (writing_.empty()) {
            std::lock_guard lock(queueMutex_);
            if (queue_.empty() || queue_.front().due > Clock::now()) {
                return true;
            }
            Outgoing& next = queue_.front();
            writing_ = std::move(next.bytes);
            writingAfter_ = next.after;
            if (next.media) {
                queuedMediaBytes_ -= writing_.size();
            }
            queue_.pop_front();
            written_ = 0;
        }
        while (written_ < writing_.size()) {
            ERR_clear_error();
            const int n =
                SSL_write(ssl_, writing_.data() + written_, static_cast<int>(writing_.size() - written_));
            if (n > 0) {
                written_ += static_cast<size_t>(n);
                continue;
            }
            const int e = SSL_get_error(ssl_, n);
            if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
                return true;
            }
            return false;
        }
        writing_.clear();
        const After after = writingAfter_;
        writingAfter_ = After::Nothing;
        switch (after) {
        case After::Nothing:
            break;
        case After::Close:
            closing_ = true;
            return false;
        case After::Reboot:
            device_.requestReboot();
            break;
        case After::Move:
            device_.requestMove();
            break;
        }
    }
}

void VoqConnection::drain() {
    const auto deadline = Clock::now() + kDrainTime;
    while (Clock::now() < deadline) {
        {
            std::lock_guard lock(queueMutex_);
            if (writing_.empty() && (queue_.empty() || queue_.front().due > Clock::now())) {
                return;
            }
        }
        if (!writeDue() || closing_) {
            return;
        }
        pollfd fds{fd_, POLLOUT, 0};
        poll(&fds, 1, 20);
    }
}

void VoqConnection::queue(Bytes bytes, std::chrono::milliseconds delay, After after, bool media) {
    {
        std::lock_guard lock(queueMutex_);
        if (media) {
            if (queuedMediaBytes_ + bytes.size() > kMaxQueuedMedia) {
                return; // a client that cannot keep up loses video, not the connection
            }
            queuedMediaBytes_ += bytes.size();
        }
        Outgoing item{Clock::now() + delay, std::move(bytes), after, media};
        // Late answers wait in due order; everything else keeps its order.
        auto at = queue_.end();
        while (at != queue_.begin() && std::prev(at)->due > item.due) {
            --at;
        }
        queue_.insert(at, std::move(item));
    }
    wake();
}

void VoqConnection::queueFrame(wire::FrameHeader header, const Bytes& payload,
                               std::chrono::milliseconds delay, After after) {
    queue(wire::encodeFrame(header, payload), delay, after);
}

void VoqConnection::sendMessage(uint32_t code, const Bytes& payload, uint16_t numeric) {
    const uint32_t session = session_;
    if (session == 0 || !receivesMessages_) {
        return; // the anonymous log-in may know nothing of the camera
    }
    wire::FrameHeader h;
    h.kind = wire::FrameKind::Message;
    h.code = code;
    h.number = numeric;
    h.session = session;
    queueFrame(h, payload);
}

void VoqConnection::handleFrame(const wire::Frame& frame) {
    using K = wire::FrameKind;
    const K kind = frame.header.kind;
    if (phase_ == Phase::Refused) {
        return;
    }
    if (phase_ == Phase::AwaitHello) {
        kind == K::Hello ? onHello(frame) : void(closing_ = true);
        return;
    }
    if (phase_ == Phase::AwaitProof) {
        kind == K::Proof ? onProof(frame) : void(closing_ = true);
        return;
    }
    switch (kind) {
    case K::Request:
        onRequest(frame);
        break;
    case K::Ping: {
        wire::FrameHeader h;
        h.kind = K::Pong;
        h.transaction = frame.header.transaction;
        h.session = session_;
        queueFrame(h, {});
        break;
    }
    case K::Pong:
        break;
    case K::Bye:
        closing_ = true;
        break;
    case K::MediaConnect:
        onMediaConnect(frame);
        break;
    case K::MediaDisconnect:
        onMediaDisconnect(frame);
        break;
    case K::MediaPacket:
        onMediaPacket(frame);
        break;
    default:
        closing_ = true;
        break;
    }
}

void VoqConnection::refuse(uint32_t result) {
    wire::FrameHeader h;
    h.kind = wire::FrameKind::Welcome;
    h.result = result;
    // A refusal is answered late to slow down guessing, and ends the connection.
    queueFrame(h, wire::encodeWelcome(wire::Welcome{}),
               std::chrono::duration_cast<std::chrono::milliseconds>(kRefusalDelay), After::Close);
    phase_ = Phase::Refused;
}

void VoqConnection::onHello(const wire::Frame& frame) {
    if (!wire::decodeHello(frame.payload, hello_)) {
        closing_ = true;
        return;
    }
    if (hello_.version != wire::kVersion) {
        refuse(0x10);
        return;
    }
    level_ = CameraState::levelOfUser(hello_.user);
    if (level_ == Level::None && !hello_.user.empty()) {
        refuse(0xA0);
        return;
    }
    // The anonymous log-in proves nothing but the TLS session; it grants level 0, which may make the identity
    // reads only. Its key (the empty password under the camera's anonymous salt) was derived once at start.
    account_ = device_.state().accountKey(level_);
    wire::randomBytes(deviceNonce_.data(), deviceNonce_.size());
    wire::Challenge challenge;
    challenge.deviceNonce = deviceNonce_;
    challenge.flags = account_.noPassword ? wire::kChallengeNoPassword : 0;
    challenge.iterations = account_.iterations;
    challenge.salt = account_.salt;
    wire::FrameHeader h;
    h.kind = wire::FrameKind::Challenge;
    if (!hello_.user.empty()) {
        device_.tls().noteNamedLogin(certificateGeneration_);
    }
    queueFrame(h, wire::encodeChallenge(challenge), device_.state().beginLogin(!hello_.user.empty()));
    phase_ = Phase::AwaitProof;
}

void VoqConnection::onProof(const wire::Frame& frame) {
    wire::Binding binding{};
    wire::Proof received{};
    if (frame.payload.size() != wire::kProofSize || !wire::tlsBinding(ssl_, binding) ||
        account_.key.size() != wire::kKeySize) {
        refuse(0xA0);
        return;
    }
    std::copy(frame.payload.begin(), frame.payload.end(), received.begin());
    wire::Key key;
    std::copy(account_.key.begin(), account_.key.end(), key.begin());
    const wire::Proof expected =
        wire::clientProof(key, deviceNonce_, hello_.clientNonce, hello_.user, binding);
    const bool match = wire::proofsEqual(expected, received);
    if (device_.state().takeLoginRefusal() || !match) {
        refuse(0xA0);
        return;
    }
    wire::Welcome welcome;
    welcome.level = static_cast<uint8_t>(level_);
    welcome.flags = device_.state().waitsForInitialPassword() ? wire::kWelcomeInitialPassword : 0;
    welcome.deviceProof = wire::deviceProof(key, hello_.clientNonce, deviceNonce_, binding);
    wire::FrameHeader h;
    h.kind = wire::FrameKind::Welcome;
    h.session = randomSession();
    queueFrame(h, wire::encodeWelcome(welcome));
    // Messages from other threads may follow only once the WELCOME is queued ahead of them.
    receivesMessages_ = level_ != Level::None;
    session_ = h.session;
    phase_ = Phase::LoggedIn;
}

void VoqConnection::onRequest(const wire::Frame& frame) {
    if (onReplayRequest(frame)) {
        return;
    }
    const wire::FrameHeader& in = frame.header;
    const bool wantsAnswer = (in.flags & wire::kFlagNoResponse) == 0;
    wire::FrameHeader h;
    h.kind = wire::FrameKind::Response;
    h.code = in.code;
    h.number = in.number;
    h.session = in.session;
    h.transaction = in.transaction;
    if (in.session != 0 && in.session != session_) {
        if (wantsAnswer) {
            h.result = 0xB0;
            queueFrame(h, {});
        }
        return;
    }
    const Outcome outcome =
        device_.state().handleRequest(level_, in.code, in.number, frame.payload, wantsAnswer);
    // The video client's key frame request: a write of the line's quantiser adjustment without a value.
    if (in.code >> 16 == cmd::CONF_ENC_QUANT_ADJUST && frame.payload.empty()) {
        device_.video().requestKeyFrame(in.number);
    }
    switch (outcome.what) {
    case Disposition::Answer: {
        h.result = outcome.result;
        h.flags = outcome.result == 0 ? wire::kFlagAccepted : 0;
        const After after = outcome.rebootAfterAnswer ? After::Reboot
                            : outcome.moveAfterAnswer ? After::Move
                                                      : After::Nothing;
        queueFrame(h, outcome.result == 0 ? outcome.payload : Bytes{}, outcome.delay, after);
        break;
    }
    case Disposition::NoAnswer:
        if (outcome.rebootAfterAnswer) {
            device_.requestReboot();
        } else if (outcome.moveAfterAnswer) {
            device_.requestMove();
        }
        break;
    case Disposition::Drop:
        closing_ = true;
        break;
    case Disposition::Stall:
        break;
    case Disposition::Garbage: {
        Bytes junk(48);
        RAND_bytes(junk.data(), static_cast<int>(junk.size()));
        junk[0] = 0xDE; // never the frame magic
        queue(std::move(junk));
        break;
    }
    case Disposition::RebootSilent:
        device_.requestReboot();
        break;
    }
    sendFollowUps(outcome);
}

void VoqConnection::sendFollowUps(const Outcome& outcome) {
    if (outcome.result != 0 ||
        (outcome.what != Disposition::Answer && outcome.what != Disposition::NoAnswer)) {
        return;
    }
    if (outcome.toEveryone) {
        device_.broadcast(*outcome.toEveryone);
    }
    for (const DeviceMessage& message : outcome.followUps) {
        wire::FrameHeader h;
        h.kind = wire::FrameKind::Message;
        h.code = message.code;
        h.number = message.numeric;
        h.session = session_;
        queueFrame(h, message.payload, outcome.delay + message.delay);
    }
}

void VoqConnection::onMediaConnect(const wire::Frame& frame) {
    wire::FrameHeader h;
    h.kind = wire::FrameKind::MediaConnect;
    h.transaction = frame.header.transaction;
    h.number = frame.header.number;
    wire::MediaConnect request;
    if (level_ == Level::None) {
        h.result = 0xA0;
        queueFrame(h, {});
        return;
    }
    std::chrono::milliseconds delay{0};
    if (auto fault = device_.state().takeMediaConnectFault()) {
        switch (fault->kind) {
        case FaultKind::DropConnection:
            closing_ = true;
            return;
        case FaultKind::Stall:
            return;
        case FaultKind::Garbage: {
            Bytes junk(48);
            RAND_bytes(junk.data(), static_cast<int>(junk.size()));
            junk[0] = 0xDE; // never the frame magic
            queue(std::move(junk));
            return;
        }
        case FaultKind::ErrorResult:
            h.result = fault->result;
            queueFrame(h, {});
            return;
        case FaultKind::Late:
            delay = fault->delay;
            break;
        default:
            break;
        }
    }
    if (!wire::decodeMediaConnect(frame.payload, request) ||
        (request.transport == wire::kTransportUdp && request.udpPort == 0)) {
        h.result = 0x80;
        queueFrame(h, {});
        return;
    }
    const uint16_t line = frame.header.number == 0 ? 1 : frame.header.number;
    const uint32_t mediaSession = randomSession();
    uint32_t ssrc = 0;
    const bool replay = (request.codingFlags & kCodingReplay) != 0;
    if (replay && (line > device_.state().options().lines.size() || device_.state().recording().empty())) {
        h.result = 0x40;
        queueFrame(h, {});
        return;
    }
    if ((request.codingFlags & wire::kCodingTalkback) == 0) {
        RtpSink sink;
        if (request.transport == wire::kTransportUdp) {
            if (!openUdp()) {
                h.result = 0xFF;
                queueFrame(h, {});
                return;
            }
            const uint16_t port = request.udpPort;
            sink = [this, port](const uint8_t* data, size_t size) { sendUdp(data, size, port); };
        } else {
            sink = [this, mediaSession, line](const uint8_t* data, size_t size) {
                wire::FrameHeader p;
                p.kind = wire::FrameKind::MediaPacket;
                p.session = mediaSession;
                p.number = line;
                queue(wire::encodeFrame(p, data, size), {}, After::Nothing, true);
            };
        }
        if (replay) {
            const bool transcoded = (request.codingFlags & kCodingTranscode) != 0 &&
                                    device_.state().options().transcoderSessions > 0;
            if (transcoded && !device_.video().reserveTranscoder()) {
                h.result = kOutOfTranscoderSessions;
                queueFrame(h, {});
                return;
            }
            ssrc = randomSession();
            auto stream = makeReplay(line, ssrc, sink);
            std::unique_ptr<ReplayStream> old;
            {
                std::lock_guard lock(mediaMutex_);
                old = std::exchange(replay_, std::move(stream));
                dropSwitchableLocked();
                switchable_ = {mediaSession, line, std::move(sink), transcoded};
            }
            h.session = mediaSession;
            h.flags = wire::kFlagAccepted;
            wire::Writer answer;
            answer.u32(ssrc);
            queueFrame(h, answer.bytes, delay);
            return;
        }
        auto subscription = device_.video().subscribe(line, std::move(sink));
        if (!subscription) {
            h.result = 0x40;
            queueFrame(h, {});
            return;
        }
        ssrc = subscription->ssrc;
        std::lock_guard lock(mediaMutex_);
        media_.push_back({mediaSession, line, subscription->id});
    } else {
        std::lock_guard lock(mediaMutex_);
        talkbackSessions_.push_back(mediaSession);
    }
    h.session = mediaSession;
    h.flags = wire::kFlagAccepted;
    wire::Writer answer;
    answer.u32(ssrc);
    queueFrame(h, answer.bytes, delay);
}

// Where the options damage the recording: the replay's end and gap, milliseconds since 2000-01-01.
static ReplayCourse replayCourseOf(const CameraOptions& options, uint32_t recordingEnd) {
    auto before = [&](int32_t seconds) { return (uint64_t(recordingEnd) - uint64_t(seconds)) * 1000; };
    ReplayCourse course;
    if (options.replayStopBeforeEnd >= 0) {
        course.endMs = before(options.replayStopBeforeEnd);
    } else if (options.recordingLengthError != 0) {
        course.endMs = before(0);
    }
    if (options.replayGapBeforeEnd >= 0 && options.replayGapSeconds != 0) {
        course.gapFromMs = before(options.replayGapBeforeEnd);
        course.gapToMs = course.gapFromMs + uint64_t(options.replayGapSeconds) * 1000;
    }
    return course;
}

std::unique_ptr<ReplayStream> VoqConnection::makeReplay(uint16_t line, uint32_t ssrc, RtpSink sink) {
    const CameraOptions& options = device_.state().options();
    return std::make_unique<ReplayStream>(
        options.lines[line - 1], line, ssrc, device_.state().recording().front().start, std::move(sink),
        [this](uint32_t seconds, uint32_t milliseconds) {
            device_.state().noteReplayPosition(uint64_t(seconds) * 1000 + milliseconds);
            wire::Writer position;
            position.u32(seconds);
            position.u32(milliseconds);
            sendMessage(kReplaySeekTimeMessage, position.bytes, 0);
        },
        replayCourseOf(options, device_.state().recording().back().end),
        [this] { sendMessage(kReplayStopMessage, {}, 0); });
}

// The recording stream of a route connect becomes the line's live stream (and back), on the same media
// session and transport. False when the connection has no such stream.
bool VoqConnection::switchLive(bool live) {
    std::unique_ptr<ReplayStream> ended;
    uint64_t endedLive = 0;
    {
        std::lock_guard lock(mediaMutex_);
        if (!switchable_.sink) {
            return false;
        }
        if (live && replay_) {
            ended = std::move(replay_);
            auto subscription = switchable_.transcoded
                                    ? device_.video().subscribeTranscoded(switchable_.line,
                                                                          transcodedOutput(switchable_.line),
                                                                          switchable_.sink)
                                    : device_.video().subscribe(switchable_.line, switchable_.sink);
            if (subscription) {
                media_.push_back({switchable_.session, switchable_.line, subscription->id});
            }
        } else if (!live && !replay_) {
            auto it = std::find_if(media_.begin(), media_.end(),
                                   [&](const MediaStream& m) { return m.session == switchable_.session; });
            if (it != media_.end()) {
                endedLive = it->subscription;
                media_.erase(it);
            }
            replay_ = makeReplay(switchable_.line, randomSession(), switchable_.sink);
        }
    }
    if (endedLive != 0) {
        device_.video().unsubscribe(endedLive);
    }
    return true;
}

void VoqConnection::dropSwitchableLocked() {
    if (switchable_.transcoded) {
        device_.video().releaseTranscoder();
    }
    switchable_ = Switchable{};
}

VideoLine VoqConnection::transcodedOutput(uint16_t line) {
    const VideoLine& source = device_.state().options().lines[line - 1];
    auto setting = [&](uint16_t command, uint32_t fallback) {
        const auto value = device_.state().config(command, line);
        if (!value || value->size() != 4) {
            return fallback;
        }
        const Bytes& v = *value;
        return voqplus::wire::load32(v.data());
    };
    VideoLine out = source;
    out.codec = VideoCodec::H264;
    out.analytics = false;
    if (setting(kEncoderClassCommand, kEncoderFullClass) != kEncoderFullClass) {
        // Half the size, kept a multiple of 8 as every line is.
        out.width = std::max(8, source.width / 2 / 8 * 8);
        out.height = std::max(8, source.height / 2 / 8 * 8);
    }
    const uint32_t step = std::clamp<uint32_t>(setting(kEncoderStepCommand, 1), 1, 30);
    out.framesPerSecond = std::max(1, source.framesPerSecond / static_cast<int>(step));
    return out;
}

std::unique_ptr<ReplayStream> VoqConnection::takeReplay() {
    std::lock_guard lock(mediaMutex_);
    return std::move(replay_);
}

// The head of the answer to a replay control request.
static wire::FrameHeader replayResponseTo(const wire::Frame& frame) {
    wire::FrameHeader h;
    h.kind = wire::FrameKind::Response;
    h.code = frame.header.code;
    h.number = frame.header.number;
    h.session = frame.header.session;
    h.transaction = frame.header.transaction;
    return h;
}

bool VoqConnection::onReplayRequest(const wire::Frame& frame) {
    const uint32_t code = frame.header.code;
    if (code == kReplayLiveRequest && frame.payload.size() == 4) {
        const bool live = frame.payload[3] != 0;
        if (!switchLive(live)) {
            return false;
        }
        wire::FrameHeader h = replayResponseTo(frame);
        h.flags = wire::kFlagAccepted;
        if ((frame.header.flags & wire::kFlagNoResponse) == 0) {
            queueFrame(h, frame.payload);
        }
        return true;
    }
    if (code != kReplaySeekRequest && code != kReplaySpeedRequest) {
        return false;
    }
    std::lock_guard lock(mediaMutex_);
    if (!replay_) {
        return false;
    }
    wire::FrameHeader h = replayResponseTo(frame);
    const bool wantsAnswer = (frame.header.flags & wire::kFlagNoResponse) == 0;
    const Bytes& p = frame.payload;
    Bytes answer;
    if (p.size() < 4) {
        h.result = 0x80;
    } else {
        const uint32_t value = voqplus::wire::load32(p.data());
        if (code == kReplaySeekRequest) {
            const std::optional<Fault> fault = device_.state().takeReplayFault(code);
            if (fault && fault->kind == FaultKind::ErrorResult) {
                h.result = fault->result;
                if (wantsAnswer) {
                    queueFrame(h, {});
                }
                return true;
            }
            const std::chrono::milliseconds delay =
                fault && fault->kind == FaultKind::Late ? fault->delay : std::chrono::milliseconds(0);
            const uint32_t milliseconds = p.size() >= 6 ? uint32_t(p[4]) << 8 | p[5] : 0;
            h.flags = wire::kFlagAccepted;
            std::function<void()> moved;
            if (wantsAnswer) {
                moved = [this, h] { queueFrame(h, {}); };
            }
            // Answered by the replay once it is at the new place.
            replay_->seek(value, milliseconds == 0xFFFF ? 0 : milliseconds, delay, std::move(moved),
                          fault && fault->kind == FaultKind::SplitPicture);
            return true;
        } else {
            wire::Writer speed;
            speed.u32(uint32_t(replay_->setSpeed(int32_t(value))));
            answer = speed.bytes;
        }
        h.flags = wire::kFlagAccepted;
    }
    if (wantsAnswer) {
        queueFrame(h, answer);
    }
    return true;
}

void VoqConnection::onMediaDisconnect(const wire::Frame& frame) {
    std::unique_ptr<ReplayStream> endedReplay;
    std::vector<uint64_t> ended;
    {
        std::lock_guard lock(mediaMutex_);
        std::erase_if(talkbackSessions_, [&](uint32_t session) {
            return session == frame.header.session || frame.header.session == 0;
        });
        // The replay ends with its own stream (or with all of them), not with another of the connection.
        if (switchable_.session == frame.header.session || frame.header.session == 0) {
            endedReplay = std::move(replay_);
            dropSwitchableLocked();
        }
        for (auto it = media_.begin(); it != media_.end();) {
            if (it->session == frame.header.session ||
                (frame.header.session == 0 && it->line == frame.header.number)) {
                ended.push_back(it->subscription);
                it = media_.erase(it);
            } else {
                ++it;
            }
        }
    }
    endedReplay.reset(); // its thread is joined outside the lock
    for (uint64_t id : ended) {
        device_.video().unsubscribe(id);
    }
}

void VoqConnection::onMediaPacket(const wire::Frame& frame) {
    {
        std::lock_guard lock(mediaMutex_);
        if (std::find(talkbackSessions_.begin(), talkbackSessions_.end(), frame.header.session) ==
            talkbackSessions_.end()) {
            return; // only the audio of a talkback stream of this connection is taken
        }
    }
    device_.talkback().add(frame.payload.data(), frame.payload.size());
}

void VoqConnection::endMedia() {
    takeReplay();
    std::vector<MediaStream> streams;
    {
        std::lock_guard lock(mediaMutex_);
        talkbackSessions_.clear();
        dropSwitchableLocked();
        streams.swap(media_);
    }
    for (const MediaStream& s : streams) {
        device_.video().unsubscribe(s.subscription);
    }
}

bool VoqConnection::openUdp() {
    if (udpFd_ >= 0) {
        return true;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, device_.state().address().c_str(), &local.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    udpFd_ = fd;
    return true;
}

void VoqConnection::sendUdp(const uint8_t* data, size_t size, uint16_t port) {
    sockaddr_in to = peer_;
    to.sin_port = htons(port);
    (void)sendto(udpFd_, data, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

} // namespace camsim
