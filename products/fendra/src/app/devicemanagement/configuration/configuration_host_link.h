#pragma once
// What the configuration screens ask of the project workspace, in one place: the workspace's host interface
// as it stands, and the requests it does not offer yet as hooks that the workspace installs. Every call is
// safe without a host or hook. Main thread only.

#include "model/project_model_host.h"

#include <cstdint>
#include <functional>

class ConfigurationHostLink {
public:
    ConfigurationHostLink() = default;
    explicit ConfigurationHostLink(model::IConfigurationHost* host) : host_(host) {}

    model::IConfigurationHost* host() const { return host_; }

    // The alert that a camera with this MAC address is already used in the project.
    void showMacAddressInUse(const std::uint8_t* mac) const;
    // Bring the configuration area into view.
    void revealConfiguration(bool reveal) const {
        if (onRevealConfiguration) {
            onRevealConfiguration(reveal);
        }
    }
    // The device list leaves its delete mode.
    void endDeviceListEditing() const {
        if (onEndDeviceListEditing) {
            onEndDeviceListEditing();
        }
    }

    std::function<void(bool)> onRevealConfiguration;
    std::function<void()> onEndDeviceListEditing;

private:
    model::IConfigurationHost* host_ = nullptr;
};
