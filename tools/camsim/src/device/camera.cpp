#include "camsim/camera.h"
#include "camsim/head_metadata.h"

#include "device/camera_state.h"
#include "device/commands.h"
#include "device/device_hooks.h"
#include "device/device_messages.h"
#include "device/talkback_log.h"
#include "device/tls_identity.h"
#include "http/snapshot_server.h"
#include "video/snapshot.h"
#include "video/video_hub.h"
#include "voq/scan_responder.h"
#include "voq/voq_server.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <thread>

namespace camsim {

namespace {

bool cameraIsLoopback(const std::string& address) {
    in_addr a{};
    return inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

} // namespace

// Owns the camera's servers and restarts them for reboots and address changes on its own control thread, so
// that a server thread asking for a reboot is never the one that has to wait for itself.
class Camera::Impl final : public DeviceHooks {
public:
    explicit Impl(CameraOptions options) : state_(options), video_(options.lines, options.groundScene) {
        video_.setTranscoderSessions(options.transcoderSessions);
        if (options.ptz) {
            video_.setViewSource([this] { return int{state_.ptzPosition().pan}; });
            if (options.ptzFrameMetadata) {
                video_.setMetadataSource([this] { return headMetadataMessage(state_.ptzPosition()); });
            }
        }
        CertificatePair pair{options.certificatePem, options.privateKeyPem};
        if (pair.certificatePem.empty() || pair.privateKeyPem.empty()) {
            pair = makeSelfSignedCertificate(options.address);
        }
        if (!tls_.set(pair)) {
            (void)tls_.set(makeSelfSignedCertificate(options.address));
        }
    }

    ~Impl() override { stop(); }

    bool start() {
        std::lock_guard lock(lifecycle_);
        if (running_) {
            return true;
        }
        if (!cameraIsLoopback(state_.address())) {
            setError("not a loopback address: " + state_.address());
            return false;
        }
        if (!startNetwork()) {
            return false;
        }
        running_ = true;
        up_ = true;
        stopControl_ = false;
        control_ = std::thread([this] { controlLoop(); });
        const auto interval = state_.options().alarmInterval;
        if (interval.count() > 0) {
            alarms_ = std::make_unique<AlarmCycle>(interval, [this](const DeviceMessage& message) {
                state_.setConfig(cmd::CONF_VIPROC_ALARM, 0, message.payload);
                broadcast(message);
            });
        }
        return true;
    }

    void stop() {
        {
            std::lock_guard lock(lifecycle_);
            if (!running_) {
                return;
            }
            running_ = false;
        }
        alarms_.reset();
        {
            std::lock_guard lock(controlMutex_);
            stopControl_ = true;
        }
        controlWake_.notify_all();
        if (control_.joinable()) {
            control_.join();
        }
        stopNetwork();
    }

    bool running() const { return running_; }

    // Synchronous stage of a reboot: the camera is off the network when this returns.
    void reboot(bool move) {
        if (!running_) {
            return;
        }
        ask(move ? Pending::Move : Pending::Reboot);
        std::unique_lock lock(controlMutex_);
        const uint64_t target = rebootsAsked_;
        downOrUp_.wait(lock, [&] { return rebootsStarted_ >= target || stopControl_; });
    }

    bool waitUntilUp(std::chrono::milliseconds timeout) {
        std::unique_lock lock(controlMutex_);
        return downOrUp_.wait_for(lock, timeout, [&] { return pending_ == Pending::None && up_; });
    }

    std::string lastError() const {
        std::lock_guard lock(errorMutex_);
        return error_;
    }

    void pushMessage(uint32_t code, const Bytes& payload, uint16_t numeric) {
        voq_.pushMessage(code, payload, numeric);
    }
    int connectionCount() { return voq_.connectionCount(); }

    bool replaceCertificate(const CertificatePair& pair) { return tls_.set(pair); }
    std::string certificatePem() const { return tls_.certificatePem(); }
    int namedLoginsOverCurrentCertificate() const { return tls_.namedLoginsOverCurrent(); }

    // DeviceHooks
    CameraState& state() override { return state_; }
    TlsIdentity& tls() override { return tls_; }
    VideoHub& video() override { return video_; }
    TalkbackLog& talkback() override { return talkback_; }
    void requestReboot() override { ask(Pending::Reboot); }
    void requestMove() override { ask(Pending::Move); }
    void broadcast(const DeviceMessage& message) override {
        voq_.pushMessage(message.code, message.payload, message.numeric);
    }
    uint16_t voqPort() const override { return voqPort_; }
    uint16_t httpPort() const override { return httpPort_; }
    uint16_t httpsPort() const override { return httpsPort_; }

private:
    enum class Pending { None, Reboot, Move };

