#pragma once
// The settings whose writes failed in a device's running write workflow. They are told to the user once, when
// the workflow ends: "Errors: " followed by the settings' names, or the clock's own text when only the clock
// failed, so that a camera lost in the middle of a write names what did not reach it.
//
// Thread: main thread.

#include "model/device_data.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace model {

class WriteFailures {
public:
    enum Setting : uint32_t {
        Name = 1u << 0,
        ServicePassword = 1u << 1,
        UserPassword = 1u << 2,
        LivePassword = 1u << 3,
        DnsServer = 1u << 4,
        TimeServer = 1u << 5,
        SubnetMask = 1u << 6,
        Gateway = 1u << 7,
        DateTime = 1u << 8,
    };

    // The setting of a failed configuration write as the write workflows report it (the command number in
    // the high half, the request's number in the low half); 0 for a write of no known setting.
    static uint32_t settingOfWrite(int32_t reported);

    void note(const DeviceData* device, uint32_t settings);
    // The text that tells the device's failed writes, empty when there are none; they are forgotten.
    std::u16string take(const DeviceData* device);
    void forget(const DeviceData* device);

private:
    std::vector<std::pair<const DeviceData*, uint32_t>> failed_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace model
