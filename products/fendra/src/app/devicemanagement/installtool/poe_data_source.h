#pragma once
// What the installation tool screens see of the tool manager (IPoeDataSource), and the configuration area
// that shows one tool's configuration screen (IPoeConfigDelegate). Main thread.

#include "devicemanagement/installtool/poe_types.h"
#include "sys/uuid.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace devicemanagement {

enum class PoeDeviceEvent : std::int32_t {
    DeviceAdded = 0,
    SelectionChanged = 1,
    DeviceUpdated = 2,
    DeviceRemoved = 3,
    DeviceFound = 4,
    DeviceLost = 5,
    WlanConnected = 6,
    WlanDisconnected = 7
};

// The record of the saved-tool screens.
struct PoeDeviceSettings {
    std::int32_t mode = 0; // 0 new tool, 1 edit
    sys::uuid_t id = {};
    std::u16string ssid;
    std::u16string wlanKey;
    std::u16string userName;
    std::u16string password;
};

class IPoeDataSource;

// The configuration area that shows a tool's configuration screen.
class IPoeConfigDelegate {
public:
    virtual ~IPoeConfigDelegate() = default;
    virtual void setPoeDataSource(IPoeDataSource* source) = 0;
    // Shows the tool's configuration screen; null leaves it.
    virtual void showPoeDevice(PoeDevice* tool) = 0;
};

class IPoeDataSource {
public:
    using Listener = std::function<void(PoeDeviceEvent kind, PoeDevice* tool, std::int32_t index)>;

    // Results of connectDevice.
    static constexpr int kConnectStarted = 0;
    static constexpr int kConnectNotPossible = 1;
    static constexpr int kConnectRefused = 2;
    static constexpr int kConnectNeedsConfirmation = 3;

    virtual ~IPoeDataSource() = default;
    virtual std::size_t deviceCount() const = 0;
    // Tools in range, joined, joining or restarting.
    virtual std::size_t availableDeviceCount() const = 0;
    virtual PoeDevice* deviceAt(std::size_t index) const = 0;
    virtual std::int32_t indexOfDevice(const PoeDevice* tool) const = 0;
    // Joins the tool's WLAN. A saved key goes only to the access point it was first used with unless the
    // user confirmed the new one (confirmed = true binds the credentials to it).
    virtual int connectDevice(PoeDevice* tool, bool confirmed = false) = 0;
    virtual void disconnectDevice() = 0;
    virtual PoeDevice* selectedDevice() const = 0;
    virtual PoeDevice* connectedDevice() const = 0;
    virtual void selectDevice(PoeDevice* tool) = 0;
    // With nothing selected and exactly one tool, selects it and shows it; with clearSelection, ends the
    // selection.
    virtual void selectOnlyDevice(bool clearSelection) = 0;
    // Hands the tool (or null) to the configuration area, when there is one.
    virtual void showDeviceConfiguration(PoeDevice* tool) = 0;
    virtual void addSavedDevice(const PoeDeviceSettings& settings) = 0;
    virtual void updateSavedDevice(const PoeDeviceSettings& settings) = 0;
    virtual void removeSavedDevice(PoeDevice* tool) = 0;
    // Up to four listeners; a context added again takes the new listener.
    virtual bool addListener(void* context, Listener listener) = 0;
    virtual void removeListener(void* context) = 0;
    // The last failure to keep the saved tools (a PoeMessage id), 0 when there was none.
    virtual std::int32_t lastError() const { return PoeMessage::None; }

protected:
    IPoeDataSource() = default;
};

} // namespace devicemanagement
