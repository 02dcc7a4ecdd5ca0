#pragma once

// The program `kelvara` started by a test, on the test's X server, with its own home and XDG folders, and
// driven over its test-control socket (one command line per connection, one answer line).

#include "support/voq_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testing_support {

// The folders one program run lives in; several processes may share them (a first and a second start).
// A home made by `makeKelvaraHome` owns its folder and removes it when it goes (each program run leaves a
// tile cache of a quarter gigabyte there).
struct KelvaraHome {
    KelvaraHome() = default;
    KelvaraHome(std::string folder) : root(std::move(folder)) {}
    // A copy names the same folder but never owns it.
    KelvaraHome(const KelvaraHome& other) : root(other.root) {}
    KelvaraHome& operator=(const KelvaraHome&) = delete;
    ~KelvaraHome() {
        if (owned) {
            std::error_code error;
            std::filesystem::remove_all(root, error);
        }
    }

    std::string root;
    bool owned = false;
    std::string runtime() const { return root + "/run"; }
    std::string control() const { return root + "/control.sock"; }
    std::string handOverSocket() const { return runtime() + "/kelvara/handover.sock"; }
};

inline std::uint64_t kelvaraNowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Repeats until the predicate holds or the time is up; a short pause between tries.
inline bool kelvaraWaitUntil(const std::function<bool()>& predicate, int timeoutMs) {
    const std::uint64_t deadline = kelvaraNowMs() + static_cast<std::uint64_t>(timeoutMs);
    for (;;) {
        if (predicate()) {
            return true;
        }
        if (kelvaraNowMs() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class KelvaraProcess {
public:
    // `program` is the program itself unless a test starts it through a script of the repository's;
    // `variables` ("NAME=value") replace those of the test's environment; `workingFolder` is where it starts
    // (the test's own when empty).
    KelvaraProcess(const KelvaraHome& home, std::vector<std::string> arguments, bool control = true,
                   const std::string& program = KV_KELVARA_PROGRAM, std::vector<std::string> variables = {},
                   const std::string& workingFolder = {})
        : home_(home) {
        std::vector<std::string> replaced{
            "HOME=", "XDG_", "KELVARA_TEST_CONTROL=", "KELVARA_TEST_DISCOVERY_PORT=", "ASAN_OPTIONS="};
        for (const std::string& variable : variables) {
            replaced.push_back(variable.substr(0, variable.find('=') + 1));
        }
        std::vector<std::string> environment = variables;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string entry = *variable;
            if (std::none_of(replaced.begin(), replaced.end(),
                             [&entry](const std::string& name) { return entry.rfind(name, 0) == 0; })) {
                environment.push_back(entry);
            }
        }
        environment.push_back("HOME=" + home.root);
        environment.push_back("XDG_CONFIG_HOME=" + home.root + "/config");
        environment.push_back("XDG_DATA_HOME=" + home.root + "/data");
        environment.push_back("XDG_CACHE_HOME=" + home.root + "/cache");
        environment.push_back("XDG_RUNTIME_DIR=" + home.runtime());
        environment.push_back("SDL_VIDEODRIVER=x11");
        // The GL driver unloads with the display and leaves what it allocated behind: the program's own
        // leaks are checked by the in-process tests of the application object.
        environment.push_back("ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0");
        if (control) {
            environment.push_back("KELVARA_TEST_CONTROL=" + home.control());
            // The program scans at this test process's own discovery port, where the cameras of
            // cameraOptions answer: the cameras of other tests and of a demonstration stay out of its scans.
            if (std::none_of(variables.begin(), variables.end(), [](const std::string& variable) {
                    return variable.rfind("KELVARA_TEST_DISCOVERY_PORT=", 0) == 0;
                })) {
                environment.push_back("KELVARA_TEST_DISCOVERY_PORT=" + std::to_string(voq::scanPort()));
            }
        }
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (std::string& argument : argv) {
            args.push_back(argument.data());
        }
        args.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (!workingFolder.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        }
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, args.data(), envp.data()) != 0) {
            pid_ = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        output_ = out[0];
    }
    ~KelvaraProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            close(output_);
        }
    }
    KelvaraProcess(const KelvaraProcess&) = delete;
    KelvaraProcess& operator=(const KelvaraProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The answer line without its newline; "" when the program did not answer.
    std::string command(const std::string& line) const {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, home_.control().c_str(), sizeof address.sun_path - 1);
        std::string answer;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string sent = line + "\n";
            if (send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(sent.size())) {
                pollfd waiting{fd, POLLIN, 0};
                char chunk[4096];
                while (answer.find('\n') == std::string::npos && poll(&waiting, 1, 20000) == 1) {
                    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
                    if (got <= 0) {
                        break;
                    }
                    answer.append(chunk, static_cast<std::size_t>(got));
                }
            }
        }
        close(fd);
        const std::size_t end = answer.find('\n');
        return end == std::string::npos ? std::string() : answer.substr(0, end);
    }

    // Waits until the program answers on its control socket (its first screen is up); `firstScreen` is the
    // start screen's title in the language the program runs in.
    bool waitUntilReady(int timeoutMs, const std::string& firstScreen = "Mode selection") const {
        return kelvaraWaitUntil([&] { return command("find " + firstScreen).rfind("ok", 0) == 0; },
                                timeoutMs);
    }
    bool waitForAnswer(const std::string& line, const std::string& expected, int timeoutMs) const {
        return kelvaraWaitUntil([&] { return command(line) == expected; }, timeoutMs);
    }
    // Waits until `query` is shown and stands still: the window's animations have ended, or the view kept its
    // place from one frame drawn to the next. An endless animation elsewhere in the window (a hint that
    // pulses until the user answers it) keeps the window drawing and never lets it settle.
    bool waitUntilStill(const std::string& query, int timeoutMs) const {
        return kelvaraWaitUntil(
            [&] {
                const std::string place = command("find " + query);
                if (place.rfind("ok", 0) != 0) {
                    return false;
                }
                if (command("settled") == "ok yes") {
                    return true;
                }
                // An idle screen draws no further frame: the wait ends as well once it is settled.
                const std::string frames = command("frames");
                return kelvaraWaitUntil(
                           [&] { return command("frames") != frames || command("settled") == "ok yes"; },
                           timeoutMs) &&
                       command("find " + query) == place;
            },
            timeoutMs);
    }
    // Waits until the program has taken every input queued so far and run a whole main-loop pass after it:
    // the tasks a tap posted have run and the frame it asked for is drawn.
    bool waitUntilHandled(int timeoutMs) const { return waitForAnswer("handled", "ok yes", timeoutMs); }
    // Taps `query` until `then` is found: a tap that lands while a screen still slides in is not taken.
    bool tapUntilFound(const std::string& query, const std::string& then, int timeoutMs) const {
        return tapUntil(
            query, [&] { return command("find " + then).rfind("ok", 0) == 0; }, false, timeoutMs);
    }
    // Taps `query` until the view `then` is there (or gone): a tap during a screen's transition is not taken,
    // and one during an animation may land where the view is not yet, so each waits for them to end (a
    // repeating one, a pulsing hint's, does not count).
    bool tapWhenSettledUntil(const std::string& query, const std::string& then, bool present,
                             int timeoutMs) const {
        return tapUntil(
            query, [&] { return (command("find " + then).rfind("ok", 0) == 0) == present; }, true, timeoutMs);
    }
    // Taps the action button `query` once it is settled and enabled, then waits for `taken`, what the
    // action does elsewhere (in a simulated camera, say); it taps again only when the program handled the
    // tap and nothing came of it within `perTapMs`. An action button may keep its text while its action
    // runs and then turn into the next action: tapping it until it goes could start that one too.
    bool tapOnceUntil(const std::string& query, const std::function<bool()>& taken, int perTapMs,
                      int timeoutMs) const {
        const std::uint64_t deadline = kelvaraNowMs() + static_cast<std::uint64_t>(timeoutMs);
        for (;;) {
            waitUntilReadyForTap(query, deadline);
            if (command("enabled " + query) == "ok yes") {
                (void)command("tap " + query);
            }
            if (waitUntilHandled(remainingMs(deadline)) &&
                kelvaraWaitUntil(taken, std::min(perTapMs, remainingMs(deadline)))) {
                return true;
            }
            if (remainingMs(deadline) == 0) {
                return taken();
            }
        }
    }
    // Taps `query` until it is gone (the screen holding it closed), for the same reason.
    bool tapUntilGone(const std::string& query, int timeoutMs) const {
        return tapUntil(
            query, [&] { return command("find " + query) == "error absent"; }, false, timeoutMs);
    }

    // The exit code, or -1 when the process did not end in time (or ended by a signal).
    int waitExit(int timeoutMs) {
        if (exited_) {
            return status_;
        }
        int status = 0;
        const bool ended =
            kelvaraWaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs);
        if (!ended) {
            return -1;
        }
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }
    bool running() const { return pid_ > 0 && !exited_ && kill(pid_, 0) == 0; }
    void killHard() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        exited_ = true;
        status_ = -1;
    }
    // What the program wrote to its standard output (after it ended).
    std::string output() const {
        std::string text;
        char chunk[4096];
        ssize_t got = 0;
        while ((got = read(output_, chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
        }
        return text;
    }

private:
    // How long the outcome of a handled tap may take to show once the window stands still (work the tap
    // started elsewhere, a camera's answer) before the tap counts as not taken and is repeated.
    static constexpr int kTapOutcomeMs = 2000;

    static int remainingMs(std::uint64_t deadline) {
        const std::uint64_t now = kelvaraNowMs();
        return now >= deadline ? 0 : static_cast<int>(deadline - now);
    }
    // Taps `query` until `reached` holds. A tap is repeated only once the program handled it, the window
    // stands still again and what the tap leads to has not come: a tap the program is slow to take is
    // never given twice, which on the next screen could start its action or toggle something back.
    bool tapUntil(const std::string& query, const std::function<bool()>& reached, bool settledFirst,
                  int timeoutMs) const {
        const std::uint64_t deadline = kelvaraNowMs() + static_cast<std::uint64_t>(timeoutMs);
        for (;;) {
            if (settledFirst) {
                waitUntilReadyForTap(query, deadline);
            }
            (void)command("tap " + query);
            if (!waitUntilHandled(remainingMs(deadline))) {
                return reached();
            }
            (void)kelvaraWaitUntil([&] { return reached() || command("settled") == "ok yes"; },
                                   remainingMs(deadline));
            if (kelvaraWaitUntil(reached, std::min(kTapOutcomeMs, remainingMs(deadline)))) {
                return true;
            }
            if (remainingMs(deadline) == 0) {
                return false;
            }
        }
    }
    // Waits for the view animations to end and for `query` to take taps (a disabled button ignores them),
    // at most until the caller's deadline.
    void waitUntilReadyForTap(const std::string& query, std::uint64_t deadline) const {
        (void)kelvaraWaitUntil(
            [&] { return command("settled") == "ok yes" && command("enabled " + query) != "ok no"; },
            remainingMs(deadline));
    }

    KelvaraHome home_;
    pid_t pid_ = 0;
    int output_ = -1;
    bool exited_ = false;
    int status_ = -1;
};

} // namespace testing_support
