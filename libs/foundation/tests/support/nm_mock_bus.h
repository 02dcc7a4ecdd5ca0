#pragma once

// A private D-Bus daemon with a mock NetworkManager on it (python3-dbusmock with the template
// tests/data/connectivity/networkmanager_wifi.py), and the calls that stage what the mock shows: Wi-Fi
// adapters, access points, scans, passphrases, connectivity. Everything stays inside the test: the daemon
// listens on a socket in the temporary folder and both processes end with the fixture.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kvtest {

// NetworkManager device states the tests stage.
inline constexpr int kNmDeviceUnavailable = 20;
inline constexpr int kNmDeviceDisconnected = 30;
inline constexpr int kNmDeviceActivated = 100;

// Access point security flags.
inline constexpr uint32_t kApSecurityNone = 0;
inline constexpr uint32_t kApSecurityWpa2Psk = 0x188; // pairwise CCMP, group CCMP, key management PSK

struct LastActivation {
    std::vector<uint8_t> ssid;
    std::string psk;
    std::string keyManagement;
    std::string protocols;
    std::string pairwise;
    std::string mode;
    std::string persist;
    std::string type;
    std::string device;
};

class NmMockBus {
public:
    NmMockBus() = default;
    ~NmMockBus() { stop(); }
    NmMockBus(const NmMockBus&) = delete;
    NmMockBus& operator=(const NmMockBus&) = delete;

