#include "connectivity/wifi_context.h"

#include "connectivity/wifi_context_linux.h"

namespace connectivity {

void WifiContext::reserved(uint64_t, uint64_t, utils::FixedFunction<void()>, utils::FixedFunction<void()>) {}

WifiRadioState WifiContext::getRadioState() {
    return kWifiRadioOn;
}

int32_t WifiContext::getConnectionInfo(WifiConnectionInfo*) {
    return -3;
}

WifiContext* createWifiContext(utils::IHeap* heap, sys::TaskQueueManaged* queue) {
    return utils::createHeapObject<WifiContextLinux>(heap, queue, WifiContextLinux::Options{});
}

void destroyWifiContext(WifiContext* context) {
    utils::destroyHeapObject(static_cast<WifiContextLinux*>(context));
}

} // namespace connectivity