    void setError(const std::string& e) {
        std::lock_guard lock(errorMutex_);
        error_ = e;
    }

    bool startNetwork() {
        const CameraOptions& o = state_.options();
        const std::string address = state_.address();
        std::string error;
        const uint16_t voq = voqPort_ != 0 ? voqPort_.load() : o.voqPort;
        if (!voq_.start(address, voq, error)) {
            setError(error);
            return false;
        }
        voqPort_ = voq_.port();
        const uint16_t http = httpPort_ != 0 ? httpPort_.load() : o.httpPort;
        const uint16_t https = httpsPort_ != 0 ? httpsPort_.load() : o.httpsPort;
        if (!http_.start(address, http, https, error)) {
            voq_.stop();
            setError(error);
            return false;
        }
        httpPort_ = http_.httpPort();
        httpsPort_ = http_.httpsPort();
        if (!scan_.start(address, o.scanGroup, o.scanPort, error)) {
            http_.stop();
            voq_.stop();
            setError(error);
            return false;
        }
        return true;
    }

    void stopNetwork() {
        scan_.stop();
        http_.stop();
        voq_.stop();
    }

    void ask(Pending what) {
        {
            std::lock_guard lock(controlMutex_);
            if (pending_ == Pending::None || what == Pending::Move) {
                pending_ = what;
            }
            ++rebootsAsked_;
        }
        controlWake_.notify_all();
    }

    void controlLoop() {
        std::unique_lock lock(controlMutex_);
        for (;;) {
            controlWake_.wait(lock, [&] { return stopControl_ || pending_ != Pending::None; });
            if (stopControl_) {
                downOrUp_.notify_all();
                return;
            }
            up_ = false;
            lock.unlock();
            broadcast(restarting());
            stopNetwork();
            lock.lock();
            rebootsStarted_ = rebootsAsked_;
            downOrUp_.notify_all();
            // Off the network for the reboot time; a stop cuts it short.
            controlWake_.wait_for(lock, state_.options().rebootDuration, [&] { return stopControl_.load(); });
            if (stopControl_) {
                downOrUp_.notify_all();
                return;
            }
            pending_ = Pending::None;
            lock.unlock();
            // A reboot also takes up network settings that were written but not yet applied.
            state_.applyPendingAddress();
            state_.beginBoot();
            const bool ok = startNetwork();
            lock.lock();
            up_ = ok;
            downOrUp_.notify_all();
        }
    }

    CameraState state_;
    TlsIdentity tls_;
    VideoHub video_;
    TalkbackLog talkback_;
    VoqServer voq_{*this};
    SnapshotServer http_{*this};
    ScanResponder scan_{*this};

    std::unique_ptr<AlarmCycle> alarms_;

    std::atomic<uint16_t> voqPort_{0};
    std::atomic<uint16_t> httpPort_{0};
    std::atomic<uint16_t> httpsPort_{0};

    std::mutex lifecycle_;
    std::atomic<bool> running_{false};
    mutable std::mutex errorMutex_;
    std::string error_;

