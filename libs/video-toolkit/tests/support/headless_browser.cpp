#include "support/headless_browser.h"

#include "io/json.h"
#include "utils/base64.h"
#include "utils/memory.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

// The browser's end of the debugging pipe: it reads commands from 3 and writes answers to 4.
constexpr int kBrowserCommandFd = 3;
constexpr int kBrowserAnswerFd = 4;
constexpr auto kBrowserCloseWait = 20s;

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// Parses a copy of `json` and follows `path`; the node's value is read by `read` while the tree lives.
template<typename T, typename Read>
std::optional<T> browserJsonValue(const std::string& json, std::initializer_list<const char*> path,
                                  int32_t type, Read read) {
    std::vector<char> text(json.begin(), json.end());
    text.push_back('\0');
    utils::LinearHeap heap(nullptr, 64 * 1024, 64 * 1024);
    const io::JsonNode* root = io::parseJson(text.data(), nullptr, nullptr, nullptr, &heap, text.size() - 1);
    std::vector<const char*> names(path.begin(), path.end());
    names.push_back(nullptr);
    const io::JsonNode* node = root != nullptr ? io::JsonNode::findPath(root, names.data(), type) : nullptr;
    if (node == nullptr) {
        return std::nullopt;
    }
    return read(*node);
}

} // namespace

std::optional<std::string> jsonString(const std::string& json, std::initializer_list<const char*> path) {
    return browserJsonValue<std::string>(json, path, io::kJsonString,
                                         [](const io::JsonNode& n) { return std::string(n.string_value); });
}

std::optional<double> jsonNumber(const std::string& json, std::initializer_list<const char*> path) {
    return browserJsonValue<double>(json, path, io::kJsonAny,
                                    [](const io::JsonNode& n) -> std::optional<double> {
                                        if (n.type == io::kJsonInteger) {
                                            return static_cast<double>(n.int_value);
                                        }
                                        if (n.type == io::kJsonNumber) {
                                            return n.number_value;
                                        }
                                        return std::nullopt;
                                    });
}

std::string jsonQuote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string HeadlessBrowser::findChromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (std::filesystem::exists(path)) {
            return path;
        }
    }
    return {};
}

HeadlessBrowser::~HeadlessBrowser() {
    if (pid_ <= 0) {
        return;
    }
    (void)call("Browser.close", "{}", true, 5s);
    close(toBrowser_);
    // The browser closes its end when it exits; past the wait it is ended by force.
    const auto deadline = std::chrono::steady_clock::now() + kBrowserCloseWait;
    while (receive(deadline)) {
    }
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(fromBrowser_);
}

bool HeadlessBrowser::startForPlayerPages(const std::string& chromium, const std::string& profileFolder) {
    return start(chromium, profileFolder,
                 {"--no-sandbox", "--disable-gpu", "--mute-audio", "--no-first-run",
                  "--autoplay-policy=no-user-gesture-required", "--allow-file-access-from-files"});
}

bool HeadlessBrowser::openPlayerPage(const std::string& folder, const std::string& templates) {
    std::error_code failed;
    std::filesystem::copy(
        templates, folder,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, failed);
    if (failed) {
        error_ = "the player's files could not be copied: " + failed.message();
        return false;
    }
    return openPage("file://" + (std::filesystem::path(folder) / "Video-Player.html").string(), 800, 600);
}

