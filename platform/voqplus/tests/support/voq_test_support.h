#pragma once
// Helpers for tests against simulated cameras: loopback addresses of this test process, a recorder of
// library callbacks, and a TCP relay that can go silent like a dead camera.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camsim/camera.h"
#include "support/wait.h"
#include "voqplus/voqplus.h"
#include "voqplus/wire.h"

namespace testing_support::voq {

using namespace std::chrono_literals;

// 127.a.b.<host>, with a and b taken from the process id so that test processes running side by side use
// different addresses.
std::string loopbackAddress(int host);
// A multicast port of this process for scans, which no other process on the machine is given while it
// runs: the cameras of cameraOptions answer on it, and the program under test scans it when started with
// it (KelvaraProcess does so), so that the cameras of other tests and of `make demo` stay out of its scans.
uint16_t scanPort();

camsim::CameraOptions cameraOptions(int host);
// Checks `condition` until it holds; false on time-out.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 60000ms) {
    return testing_support::waitUntil(condition, timeout);
}
std::unique_ptr<camsim::Camera> startCamera(const camsim::CameraOptions& options);
std::string voqUrl(const camsim::Camera& camera);

struct Event {
    uint32_t code = 0;
    uint32_t result = 0;
    uint8_t flags = 0;
    uint16_t number = 0;
    uint32_t session = 0;
    void* tag = nullptr;
    std::string url;
    std::vector<uint8_t> payload;
    std::thread::id thread;
};

// The process-wide connect and request time-outs at a minute for this object's life, given back after. A
// request's time-out runs from when it is sent, through the connect and the log-in: on a loaded machine
// the library's default 10 s can pass before the first answers come. A test that provokes a time-out sets a
// short one of its own.
class GenerousTimeOuts {
public:
    GenerousTimeOuts()
        : connect_(voqplus::VoqClient::getConnectTimeout()),
          request_(voqplus::VoqClient::getDefaultTimeout()) {
        voqplus::VoqClient::setConnectTimeout(60000);
        voqplus::VoqClient::setDefaultTimeout(60000);
    }
    ~GenerousTimeOuts() {
        voqplus::VoqClient::setConnectTimeout(connect_);
        voqplus::VoqClient::setDefaultTimeout(request_);
    }
    GenerousTimeOuts(const GenerousTimeOuts&) = delete;
    GenerousTimeOuts& operator=(const GenerousTimeOuts&) = delete;

private:
    uint32_t connect_;
    uint32_t request_;
};

// Collects the calls of `callback` made with a Recorder as user.
class Recorder {
public:
    static void callback(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);

    // Waits until at least `count` events are recorded; false on time-out.
    bool waitFor(size_t count, std::chrono::milliseconds timeout = 60000ms);
    // Waits for an event with `code`; returns it through `out`.
    bool waitForCode(uint32_t code, std::chrono::milliseconds timeout = 60000ms, Event* out = nullptr);
    std::vector<Event> events() const;
    size_t count() const;
    size_t countCode(uint32_t code) const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// The library's timers on a clock of the test's own for the object's life: time stands still until
// advance() moves it. fence() returns once every timer due by now has run: timers run one after another in
// the order they are due, so a timer set after them for the same moment runs last.
class ManualTimerClock {
public:
    ManualTimerClock();
    ~ManualTimerClock();
    ManualTimerClock(const ManualTimerClock&) = delete;
    ManualTimerClock& operator=(const ManualTimerClock&) = delete;

    void advance(std::chrono::milliseconds by);
    bool fence(std::chrono::milliseconds timeout = 60000ms);

private:
    static uint64_t now(void* context);
    std::atomic<uint64_t> nowMs_{1000};
};

// Forwards TCP connections from its own loopback address to a target; freeze() stops forwarding in both
// directions while keeping the connections open, as a camera that hangs would.
// With `httpConnectProxy` it acts as an HTTP proxy instead: it answers a CONNECT request and then relays to
// the fixed target, remembering the request line; while frozen it holds back that answer.
class Relay {
public:
    Relay(const std::string& listenAddress, const std::string& targetAddress, uint16_t targetPort,
          bool httpConnectProxy = false);
    ~Relay();
    uint16_t port() const { return port_; }
    void freeze();
    void thaw();
    // Waits until `count` connections have been accepted in all; false on time-out.
    bool waitForConnections(int count, std::chrono::milliseconds timeout = 60000ms);
    std::string requestLine() const;

private:
    void run();
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::string targetAddress_;
    uint16_t targetPort_;
    std::atomic<bool> frozen_{false};
    std::atomic<bool> stop_{false};
    bool proxy_ = false;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int accepted_ = 0;
    std::string requestLine_;
    std::thread thread_;
};

} // namespace testing_support::voq
