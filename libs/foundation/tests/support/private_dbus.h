#pragma once

// A private D-Bus daemon with a python3-dbusmock template on it, for tests that talk to a system service.
// The daemon listens on a socket in the temporary folder and the mock sees it as its system bus; both
// processes end with stop() or the object. A failed step leaves a one-line reason in error(); the helper
// itself reports nothing to the test framework.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace testing_support {

class PrivateDbus {
public:
    PrivateDbus() = default;
    ~PrivateDbus() { stop(); }
    PrivateDbus(const PrivateDbus&) = delete;
    PrivateDbus& operator=(const PrivateDbus&) = delete;

    // Starts the daemon, runs `python3 -m dbusmock --template templatePath extraArgs...` against it,
    // connects a client and waits until `serviceName` has an owner on the bus. `label` names the mock in
    // error(). False (with error() set) when any step cannot be had within a generous deadline.
    bool start(const std::string& templatePath, const std::vector<std::string>& extraArgs,
               const char* serviceName, const char* label) {
        if (!startDaemon()) {
            return false;
        }
        std::vector<std::string> args = {"/usr/bin/python3", "-m", "dbusmock", "--template", templatePath};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        if (!spawn(args, {"DBUS_SYSTEM_BUS_ADDRESS=" + address_}, -1, mockPid_)) {
            return fail(std::string("cannot start the ") + label + " mock");
        }
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address_.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
            return fail("cannot connect to the private bus");
        }
        // A mock's interpreter takes seconds to start on a loaded machine; the deadline is for a mock that
        // never comes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < deadline) {
            if (nameHasOwner(serviceName)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return fail(std::string("the ") + label + " mock did not appear on the bus");
    }

    // Closes the client connection and ends the mock, then the daemon. Does nothing when not started.
    void stop() {
        if (bus_ != nullptr) {
            sd_bus_flush_close_unref(bus_);
            bus_ = nullptr;
        }
        endProcess(mockPid_);
        endProcess(daemonPid_);
    }

    // The daemon's address ("unix:path=..."); empty before start().
    const std::string& address() const { return address_; }
    // The client connection to the private bus; null before start() connected it.
    sd_bus* bus() const { return bus_; }
    const std::string& error() const { return error_; }

private:
    bool fail(std::string reason) {
        error_ = std::move(reason);
        return false;
    }

    bool startDaemon() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return fail(std::string("pipe: ") + std::strerror(errno));
        }
        // The child gets the pipe's write end as descriptor 3 (dup2 clears close-on-exec there).
        const bool spawned =
            spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=3"}, {},
                  fds[1], daemonPid_);
        close(fds[1]);
        if (!spawned) {
            close(fds[0]);
            return fail("cannot start dbus-daemon");
        }
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{fds[0], POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0) {
                continue;
            }
            char chunk[256];
            const ssize_t got = read(fds[0], chunk, sizeof(chunk));
            if (got <= 0) {
                break;
            }
            line.append(chunk, static_cast<size_t>(got));
        }
        close(fds[0]);
        const size_t end = line.find('\n');
        if (end == std::string::npos || line.compare(0, 5, "unix:") != 0) {
            return fail("dbus-daemon gave no address");
        }
        address_ = line.substr(0, end);
        return true;
    }

    // Spawns args[0] with stdout and stderr on /dev/null, the inherited environment less any
    // DBUS_SYSTEM_BUS_ADDRESS plus extraEnvironment, and addressFd (when >= 0) as descriptor 3.
    static bool spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment,
                      int addressFd, pid_t& pid) {
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<std::string> environmentCopy(extraEnvironment);
        std::vector<char*> envp;
        for (std::string& entry : environmentCopy) {
            envp.push_back(entry.data());
        }
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "DBUS_SYSTEM_BUS_ADDRESS=", 24) != 0) {
                envp.push_back(*entry);
            }
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (addressFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, addressFd, 3);
        }
        const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) {
            pid = -1;
        }
        return result == 0;
    }

    // SIGTERM, up to two seconds to exit, then SIGKILL.
    static void endProcess(pid_t& pid) {
        if (pid <= 0) {
            return;
        }
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
    }

    bool nameHasOwner(const char* name) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int owned = 0;
        if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", &error, &reply, "s", name) >= 0) {
            sd_bus_message_read(reply, "b", &owned);
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return owned != 0;
    }

    std::string address_;
    std::string error_;
    pid_t daemonPid_ = -1;
    pid_t mockPid_ = -1;
    sd_bus* bus_ = nullptr;
};

} // namespace testing_support