bool HeadlessBrowser::start(const std::string& chromium, const std::string& profileFolder,
                            const std::vector<std::string>& flags) {
    int commands[2];
    int answers[2];
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    std::vector<std::string> args = {chromium, "--headless", "--remote-debugging-pipe",
                                     "--user-data-dir=" + profileFolder};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back("about:blank");
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const std::string logPath = profileFolder + ".log";
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec. The ends move above 4 first so that none is overwritten.
        const int in = fcntl(commands[0], F_DUPFD, 10);
        const int out = fcntl(answers[1], F_DUPFD, 10);
        dup2(in, kBrowserCommandFd);
        dup2(out, kBrowserAnswerFd);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(commands[0]);
    close(answers[1]);
    toBrowser_ = commands[1];
    fromBrowser_ = answers[0];
    if (pid_ < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    if (!call("Browser.getVersion", "{}", true, 60s)) {
        error_ = "no answer from the browser (log: " + logPath + ")";
        return false;
    }
    return true;
}

bool HeadlessBrowser::openPage(const std::string& url, int width, int height,
                               std::chrono::milliseconds timeout) {
    const auto target = call("Target.createTarget", R"({"url":"about:blank"})", true, timeout);
    const auto targetId = target ? jsonString(*target, {"result", "targetId"}) : std::nullopt;
    if (!targetId) {
        error_ = "no page";
        return false;
    }
    const auto attached =
        call("Target.attachToTarget", R"({"targetId":)" + jsonQuote(*targetId) + R"(,"flatten":true})", true,
             timeout);
    const auto session = attached ? jsonString(*attached, {"result", "sessionId"}) : std::nullopt;
    if (!session) {
        error_ = "cannot attach to the page";
        return false;
    }
    sessionId_ = *session;
    const std::string metrics = R"({"width":)" + std::to_string(width) + R"(,"height":)" +
                                std::to_string(height) + R"(,"deviceScaleFactor":1,"mobile":false})";
    if (!call("Emulation.setDeviceMetricsOverride", metrics, false, timeout) ||
        !call("Page.enable", "{}", false, timeout) ||
        !call("Page.navigate", R"({"url":)" + jsonQuote(url) + "}", false, timeout)) {
        error_ = "cannot load " + url;
        return false;
    }
    // Navigation answers once it commits; the page has loaded at its load event.
    if (!waitForEvent("Page.loadEventFired", std::chrono::steady_clock::now() + timeout)) {
        error_ = "the page did not load: " + url;
        return false;
    }
    return true;
}

bool HeadlessBrowser::waitForEvent(const std::string& method,
                                   std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto seen = std::find(events_.begin(), events_.end(), method);
        if (seen != events_.end()) {
            events_.erase(events_.begin(), seen + 1);
            return true;
        }
        const auto received = receive(deadline);
        if (!received) {
            return false;
        }
        if (!jsonNumber(*received, {"id"})) {
            events_.push_back(jsonString(*received, {"method"}).value_or(""));
        }
    }
}

std::optional<std::string> HeadlessBrowser::evaluate(const std::string& expression,
                                                     std::chrono::milliseconds timeout) {
    const std::string params =
        R"({"expression":)" + jsonQuote(expression) + R"(,"awaitPromise":true,"returnByValue":true})";
    const auto answer = call("Runtime.evaluate", params, false, timeout);
    if (!answer || answer->find("\"exceptionDetails\"") != std::string::npos) {
        return std::nullopt;
    }
    return jsonString(*answer, {"result", "result", "value"});
}

std::vector<uint8_t> HeadlessBrowser::captureScreenshot(std::chrono::milliseconds timeout) {
    const auto answer = call("Page.captureScreenshot", R"({"format":"png"})", false, timeout);
    const auto data = answer ? jsonString(*answer, {"result", "data"}) : std::nullopt;
    if (!data || data->size() % 4 != 0) {
        return {};
    }
    std::vector<uint8_t> png(data->size() / 4 * 3);
    png.resize(utils::base64Decode(data->data(), data->size(), png.data(), png.size()));
    return png;
}

std::optional<std::string> HeadlessBrowser::call(const std::string& method, const std::string& params,
                                                 bool browserLevel, std::chrono::milliseconds timeout) {
    const int id = nextId_++;
    std::string message =
        R"({"id":)" + std::to_string(id) + R"(,"method":)" + jsonQuote(method) + R"(,"params":)" + params;
    if (!browserLevel) {
        message += R"(,"sessionId":)" + jsonQuote(sessionId_);
    }
    message += "}";
    if (!send(message)) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (auto received = receive(deadline)) {
        const auto answerId = jsonNumber(*received, {"id"});
        if (!answerId) {
            events_.push_back(jsonString(*received, {"method"}).value_or(""));
            continue;
        }
        if (static_cast<int>(*answerId) != id) {
            continue; // the answer to an abandoned call
        }
        const bool answered =
            browserJsonValue<bool>(*received, {"result"}, io::kJsonObject, [](const io::JsonNode&) {
                return true;
            }).has_value();
        if (!answered) {
            error_ = method + ": " + jsonString(*received, {"error", "message"}).value_or(*received);
            return std::nullopt;
        }
        return received;
    }
    return std::nullopt;
}

bool HeadlessBrowser::send(const std::string& message) {
    std::string bytes = message;
    bytes.push_back('\0');
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = write(toBrowser_, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::string> HeadlessBrowser::receive(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const size_t end = pending_.find('\0');
        if (end != std::string::npos) {
            std::string message = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return message;
        }
        pollfd p{fromBrowser_, POLLIN, 0};
        const int ready = poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char buffer[65536];
        const ssize_t n = read(fromBrowser_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace testing_support
