#pragma once
// Applies two project defaults to the device records of a regular project: it hands out free addresses of
// the default IPv4 range to new cameras and tracks which address of the range each camera uses, and, when
// the default time server changes, offers to write it into the cameras that do not use it yet. Main thread.

#include "model/device_data.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace model {

inline constexpr uint32_t kDefaultIpRangeLower = 0x8000;
inline constexpr uint32_t kDefaultIpRangeUpper = 0x10000;
inline constexpr uint32_t kDefaultTimeServer = 0x40000;

struct ProjectDefaults {
    uint32_t setBits = 0;
    uint32_t rangeLower = 0; // network byte order
    uint32_t rangeUpper = 0;
    std::u16string timeServer;
};

// What the manager needs of the project model and the dialogs.
class IDeviceDefaultsHost {
public:
    virtual ~IDeviceDefaultsHost() = default;
    virtual bool isRegularProject() = 0;
    virtual ProjectDefaults projectDefaults() = 0;
    virtual size_t activeDeviceCount() = 0;
    virtual DeviceData* activeDeviceAt(size_t index) = 0;
    virtual DeviceData* findDeviceByIp(uint32_t address) = 0;
    // An alert with title 1206 and message 1205, OK and Cancel; `onOk` runs when OK is pressed.
    virtual void askToApplyDefaults(std::function<void()> onOk) = 0;
};

class DeviceDefaultsManager {
public:
    struct PoolEntry {
        uint32_t address = 0;
        uint32_t inUse = 0;
        sys::uuid_t device{};
    };

    explicit DeviceDefaultsManager(IDeviceDefaultsHost* host);

    void update(uint32_t changedBits);
    // 0, or 2 when the device's address is in the pool and used by another device.
    int32_t claimAddress(DeviceData* device);
    void releaseAddress(DeviceData* device);
    // 0 and the address when one is free, 1 when none is.
    int32_t takeFreeAddress(uint32_t& address);
    const std::vector<PoolEntry>& pool() const { return pool_; }

private:
    void rebuildPool(const ProjectDefaults& defaults);
    void askAboutTimeServer();

    IDeviceDefaultsHost* host_;
    std::vector<PoolEntry> pool_;
    // Ids, not pointers: a device may leave the project while the question is open.
    std::vector<sys::uuid_t> devicesToUpdate_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace model
