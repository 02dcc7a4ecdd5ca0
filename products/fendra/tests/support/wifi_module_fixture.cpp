#include "support/wifi_module_fixture.h"

#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"

#include <cstdlib>

namespace testing_support::fendra {

bool WifiModuleOnMock::start() {
    if (!mock.start()) {
        return false;
    }
    device = mock.addWifiAdapter("wifi0", "lo");
    setenv("DBUS_SYSTEM_BUS_ADDRESS", mock.address(), 1);
    return !device.empty();
}

bool WifiModuleOnMock::open(sys::AppState* appState) {
    main = sys::createTaskQueueManaged(nullptr, 1 << 20, sys::kMainTaskQueueMaxInlinePayload, nullptr);
    timed = sys::createTaskQueueTimed(utils::defaultHeap());
    wifi = connectivity::createWifiContext(utils::defaultHeap(), main);
    if (wifi == nullptr) {
        ADD_FAILURE() << "no Wi-Fi context on the mock";
        return false;
    }
    module = std::make_unique<devicemanagement::ConnectionModule_Wifi>(wifi, main, timed, appState);
    return true;
}

void WifiModuleOnMock::close() {
    module.reset();
    if (wifi != nullptr) {
        connectivity::destroyWifiContext(wifi);
        wifi = nullptr;
    }
    if (timed != nullptr) {
        sys::destroyTaskQueueTimed(timed);
        timed = nullptr;
    }
    if (main != nullptr) {
        sys::destroyTaskQueueManaged(main);
        main = nullptr;
    }
    mock.stop();
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

bool WifiModuleOnMock::until(const std::function<bool()>& condition, int timeoutMs) {
    return testing_support::runUntil(main, condition, timeoutMs);
}

} // namespace testing_support::fendra
