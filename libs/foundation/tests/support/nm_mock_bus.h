#pragma once

// A private D-Bus daemon with a mock NetworkManager on it (python3-dbusmock with the template
// tests/data/connectivity/networkmanager_wifi.py), and the calls that stage what the mock shows: Wi-Fi
// adapters, access points, scans, passphrases, connectivity. Everything stays inside the test: the daemon
// listens on a socket in the temporary folder and both processes end with the fixture.

#include "support/private_dbus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <systemd/sd-bus.h>
#include <thread>
#include <vector>

namespace testing_support {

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
        const std::string templatePath =
            std::string(KV_TEST_DATA_DIR) + "/connectivity/networkmanager_wifi.py";
        if (!dbus_.start(templatePath, {}, kService, "NetworkManager")) {
            ADD_FAILURE() << dbus_.error();
            return false;
        }
        return true;
    }

    void stop() { dbus_.stop(); }

    const char* address() const { return dbus_.address().c_str(); }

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
    // What joining the network hands out: the device's address (with its prefix) and the gateway, published
    // as the device's IPv4 configuration while the network is joined.
    void setNetworkAddress(const char* ssid, const char* address, uint32_t prefix, const char* gateway) {
        mockCall("SetNetworkAddress", "ssus", ssid, address, prefix, gateway);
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
        const int called = sd_bus_call_method(dbus_.bus(), kService, kMockPath, kMockInterface,
                                              "GetLastActivation", &error, &reply, "");
        sd_bus_error_free(&error);
        if (called < 0) {
            return false;
        }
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

    template<class... Args>
    bool mockCall(const char* method, const char* signature, Args... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int called = sd_bus_call_method(dbus_.bus(), kService, kMockPath, kMockInterface, method,
                                              &error, nullptr, signature, args...);
        if (called < 0) {
            ADD_FAILURE() << "mock call " << method << " failed: " << (error.message ? error.message : "");
        }
        sd_bus_error_free(&error);
        return called >= 0;
    }

    template<class... Args>
    std::string callForPath(const char* method, const char* signature, Args... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::string path;
        if (sd_bus_call_method(dbus_.bus(), kService, kMockPath, kMockInterface, method, &error, &reply,
                               signature, args...) >= 0) {
            const char* text = nullptr;
            if (sd_bus_message_read(reply, "s", &text) > 0 && text != nullptr) {
                path = text;
            }
        } else {
            ADD_FAILURE() << "mock call " << method << " failed: " << (error.message ? error.message : "");
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return path;
    }

    PrivateDbus dbus_;
};

// Runs the queue's tasks until the condition holds or the time is up.
template<class Condition, class Queue>
bool runUntil(Queue* queue, Condition condition, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (queue != nullptr) {
            queue->execute(-1);
        }
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace testing_support
