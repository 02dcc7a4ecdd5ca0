#pragma once
// The application root's Wi-Fi services: the Wi-Fi connection module over the root's Wi-Fi context, the
// installation tool manager's link to it and the installation tool manager, made after the user settings
// and the Wi-Fi context (none of them without a Wi-Fi context) and destroyed before the context. The
// manager's default credentials come from the user settings (their keychain), or are the factory values
// without user settings. The module's notices go to the window's notification centre.
//
// Main thread only.

#include "app/app_fwd.h"
#include "devicemanagement/installtool/poe_device_manager.h"
#include "devicemanagement/installtool/poe_wifi_link.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "fendra_fwd.h"

#include <memory>

struct AppRootWifi {
    std::unique_ptr<devicemanagement::ConnectionModule_Wifi> module;
    std::unique_ptr<devicemanagement::PoeWifiLink> toolLink;
    std::unique_ptr<devicemanagement::PoeDeviceManager> tools;
};

// Null when there is no Wi-Fi context.
std::unique_ptr<AppRootWifi> createAppRootWifi(app::Application& application, connectivity::WifiContext* wifi,
                                               UserSettings* settings);
// Tears them down in the reverse order; null does nothing.
void destroyAppRootWifi(std::unique_ptr<AppRootWifi>& wifi);
