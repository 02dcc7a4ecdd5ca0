#pragma once
// Headless Chromium driven through the DevTools protocol over its debugging pipe (file descriptors 3 and 4
// of the browser, one NUL-terminated JSON message each way): open a page, evaluate script in it (awaiting
// promises, so a check can wait on the page's own events), and capture a screenshot.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

class HeadlessBrowser {
public:
    // The installed Chromium, or empty.
    static std::string findChromium();

    HeadlessBrowser() = default;
    ~HeadlessBrowser(); // closes the browser and waits for it
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // Starts `chromium` with its profile in `profileFolder` and the extra command-line `flags`. False (with
    // the reason in lastError()) when it cannot start or does not answer.
    bool start(const std::string& chromium, const std::string& profileFolder,
               const std::vector<std::string>& flags);
    // `start` as exported player pages need it: no sandbox or GPU, muted, the files beside the page readable
    // and their videos played without a user's gesture.
    bool startForPlayerPages(const std::string& chromium, const std::string& profileFolder);
    // Copies the player page's scripts and styles from `templates` into the export's `folder` and opens its
    // "Video-Player.html" at 800 x 600; false (with the reason in lastError()) on failure.
    bool openPlayerPage(const std::string& folder, const std::string& templates);
    const std::string& lastError() const { return error_; }

    // Opens `url` in a new page of `width` x `height` and attaches to it; false on failure.
    bool openPage(const std::string& url, int width, int height, std::chrono::milliseconds timeout = 60s);
    // Evaluates `expression` in the page (a promise is awaited) and returns the string it gives, or nothing
    // when it throws, gives no string, the protocol fails or the time-out passes.
    std::optional<std::string> evaluate(const std::string& expression, std::chrono::milliseconds timeout);
    // The page as PNG bytes; empty on failure.
    std::vector<uint8_t> captureScreenshot(std::chrono::milliseconds timeout = 60s);

private:
    // Sends a command (to the attached page unless `browserLevel`) and returns the text of its answer
    // object, skipping the events that come before it.
    std::optional<std::string> call(const std::string& method, const std::string& params, bool browserLevel,
                                    std::chrono::milliseconds timeout);
    // Waits for an event of the page or the browser; events seen while waiting for answers count.
    bool waitForEvent(const std::string& method, std::chrono::steady_clock::time_point deadline);
    bool send(const std::string& message);
    std::optional<std::string> receive(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    int nextId_ = 1;
    std::string sessionId_;
    std::string pending_;
    std::vector<std::string> events_; // names of the events not waited for yet
    std::string error_;
};

// A string value of a JSON text found by a path of member names, or nothing.
std::optional<std::string> jsonString(const std::string& json, std::initializer_list<const char*> path);
// The same for a number (integers included).
std::optional<double> jsonNumber(const std::string& json, std::initializer_list<const char*> path);
// JSON text of a string literal.
std::string jsonQuote(const std::string& text);

} // namespace testing_support
