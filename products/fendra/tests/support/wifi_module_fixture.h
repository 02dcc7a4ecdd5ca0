#pragma once
// A Wi-Fi connection module on task queues of its own, over a mock NetworkManager on a private bus that the
// Wi-Fi context takes for the system bus. start() stages one adapter on the loopback interface; the test adds
// its access points and passphrases to `mock` before open() makes the context and the module.

#include "devicemanagement/wifi/wifi_connection_module.h"
#include "support/nm_mock_bus.h"
#include "sys/sys_fwd.h"

#include <functional>
#include <memory>
#include <string>

namespace testing_support::fendra {

class WifiModuleOnMock {
public:
    WifiModuleOnMock() = default;
    ~WifiModuleOnMock() { close(); }
    WifiModuleOnMock(const WifiModuleOnMock&) = delete;
    WifiModuleOnMock& operator=(const WifiModuleOnMock&) = delete;

    // The mock with its adapter; false (with a test failure) when the mock does not start.
    bool start();
    // The context and the module; `appState` may be null.
    bool open(sys::AppState* appState = nullptr);
    // Module, context, queues and mock, in that order; safe to call again.
    void close();
    // Runs the module's main queue until `condition` holds; false on time-out.
    bool until(const std::function<bool()>& condition, int timeoutMs = 60000);

    NmMockBus mock;
    std::string device;
    sys::TaskQueueManaged* main = nullptr;
    sys::TaskQueueTimed* timed = nullptr;
    connectivity::WifiContext* wifi = nullptr;
    std::unique_ptr<devicemanagement::ConnectionModule_Wifi> module;
};

} // namespace testing_support::fendra
