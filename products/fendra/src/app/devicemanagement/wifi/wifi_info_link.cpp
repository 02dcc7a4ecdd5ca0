#include "devicemanagement/wifi/wifi_info_link.h"

#include "devicemanagement/wifi/wifi_connection_module.h"
#include "devicemanagement/wifi/wifi_info_values.h"
#include "devicemanagement/wifi/wifi_info_view.h"

#include <optional>
#include <utility>

namespace devicemanagement {

WifiInfoLink::WifiInfoLink(ConnectionModule_Wifi& module, std::shared_ptr<WifiInfoView> view)
    : module_(module), view_(std::move(view)) {
    view_->onDisconnect = [this] {
        KV_ASSERT_OWNER_THREAD(thread_);
        return module_.disconnect();
    };
    module_.addConnectionListener(&WifiInfoLink::onConnectionEvent, this);
    if (const std::optional<WifiInfoValues> values = readWifiInfoValues(module_)) {
        view_->setValues(*values);
    }
}

WifiInfoLink::~WifiInfoLink() {
    KV_ASSERT_OWNER_THREAD(thread_);
    module_.removeConnectionListener(nullptr, this);
    view_->onDisconnect = nullptr;
}

void WifiInfoLink::onConnectionEvent(void* self, std::int32_t event) {
    auto* link = static_cast<WifiInfoLink*>(self);
    KV_ASSERT_OWNER_THREAD(link->thread_);
    if (event == ConnectionModule_Wifi::Connected) {
        link->view_->setValues(readWifiConnectionValues(link->module_));
    } else if (event == ConnectionModule_Wifi::Disconnected) {
        link->view_->setValues(WifiInfoValues{WifiInfoValues::WID_NotConnected, {}, {}});
    }
}

} // namespace devicemanagement