    // Starts the daemon and the mock and waits until the mock owns NetworkManager's name. Fails the test
    // (and returns false) when either cannot be had within a few seconds.
    bool start() {
        if (!startDaemon())
            return false;
        const std::string environment = "DBUS_SYSTEM_BUS_ADDRESS=" + address_;
        const std::string templatePath =
            std::string(KV_TEST_DATA_DIR) + "/connectivity/networkmanager_wifi.py";
        std::vector<std::string> args = {"/usr/bin/python3", "-m", "dbusmock", "--template", templatePath};
        if (!spawn(args, {environment}, -1, mockPid_)) {
            ADD_FAILURE() << "cannot start the NetworkManager mock";
            return false;
        }
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address_.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
            ADD_FAILURE() << "cannot connect to the private bus";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (nameHasOwner("org.freedesktop.NetworkManager"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the NetworkManager mock did not appear on the bus";
        return false;
    }

    void stop() {
        if (bus_ != nullptr) {
            sd_bus_flush_close_unref(bus_);
            bus_ = nullptr;
        }
        endProcess(mockPid_);
        endProcess(daemonPid_);
    }

    const char* address() const { return address_.c_str(); }

    std::string addWifiAdapter(const char* name, const char* interfaceName,
                               int state = kNmDeviceDisconnected) {
        return callForPath("AddWifiAdapter", "ssi", name, interfaceName, state);
    }

    std::string addAccessPoint(const std::string& device, const char* name, const char* ssid,
                               const char* bssid, uint8_t strength, uint32_t security = kApSecurityWpa2Psk) {
        return callForPath("AddAccessPoint", "ssssuuuyu", device.c_str(), name, ssid, bssid, 2u, 2412u,
                           54000u, strength, security);
    }

    void removeAccessPoint(const std::string& device, const std::string& accessPoint) {
        mockCall("RemoveAccessPoint", "ss", device.c_str(), accessPoint.c_str());
    }
    void completeScan(const std::string& device) { mockCall("CompleteScan", "s", device.c_str()); }
    void refuseScans(const std::string& device, bool refused) {
        mockCall("RefuseScans", "sb", device.c_str(), refused ? 1 : 0);
    }
    void setPassphrase(const char* ssid, const char* passphrase) {
        mockCall("SetNetworkPassphrase", "ss", ssid, passphrase);
    }
    void removeWifiAdapter(const std::string& device) { mockCall("RemoveWifiAdapter", "s", device.c_str()); }
    void setConnectivity(uint32_t connectivity) { mockCall("SetConnectivity", "u", connectivity); }
    void setGlobalState(uint32_t state) { mockCall("SetGlobalConnectionState", "u", state); }
    void setManagerBool(const char* name, bool value) {
        mockCall("SetProperty", "sssv", "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                 name, "b", value ? 1 : 0);
    }

    bool lastActivation(LastActivation& out) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int called = sd_bus_call_method(bus_, kService, kMockPath, kMockInterface, "GetLastActivation",
                                              &error, &reply, "");
        sd_bus_error_free(&error);
        if (called < 0)
            return false;
        const void* ssid = nullptr;
        size_t ssidSize = 0;
        const char* text[8] = {};
        const bool read = sd_bus_message_read_array(reply, 'y', &ssid, &ssidSize) >= 0 &&
                          sd_bus_message_read(reply, "ssssssso", &text[0], &text[1], &text[2], &text[3],
                                              &text[4], &text[5], &text[6], &text[7]) > 0;
        if (read) {
            out.ssid.assign(static_cast<const uint8_t*>(ssid), static_cast<const uint8_t*>(ssid) + ssidSize);
            out.psk = text[0];
            out.keyManagement = text[1];
            out.protocols = text[2];
            out.pairwise = text[3];
            out.mode = text[4];
            out.persist = text[5];
            out.type = text[6];
            out.device = text[7];
        }
        sd_bus_message_unref(reply);
        return read;
    }

private:
    static constexpr const char* kService = "org.freedesktop.NetworkManager";
    static constexpr const char* kMockPath = "/org/freedesktop";
    static constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";

    bool startDaemon() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return false;
        }
        // The child gets the pipe's write end as descriptor 3 (dup2 clears close-on-exec there).
        const bool spawned =
            spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=3"}, {},
                  fds[1], daemonPid_);
        close(fds[1]);
        if (!spawned) {
            close(fds[0]);
            ADD_FAILURE() << "cannot start dbus-daemon";
            return false;
        }
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{fds[0], POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0)
                continue;
            char chunk[256];
            const ssize_t got = read(fds[0], chunk, sizeof(chunk));
            if (got <= 0)
                break;
            line.append(chunk, static_cast<size_t>(got));
        }
        close(fds[0]);
        const size_t end = line.find('\n');
        if (end == std::string::npos || line.compare(0, 5, "unix:") != 0) {
            ADD_FAILURE() << "dbus-daemon gave no address";
            return false;
        }
        address_ = line.substr(0, end);
        return true;
    }

    static bool spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment,
                      int addressFd, pid_t& pid) {
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> environmentCopy(extraEnvironment);
        std::vector<char*> envp;
        for (std::string& entry : environmentCopy)
            envp.push_back(entry.data());
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "DBUS_SYSTEM_BUS_ADDRESS=", 24) != 0)
                envp.push_back(*entry);
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (addressFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, addressFd, 3);
        const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0)
            pid = -1;
        return result == 0;
    }

    static void endProcess(pid_t& pid) {
        if (pid <= 0)
            return;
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
                               "NameHasOwner", &error, &reply, "s", name) >= 0)
            sd_bus_message_read(reply, "b", &owned);
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return owned != 0;
    }

    template<class... Args>
    bool mockCall(const char* method, const char* signature, Args... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int called = sd_bus_call_method(bus_, kService, kMockPath, kMockInterface, method, &error,
                                              nullptr, signature, args...);
        if (called < 0)
            ADD_FAILURE() << "mock call " << method << " failed: " << (error.message ? error.message : "");
        sd_bus_error_free(&error);
        return called >= 0;
    }

    template<class... Args>
    std::string callForPath(const char* method, const char* signature, Args... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::string path;
        if (sd_bus_call_method(bus_, kService, kMockPath, kMockInterface, method, &error, &reply, signature,
                               args...) >= 0) {
            const char* text = nullptr;
            if (sd_bus_message_read(reply, "s", &text) > 0 && text != nullptr)
                path = text;
        } else {
            ADD_FAILURE() << "mock call " << method << " failed: " << (error.message ? error.message : "");
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return path;
    }

    std::string address_;
    pid_t daemonPid_ = -1;
    pid_t mockPid_ = -1;
    sd_bus* bus_ = nullptr;
};

// Runs the queue's tasks until the condition holds or the time is up.
template<class Condition, class Queue>
bool runUntil(Queue* queue, Condition condition, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (queue != nullptr)
            queue->execute(-1);
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace kvtest
