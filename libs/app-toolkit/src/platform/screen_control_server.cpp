#include "app/platform/screen_control_server.h"

#include "app/platform/application.h"
#include "app/platform/ui_window_sdl.h"
#include "sys/app_state.h"
#include "ui/animation.h"

#include <SDL.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace app {

namespace {

// A command line longer than this is refused.
constexpr std::size_t kControlMaxLine = 4096;
constexpr int kControlReadTimeoutMs = 2000;
// The longest path one drag goes through.
constexpr std::size_t kControlMaxDragPoints = 64;
// The most notches one wheel command turns (each is an event of its own).
constexpr int kControlMaxWheelNotches = 64;
// The longest a tap may be held back ("delay").
constexpr int kControlMaxTapDelayMs = 60000;

std::uint64_t controlNowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::string controlFormat(const std::vector<float>& values) {
    std::string out = "ok";
    char number[32];
    for (float value : values) {
        std::snprintf(number, sizeof number, " %.1f", static_cast<double>(value));
        out += number;
    }
    return out;
}

} // namespace

ScreenControlServer::ScreenControlServer(LinuxApp& application, const std::string& socketPath,
                                         uid_t acceptedUid)
    : application_(application), driver_(*application.getWindow(), {}), path_(socketPath),
      acceptedUid_(acceptedUid) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.empty() || path_.size() >= sizeof address.sun_path) {
        return;
    }
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    ::unlink(path_.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path_.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    listenFd_ = fd;
    const Uint32 markType = SDL_RegisterEvents(1);
    inputMarkType_ = markType == static_cast<Uint32>(-1) ? 0 : markType;
    application_.getServices().appState->subscribe(this, &ScreenControlServer::onAppState);
    subscribed_ = true;
}

ScreenControlServer::~ScreenControlServer() {
    if (subscribed_ && application_.getServices().appState != nullptr) {
        application_.getServices().appState->unsubscribe(this);
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(path_.c_str());
    }
}

// A running stand-in task refuses the close, as an export does until it has finished writing.
void ScreenControlServer::onAppState(sys::AppState*, void* context, void* argument) {
    auto* self = static_cast<ScreenControlServer*>(context);
    auto* request = static_cast<sys::AppCloseRequest*>(argument);
    if (request->kind == sys::kAppEventMayClose && self->taskRunning_) {
        request->refuse = 1;
        request->reason = "task running";
    }
}

void ScreenControlServer::queueInputMark() {
    if (inputMarkType_ == 0) {
        return;
    }
    SDL_Event mark{};
    mark.type = inputMarkType_;
    SDL_PushEvent(&mark);
}

bool ScreenControlServer::inputMarkQueued() const {
    return inputMarkType_ != 0 &&
           SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, inputMarkType_, inputMarkType_) > 0;
}

void ScreenControlServer::followInput() {
    // What the window took before the previous poll has since been through update and render.
    inputHandled_ = inputTaken_;
    const std::uint64_t now = controlNowMs();
    while (!heldTaps_.empty() && heldTaps_.front().dueMs <= now) {
        driver_.tap(heldTaps_.front().query);
        queueInputMark();
        heldTaps_.erase(heldTaps_.begin());
    }
    // The held taps are the newest input; all before them is in the event queue, ahead of its mark.
    if (!inputMarkQueued()) {
        inputTaken_ = inputQueued_ - heldTaps_.size();
    }
}

void ScreenControlServer::poll() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (listenFd_ < 0) {
        return;
    }
    followInput();
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != acceptedUid_) {
        ::close(fd);
        return;
    }
    std::string line;
    char chunk[512];
    pollfd waiting{fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos && line.size() <= kControlMaxLine &&
           ::poll(&waiting, 1, kControlReadTimeoutMs) == 1) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            break;
        }
        line.append(chunk, static_cast<std::size_t>(got));
    }
    std::string answer;
    const std::size_t end = line.find('\n');
    if (end == std::string::npos) {
        answer = "error incomplete line";
    } else {
        answer = execute(line.substr(0, end));
    }
    answer.push_back('\n');
    (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(fd);
}

