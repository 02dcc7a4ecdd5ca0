#pragma once
// What the configuration screens ask of the project workspace, in one place: the workspace's host interface
// as it stands, and the requests it does not offer yet as hooks that the workspace installs. Every call is
// safe without a host or hook. Main thread only.

#include "fendra_fwd.h"
#include "model/project_model_host.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The completions the workspace's discovery screens call with what they found; each answers true when the
// hardware ID found already belongs to a camera of the project (nothing was changed).
struct DiscoveryCompletions {
    std::function<bool(model::DeviceData* found)> ipSearch;
    std::function<bool(const std::vector<model::NetworkScanItem>& items, std::uint32_t flags)> networkScan;
    std::function<bool(const std::vector<std::string>& texts)> qrCode;
    std::function<bool(const std::uint8_t* mac)> wlanScan;
};

class ConfigurationHostLink {
public:
    ConfigurationHostLink() = default;
    explicit ConfigurationHostLink(model::IConfigurationHost* host) : host_(host) {}

    model::IConfigurationHost* host() const { return host_; }

    // The alert that a camera with this MAC address is already used in the project.
    void showMacAddressInUse(const std::uint8_t* mac) const;
    // Bring the configuration area into view (the hook, else the host).
    void revealConfiguration(bool reveal) const {
        if (onRevealConfiguration) {
            onRevealConfiguration(reveal);
        } else if (host_ != nullptr) {
            host_->revealConfiguration(reveal);
        }
    }
    // The device list leaves its delete mode (the hook, else the host).
    void endDeviceListEditing() const {
        if (onEndDeviceListEditing) {
            onEndDeviceListEditing();
        } else if (host_ != nullptr) {
            host_->endDeviceListEditing();
        }
    }

    // The discovery screens of the workspace; a missing hook offers nothing.
    void searchByIpAddress(const std::function<bool(model::DeviceData*)>& done) const {
        if (onSearchByIpAddress) {
            onSearchByIpAddress(done);
        }
    }
    void scanNetwork(
        const std::function<bool(const std::vector<model::NetworkScanItem>&, std::uint32_t)>& done) const {
        if (onScanNetwork) {
            onScanNetwork(done);
        }
    }
    void scanQrCode(const std::function<bool(const std::vector<std::string>&)>& done) const {
        if (onScanQrCode) {
            onScanQrCode(done);
        }
    }
    void addWlanCamera(const std::function<bool(const std::uint8_t*)>& done) const {
        if (onAddWlanCamera) {
            onAddWlanCamera(done);
        }
    }

    std::function<void(bool)> onRevealConfiguration;
    std::function<void(const std::function<bool(model::DeviceData*)>&)> onSearchByIpAddress;
    std::function<void(const std::function<bool(const std::vector<model::NetworkScanItem>&, std::uint32_t)>&)>
        onScanNetwork;
    std::function<void(const std::function<bool(const std::vector<std::string>&)>&)> onScanQrCode;
    std::function<void(const std::function<bool(const std::uint8_t*)>&)> onAddWlanCamera;
    std::function<void()> onEndDeviceListEditing;
    // Where failed logins are told (the authenticate overlay waits for them); may stay null.
    NotificationsManager* notifications = nullptr;

private:
    model::IConfigurationHost* host_ = nullptr;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