    std::mutex controlMutex_;
    std::condition_variable controlWake_;
    std::condition_variable downOrUp_;
    std::thread control_;
    std::atomic<bool> stopControl_{false};
    Pending pending_ = Pending::None;
    bool up_ = false;
    uint64_t rebootsAsked_ = 0;
    uint64_t rebootsStarted_ = 0;
};

Camera::Camera(CameraOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Camera::~Camera() = default;

bool Camera::start() {
    return impl_->start();
}
void Camera::stop() {
    impl_->stop();
}
bool Camera::running() const {
    return impl_->running();
}
std::string Camera::lastError() const {
    return impl_->lastError();
}

const CameraOptions& Camera::options() const {
    return impl_->state().options();
}
std::string Camera::address() const {
    return impl_->state().address();
}
uint16_t Camera::voqPort() const {
    return impl_->voqPort();
}
uint16_t Camera::httpPort() const {
    return impl_->httpPort();
}
uint16_t Camera::httpsPort() const {
    return impl_->httpsPort();
}
Mac Camera::mac() const {
    return impl_->state().options().mac;
}

std::string Camera::relvaneAccount() const {
    return impl_->state().relvaneAccount(false);
}

std::string Camera::relvaneRequestedAccount() const {
    return impl_->state().relvaneAccount(true);
}

bool Camera::waitsForInitialPassword() const {
    return impl_->state().waitsForInitialPassword();
}
void Camera::setPassword(Level level, const std::string& password) {
    impl_->state().setPassword(level, password);
}

std::string Camera::certificatePem() const {
    return impl_->certificatePem();
}
bool Camera::replaceCertificate(const CertificatePair& pair) {
    return impl_->replaceCertificate(pair);
}

std::optional<Bytes> Camera::config(uint16_t command, uint16_t numeric) const {
    return impl_->state().config(command, numeric);
}
void Camera::setConfig(uint16_t command, Bytes value, uint16_t numeric) {
    impl_->state().setConfig(command, numeric, std::move(value));
}
void Camera::setConfigText(uint16_t command, const std::string& text, uint16_t numeric) {
    impl_->state().setConfig(command, numeric, ConfigStore::text(text));
}
void Camera::setConfigU32(uint16_t command, uint32_t value, uint16_t numeric) {
    impl_->state().setConfig(command, numeric, ConfigStore::u32(value));
}
std::string Camera::configText(uint16_t command, uint16_t numeric) const {
    const auto value = impl_->state().config(command, numeric);
    return value ? ConfigStore::textOf(*value) : std::string();
}
std::vector<WriteRecord> Camera::writes() const {
    return impl_->state().writes();
}
void Camera::clearWrites() {
    impl_->state().clearWrites();
}
int Camera::requestCount(uint32_t code) const {
    return impl_->state().requestCount(code);
}

int Camera::loginCount() const {
    return impl_->state().loginCount();
}

int Camera::namedLoginCount() const {
    return impl_->state().namedLoginCount();
}

uint64_t Camera::replayPositionMs() const {
    return impl_->state().replayPositionMs();
}

int Camera::namedLoginCountOverCurrentCertificate() const {
    return impl_->namedLoginsOverCurrentCertificate();
}

void Camera::pushMessage(uint32_t code, const Bytes& payload, uint16_t numeric) {
    impl_->pushMessage(code, payload, numeric);
}
int Camera::connectionCount() const {
    return impl_->connectionCount();
}

std::vector<VideoLine> Camera::transcodedStreams() const {
    return impl_->video().transcodedStreams();
}

void Camera::setVideoPaused(bool paused) {
    impl_->video().setPaused(paused);
}

void Camera::reboot() {
    impl_->reboot(false);
}
uint32_t Camera::bootState() const {
    return impl_->state().bootState();
}
int Camera::rebootCount() const {
    return impl_->state().rebootCount();
}
bool Camera::waitUntilUp(std::chrono::milliseconds timeout) const {
    return impl_->waitUntilUp(timeout);
}

void Camera::injectFault(const Fault& fault) {
    impl_->state().injectFault(fault);
}
void Camera::clearFaults() {
    impl_->state().clearFaults();
}

PtzPosition Camera::ptzPosition() const {
    return impl_->state().ptzPosition();
}

std::optional<PtzPresetOption> Camera::ptzPreset(int index) const {
    return impl_->state().ptzPreset(index);
}

std::optional<Bytes> Camera::calibrationBlob(int slot) const {
    return impl_->state().calibrationBlob(slot);
}

uint8_t Camera::trackingMode() const {
    return impl_->state().trackingMode();
}

int32_t Camera::lensAxisPosition(uint16_t object) const {
    return impl_->state().lensAxisPosition(object);
}

uint16_t Camera::imageSetupValue(uint16_t object) const {
    return impl_->state().imageSetupValue(object);
}

std::vector<TalkbackPacket> Camera::talkbackPackets() const {
    return impl_->talkback().packets();
}
bool Camera::waitForTalkback(const std::function<bool(const std::vector<TalkbackPacket>&)>& done,
                             std::chrono::milliseconds timeout) const {
    return impl_->talkback().waitFor(done, timeout);
}

Bytes Camera::snapshotJpeg(int line) const {
    const auto& lines = impl_->state().options().lines;
    if (line < 1 || static_cast<size_t>(line) > lines.size()) {
        return {};
    }
    const VideoLine& l = lines[static_cast<size_t>(line - 1)];
    return encodeSnapshot(l.width, l.height, line, 0, impl_->state().options().groundScene);
}

} // namespace camsim
