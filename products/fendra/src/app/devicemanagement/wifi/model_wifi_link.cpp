#include "devicemanagement/wifi/model_wifi_link.h"

#include "devicemanagement/wifi/wifi_connection_module.h"

#include <algorithm>
#include <cstring>

namespace devicemanagement {

namespace {

bool modelWifiLinkSameMac(const std::uint8_t* a, const std::uint8_t* b) {
    return std::memcmp(a, b, 6) == 0;
}

} // namespace

ModelWifiLink::ModelWifiLink(devicemanagement::ConnectionModule_Wifi& module) : module_(module) {}

ModelWifiLink::~ModelWifiLink() {
    listeners_.clear();
    updateRegistration();
}

model::WifiConnectionInfo ModelWifiLink::getConnectionInfo(bool refresh) {
    const WifiConnectionInfo& now = module_.getConnectionInfo(refresh);
    model::WifiConnectionInfo info;
    info.state = module_.isConnectedToCamera() ? 1 : 0;
    std::memcpy(info.accessPoint, now.link.bssid, sizeof info.accessPoint);
    std::memcpy(info.cameraMac, now.cameraMac, sizeof info.cameraMac);
    // The adapter's address and its gateway, which on a camera's access point is the camera itself; both in
    // the byte order of their text.
    std::memcpy(&info.wlanAddressData[0], now.link.ipv4, 4);
    std::memcpy(&info.wlanAddressData[1], now.link.gateway, 4);
    std::memcpy(&info.cameraAddress, now.link.gateway, 4);
    info.cameraAddressValid = info.state == 1 && now.link.valid == 1;
    return info;
}

std::int32_t ModelWifiLink::getRadioState() {
    return module_.getRadioState();
}

bool ModelWifiLink::findCameraAccessPoint(const std::uint8_t mac[6]) {
    WifiCameraDiscovery discovery;
    return mac != nullptr && module_.findCameraDiscovery(mac, discovery);
}

void ModelWifiLink::joinCameraAccessPoint(const std::uint8_t mac[6]) {
    WifiCameraDiscovery discovery;
    if (mac == nullptr || !module_.findCameraDiscovery(mac, discovery)) {
        return;
    }
    // The passphrase the module keeps for this very access point, none for another one.
    module_.reconnectTo(discovery.bssid, false);
}

void ModelWifiLink::expectAccessPointAgain(const std::uint8_t mac[6]) {
    const WifiConnectionInfo& now = module_.getConnectionInfo(false);
    if (mac == nullptr || !module_.isConnectedToCamera() || !modelWifiLinkSameMac(now.cameraMac, mac)) {
        return;
    }
    std::uint8_t bssid[6];
    std::memcpy(bssid, now.link.bssid, sizeof bssid);
    module_.markReconnecting(bssid);
    module_.reconnectTo(bssid, true);
}

void ModelWifiLink::refreshNetworks() {
    (void)module_.startScan();
}

void ModelWifiLink::addConnectionListener(model::WifiConnectionListener callback, void* context) {
    if (callback == nullptr) {
        return;
    }
    auto found = std::find_if(listeners_.begin(), listeners_.end(),
                              [context](const auto& entry) { return entry.second == context; });
    if (found != listeners_.end()) {
        found->first = callback;
    } else {
        listeners_.emplace_back(callback, context);
    }
    updateRegistration();
}

void ModelWifiLink::removeConnectionListener(model::WifiConnectionListener callback, void* context) {
    std::erase_if(listeners_, [callback, context](const auto& entry) {
        return entry.second == context && (callback == nullptr || entry.first == callback);
    });
    updateRegistration();
}

const char* ModelWifiLink::findKnownPassphrase(const std::uint8_t accessPoint[6]) {
    if (accessPoint == nullptr) {
        return nullptr;
    }
    WifiConnectionInfo probe;
    std::memcpy(probe.link.bssid, accessPoint, sizeof probe.link.bssid);
    return module_.findPassphrase(probe);
}

bool ModelWifiLink::isOnCameraAccessPoint() {
    (void)module_.getConnectionInfo(true);
    return module_.isConnectedToCamera();
}

std::u16string ModelWifiLink::networkName() {
    return std::u16string(module_.getConnectionInfo(false).displayName);
}

bool ModelWifiLink::disconnect() {
    return module_.disconnect();
}

bool ModelWifiLink::isCameraConnection() {
    return module_.getConnectionInfo(false).kind == WifiConnectionKind::CameraAccessPoint;
}

void ModelWifiLink::onModuleEvent(void* context, std::int32_t event) {
    static_cast<ModelWifiLink*>(context)->forward(event);
}

void ModelWifiLink::forward(std::int32_t event) {
    if (event != devicemanagement::ConnectionModule_Wifi::Connected &&
        event != devicemanagement::ConnectionModule_Wifi::Disconnected) {
        return;
    }
    // A listener may leave while it is told.
    const auto listeners = listeners_;
    for (const auto& listener : listeners) {
        const bool still = std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
        if (still) {
            listener.first(listener.second,
                           event == devicemanagement::ConnectionModule_Wifi::Connected ? 0 : 1);
        }
    }
}

void ModelWifiLink::updateRegistration() {
    const bool wanted = !listeners_.empty();
    if (wanted == registered_) {
        return;
    }
    if (wanted) {
        registered_ = module_.addConnectionListener(&ModelWifiLink::onModuleEvent, this);
    } else {
        module_.removeConnectionListener(nullptr, this);
        registered_ = false;
    }
}

} // namespace devicemanagement
