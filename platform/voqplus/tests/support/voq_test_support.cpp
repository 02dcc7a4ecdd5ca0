#include "voq_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support::voq {

std::string loopbackAddress(int host) {
    const int pid = static_cast<int>(getpid());
    return "127." + std::to_string(100 + pid % 150) + "." + std::to_string((pid / 150) % 250 + 1) + "." +
           std::to_string(host);
}

namespace {

// A free UDP port that the system gives this process and no other for as long as it runs: the socket that
// holds it stays open to the end. The cameras bind it beside that socket (both allow address reuse), which
// takes no group's traffic itself. 0 when no socket can be had.
uint16_t voqReserveScanPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    const int one = 1;
    const int zero = 0;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    socklen_t length = sizeof any;
    if (bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
        close(fd);
        return 0;
    }
    return ntohs(any.sin_port);
}

} // namespace

uint16_t scanPort() {
    static const uint16_t reserved = voqReserveScanPort();
    return reserved != 0 ? reserved : static_cast<uint16_t>(20000 + getpid() % 20000);
}

camsim::CameraOptions cameraOptions(int host) {
    camsim::CameraOptions o;
    o.address = loopbackAddress(host);
    o.voqPort = 0;
    o.mac = {0x00, 0x07, 0x5F, 0x00, 0x00, static_cast<uint8_t>(host)};
    o.servicePassword = "service-pw";
    o.userPassword = "user-pw";
    o.livePassword = "live-pw";
    o.scanGroup = voqplus::wire::kDefaultDiscoveryGroup;
    o.scanPort = scanPort();
    // The clients under test keep their own connect time-outs, generous where a loaded machine may be
    // slow; the camera's 10 s for a log-in would cut those short and turn a slow log-in into a refused one.
    o.loginTimeout = std::chrono::seconds(60);
    return o;
}

std::unique_ptr<camsim::Camera> startCamera(const camsim::CameraOptions& options) {
    auto camera = std::make_unique<camsim::Camera>(options);
    if (!camera->start()) {
        return nullptr;
    }
    return camera;
}

std::string voqUrl(const camsim::Camera& camera) {
    return "voqp://" + camera.address() + ":" + std::to_string(camera.voqPort());
}

ManualTimerClock::ManualTimerClock() {
    voqplus::System::setTimerClock(&ManualTimerClock::now, this);
}

ManualTimerClock::~ManualTimerClock() {
    voqplus::System::setTimerClock(nullptr, nullptr);
}

uint64_t ManualTimerClock::now(void* context) {
    return static_cast<ManualTimerClock*>(context)->nowMs_.load();
}

void ManualTimerClock::advance(std::chrono::milliseconds by) {
    nowMs_ += static_cast<uint64_t>(by.count());
    voqplus::System::timerClockAdvanced();
}

bool ManualTimerClock::fence(std::chrono::milliseconds timeout) {
    // Due 1 ms from now, after everything due by now; the clock moves on by that 1 ms.
    Recorder marker;
    voqplus::System::setTimer(1, 0, Recorder::callback, &marker, voqplus::System::noPayload());
    advance(1ms);
    const bool ran = marker.waitFor(1, timeout);
    voqplus::System::setTimer(0, 0, Recorder::callback, &marker, voqplus::System::noPayload());
    return ran;
}

void Recorder::callback(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload) {
    auto* self = static_cast<Recorder*>(user);
    Event e;
    e.code = header.code;
    e.result = header.result;
    e.flags = header.flags;
    e.number = header.number;
    e.session = header.sessionId;
    e.tag = header.tag;
    e.url = header.url ? header.url : "";
    e.payload.assign(payload.current(), payload.current() + payload.remaining());
    e.thread = std::this_thread::get_id();
    // Notified under the lock: a waiter may destroy the recorder as soon as it can take the lock again.
    std::lock_guard lock(self->mutex_);
    self->events_.push_back(std::move(e));
    self->changed_.notify_all();
}

bool Recorder::waitFor(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}

bool Recorder::waitForCode(uint32_t code, std::chrono::milliseconds timeout, Event* out) {
    std::unique_lock lock(mutex_);
    const bool found = changed_.wait_for(lock, timeout, [&] {
        for (const auto& e : events_) {
            if (e.code == code) {
                return true;
            }
        }
        return false;
    });
    if (found && out) {
        for (const auto& e : events_) {
            if (e.code == code) {
                *out = e;
                break;
            }
        }
    }
    return found;
}

std::vector<Event> Recorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

size_t Recorder::count() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

size_t Recorder::countCode(uint32_t code) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& e : events_) {
        n += e.code == code;
    }
    return n;
}

Relay::Relay(const std::string& listenAddress, const std::string& targetAddress, uint16_t targetPort,
             bool httpConnectProxy)
    : targetAddress_(targetAddress), targetPort_(targetPort), proxy_(httpConnectProxy) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, listenAddress.c_str(), &addr.sin_addr);
    bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listenFd_, 8);
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

Relay::~Relay() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    ::close(listenFd_);
}

void Relay::freeze() {
    std::lock_guard lock(mutex_);
    frozen_ = true;
}

void Relay::thaw() {
    {
        std::lock_guard lock(mutex_);
        frozen_ = false;
    }
    changed_.notify_all();
}

bool Relay::waitForConnections(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return accepted_ >= count; });
}

std::string Relay::requestLine() const {
    std::lock_guard lock(mutex_);
    return requestLine_;
}

void Relay::run() {
    std::vector<std::pair<int, int>> pairs;
    while (!stop_) {
        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
        if (!frozen_) {
            for (auto [a, b] : pairs) {
                fds.push_back({a, POLLIN, 0});
                fds.push_back({b, POLLIN, 0});
            }
        }
        poll(fds.data(), fds.size(), 50);
        if (fds[0].revents & POLLIN) {
            const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                std::lock_guard lock(mutex_);
                ++accepted_;
            }
            changed_.notify_all();
            if (proxy_ && client >= 0) {
                std::string request;
                char c;
                while (request.find("\r\n\r\n") == std::string::npos && request.size() < 4096 &&
                       ::read(client, &c, 1) == 1) {
                    request.push_back(c);
                }
                {
                    std::unique_lock lock(mutex_);
                    requestLine_ = request.substr(0, request.find("\r\n"));
                    changed_.wait(lock, [&] { return !frozen_ || stop_; });
                }
                const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
                [[maybe_unused]] auto w = ::write(client, ok.data(), ok.size());
            }
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(targetPort_);
            inet_pton(AF_INET, targetAddress_.c_str(), &addr.sin_addr);
            if (client >= 0 && connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                pairs.push_back({client, server});
            } else {
                ::close(client);
                ::close(server);
            }
        }
        if (frozen_) {
            continue;
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP))) {
                continue;
            }
            const auto& pair = pairs[(i - 1) / 2];
            const int from = fds[i].fd;
            const int to = from == pair.first ? pair.second : pair.first;
            char buf[16384];
            const ssize_t n = ::read(from, buf, sizeof buf);
            if (n > 0) {
                [[maybe_unused]] auto w = ::write(to, buf, static_cast<size_t>(n));
            }
        }
    }
    for (auto [a, b] : pairs) {
        ::close(a);
        ::close(b);
    }
}

} // namespace testing_support::voq
