#include "device/device_messages.h"

#include "device/commands.h"
#include "device/config_store.h"
#include "voqplus/wire.h"

#include <algorithm>

namespace camsim {

using namespace cmd;
using namespace std::chrono_literals;

namespace {

constexpr auto kLongestBandwidthCheck = 10000ms;
// What the simulated link measures, in kbit/s.
constexpr uint32_t kMeasuredBandwidth = 100000;

constexpr uint32_t readCodeOf(uint32_t code) {
    return (code & 0xFFFFFF00u) | 0x30;
}

} // namespace

DeviceMessage settingChanged(uint32_t writeCode, uint16_t numeric, const Bytes& value) {
    return {readCodeOf(writeCode), numeric, value, {}};
}

DeviceMessage restarting() {
    return {uint32_t{CONF_BOARD_RESET} << 16 | 0x0030, 0, {1}, {}};
}

std::optional<DeviceMessage> bandwidthCheckResult(const Bytes& payload) {
    if (payload.size() != 4) {
        return std::nullopt;
    }
    const uint32_t duration = voqplus::wire::load32(payload.data());
    Bytes result = ConfigStore::u32(0);
    const Bytes value = ConfigStore::u32(kMeasuredBandwidth);
    result.insert(result.end(), value.begin(), value.end());
    return DeviceMessage{
        uint32_t{CONF_TCP_BANDWIDTH_CHECK_RESULT} << 16 | 0x0C30, 0, result,
        std::min<std::chrono::milliseconds>(std::chrono::milliseconds(duration), kLongestBandwidthCheck)};
}

DeviceMessage analyticsAlarm(bool on) {
    return {
        uint32_t{CONF_VIPROC_ALARM} << 16 | 0x0C30, 0, {static_cast<uint8_t>(on ? 0x80 : 0x00), 0x01}, {}};
}

AlarmCycle::AlarmCycle(std::chrono::milliseconds interval, Send send)
    : interval_(interval), send_(std::move(send)), thread_([this] { run(); }) {}

AlarmCycle::~AlarmCycle() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void AlarmCycle::run() {
    bool on = false;
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, interval_, [&] { return stop_; })) {
        on = !on;
        lock.unlock();
        send_(analyticsAlarm(on));
        lock.lock();
    }
}

} // namespace camsim
