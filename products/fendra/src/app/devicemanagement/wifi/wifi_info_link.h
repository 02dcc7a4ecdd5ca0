#pragma once
// Keeps a Wi-Fi strip (WifiInfoView) up to date with the Wi-Fi connection module: the link draws the
// module's state on the strip at once, follows the module as one of its connection listeners and hands the
// strip's "Disconnect" to the module. The strip's values are read with readWifiInfoValues.
//
// Main thread only. The link must go before the module; it keeps the strip alive while it lasts.

#include "fendra_fwd.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <memory>

namespace devicemanagement {

class WifiInfoLink final {
public:
    WifiInfoLink(ConnectionModule_Wifi& module, std::shared_ptr<WifiInfoView> view);
    ~WifiInfoLink();
    WifiInfoLink(const WifiInfoLink&) = delete;
    WifiInfoLink& operator=(const WifiInfoLink&) = delete;

    const std::shared_ptr<WifiInfoView>& view() const { return view_; }

private:
    static void onConnectionEvent(void* self, std::int32_t event);

    ConnectionModule_Wifi& module_;
    std::shared_ptr<WifiInfoView> view_;
    sys::ThreadChecker thread_;
};

} // namespace devicemanagement