std::string ScreenControlServer::execute(const std::string& line) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::size_t space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (command == "find" || command == "text" || command == "rows" || command == "tap" ||
        command == "enabled") {
        const ui::UIView* view = driver_.find(argument);
        if (view == nullptr) {
            return "error absent";
        }
        if (command == "find") {
            const std::vector<float> frame = driver_.placeOf(argument);
            return frame.empty() ? "error absent" : controlFormat(frame);
        }
        if (command == "enabled") {
            return ScreenDriver::isEnabled(*view) ? "ok yes" : "ok no";
        }
        if (command == "text") {
            return "ok " + ScreenDriver::textOf(*view);
        }
        if (command == "rows") {
            return "ok " + ScreenDriver::rowsOf(*view);
        }
        return executeInput(command, argument);
    }
    if (command == "drag" || command == "wheel" || command == "type" || command == "key" ||
        command == "drop" || command == "close") {
        return executeInput(command, argument);
    }
    if (command == "screenshot") {
        return driver_.screenshot(argument) ? "ok" : "error screenshot failed";
    }
    if (command == "focused") {
        const ui::UIView* focused = application_.getWindow()->getViewManager().getFirstResponder();
        return std::string("ok ") +
               (focused != nullptr && focused->getIdentifier() != nullptr ? focused->getIdentifier() : "");
    }
    if (command == "focusframe") {
        const ui::UIView* focused = application_.getWindow()->getViewManager().getFirstResponder();
        return focused != nullptr ? controlFormat(ScreenDriver::frameOf(*focused)) : "error none";
    }
    if (command == "frames") {
        return "ok " + std::to_string(application_.getWindow()->framesDrawn());
    }
    if (command == "settled") {
        return ui::UIAnimation::manager().endingAnimationsRun() ? "ok no" : "ok yes";
    }
    if (command == "state") {
        return application_.isClosePending() ? "ok closing" : "ok running";
    }
    if (command == "handled") {
        return inputHandled_ == inputQueued_ ? "ok yes" : "ok no";
    }
    if (command == "delay") {
        char* end = nullptr;
        const long ms = std::strtol(argument.c_str(), &end, 10);
        if (argument.empty() || *end != '\0' || ms < 0 || ms > kControlMaxTapDelayMs) {
            return "error delay wants milliseconds, 0 to 60000";
        }
        tapDelayMs_ = static_cast<int>(ms);
        return "ok";
    }
    if (command == "task") {
        if (argument != "begin" && argument != "end") {
            return "error task begin or task end";
        }
        taskRunning_ = argument == "begin";
        return "ok";
    }
    return "error unknown command";
}

// Every input command is counted and marked in the event queue, so that "handled" can say when the window
// took it; a refused command queues nothing.
std::string ScreenControlServer::executeInput(const std::string& command, const std::string& argument) {
    if (command == "tap") {
        ++inputQueued_;
        if (tapDelayMs_ > 0 || !heldTaps_.empty()) {
            // Held taps keep their order, whatever the delay was when each came.
            std::uint64_t due = controlNowMs() + static_cast<std::uint64_t>(tapDelayMs_);
            if (!heldTaps_.empty()) {
                due = std::max(due, heldTaps_.back().dueMs);
            }
            heldTaps_.push_back({due, argument});
        } else {
            driver_.tap(argument);
            queueInputMark();
        }
        return "ok";
    }
    const std::string answer = queueInput(command, argument);
    if (answer == "ok") {
        ++inputQueued_;
        queueInputMark();
    }
    return answer;
}

std::string ScreenControlServer::queueInput(const std::string& command, const std::string& argument) {
    if (command == "drag") {
        // "drag x0 y0 x1 y1 [x2 y2 ...]": pressed at the first point, through every further one in turn.
        std::istringstream in(argument);
        std::vector<float> numbers;
        float number = 0;
        while (in >> number) {
            numbers.push_back(number);
        }
        in.clear();
        std::string rest;
        if (numbers.size() < 4 || numbers.size() % 2 != 0 || numbers.size() > 2 * kControlMaxDragPoints ||
            (in >> rest)) {
            return "error drag wants two to 64 points, an x and a y each";
        }
        std::vector<math::vec2> points;
        for (std::size_t i = 0; i < numbers.size(); i += 2) {
            points.push_back({numbers[i], numbers[i + 1]});
        }
        driver_.drag(points, 8);
        return "ok";
    }
    if (command == "wheel") {
        std::istringstream in(argument);
        float x = 0, y = 0;
        int clicks = 0;
        if (!(in >> x >> y >> clicks) || clicks == 0 || clicks > kControlMaxWheelNotches ||
            clicks < -kControlMaxWheelNotches) {
            return "error wheel wants a point and a whole number of notches, 1 to 64 either way";
        }
        driver_.wheel({x, y}, clicks);
        return "ok";
    }
    if (command == "type") {
        driver_.type(argument);
        return "ok";
    }
    if (command == "key") {
        return driver_.key(argument) ? "ok" : "error unknown key";
    }
    if (command == "drop") {
        driver_.drop({argument});
        return "ok";
    }
    if (command == "close") {
        driver_.close();
        return "ok";
    }
    return "error unknown command";
}
} // namespace app
