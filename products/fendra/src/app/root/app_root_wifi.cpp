#include "root/app_root_wifi.h"

#include "app/platform/application.h"
#include "app/platform/ui_window_sdl.h"
#include "common/user_settings.h"
#include "io/io_manager_linux.h"
#include "ui/notification_center.h"
#include "ui/view_manager_impl.h"
#include "utils/string.h"

namespace {

// The notification group of the Wi-Fi notices: a newer one replaces the one still on screen.
constexpr int kAppRootWifiNoticeGroup = 100;
constexpr int kAppRootWifiNoticeKind = 2;

std::string appRootWifiToolsFolder(io::IOManager* io) {
    utils::InlineString<1024> path;
    if (io == nullptr ||
        !io->pathInLocation(io::kLocationApplicationData, devicemanagement::kPoeSavedToolsFolder, path)) {
        return {};
    }
    std::string folder = path.c_str();
    if (!folder.empty() && folder.back() != '/') {
        folder.push_back('/');
    }
    return folder;
}

} // namespace

std::unique_ptr<AppRootWifi> createAppRootWifi(app::Application& application, connectivity::WifiContext* wifi,
                                               UserSettings* settings) {
    if (wifi == nullptr) {
        return nullptr;
    }
    app::ApplicationServices& services = application.getServices();
    auto made = std::make_unique<AppRootWifi>();
    made->module = std::make_unique<devicemanagement::ConnectionModule_Wifi>(
        wifi, services.mainQueue, services.timedQueue, services.appState);
    if (ui::UIWindowSDL* window = application.getWindow()) {
        ui::UIViewManagerImpl* manager = &window->getViewManager();
        made->module->setNoticeHandler([manager](const std::u16string& text) {
            if (ui::IUINotificationCenter* center = manager->getNotificationCenter()) {
                center->showNotification(text.c_str(), kAppRootWifiNoticeKind, kAppRootWifiNoticeGroup);
            }
        });
    }
    made->toolLink = std::make_unique<devicemanagement::PoeWifiLink>(made->module.get());

    devicemanagement::PoeServices tools;
    tools.heap = services.heap;
    tools.io = services.io;
    tools.keychain = services.keychain;
    tools.mainQueue = services.mainQueue;
    tools.timedQueue = services.timedQueue;
    tools.savedToolsFolder = appRootWifiToolsFolder(services.io);
    if (settings != nullptr) {
        tools.defaults.webCredential = settings->defaultWebCredential();
        tools.defaults.wlanKey = settings->defaultWlanKey();
    }
    if (ui::UIWindowSDL* window = application.getWindow()) {
        tools.runLoop = window->getViewManager().getRunLoop();
    }
    made->tools =
        std::make_unique<devicemanagement::PoeDeviceManager>(made->toolLink.get(), std::move(tools));
    made->toolLink->attach(made->tools.get());
    return made;
}

void destroyAppRootWifi(std::unique_ptr<AppRootWifi>& wifi) {
    if (!wifi) {
        return;
    }
    wifi->toolLink->attach(nullptr);
    wifi->tools.reset();
    wifi->toolLink.reset();
    wifi->module.reset();
    wifi.reset();
}
