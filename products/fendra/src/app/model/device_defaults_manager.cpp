#include "model/device_defaults_manager.h"

#include "utils/assert.h"

#include <arpa/inet.h>

namespace model {

DeviceDefaultsManager::DeviceDefaultsManager(IDeviceDefaultsHost* host) : host_(host) {
    update(0);
}

void DeviceDefaultsManager::update(uint32_t changedBits) {
    KV_ASSERT_OWNER_THREAD(thread_);
    devicesToUpdate_.clear();
    if (!host_->isRegularProject()) {
        return;
    }
    const ProjectDefaults defaults = host_->projectDefaults();
    rebuildPool(defaults);
    if ((changedBits & kDefaultTimeServer) != 0) {
        askAboutTimeServer();
    }
}

void DeviceDefaultsManager::rebuildPool(const ProjectDefaults& defaults) {
    pool_.clear();
    if ((defaults.setBits & kDefaultIpRangeLower) == 0 || (defaults.setBits & kDefaultIpRangeUpper) == 0) {
        return;
    }
    const uint32_t lower = ntohl(defaults.rangeLower);
    const uint32_t upper = ntohl(defaults.rangeUpper);
    for (uint32_t host = lower; host < upper; ++host) {
        const uint32_t last = host & 0xFF;
        if (last == 0 || last == 255) {
            continue;
        }
        PoolEntry entry;
        entry.address = htonl(host);
        if (DeviceData* device = host_->findDeviceByIp(entry.address)) {
            entry.inUse = 1;
            entry.device = device->id();
        }
        pool_.push_back(entry);
    }
}

void DeviceDefaultsManager::askAboutTimeServer() {
    const std::u16string server = host_->projectDefaults().timeServer;
    for (size_t i = 0; i < host_->activeDeviceCount(); ++i) {
        DeviceData* device = host_->activeDeviceAt(i);
        bool set = false;
        const char16_t* current = device->getNtpServer(DCV_StoredValue, &set);
        const bool differs = server.empty() ? set : (!set || server != current);
        if (differs) {
            devicesToUpdate_.push_back(device->id());
        }
    }
    if (devicesToUpdate_.empty()) {
        return;
    }
    host_->askToApplyDefaults([this] {
        KV_CHECK_MSG(host_->isRegularProject(), "project.type_ == EProjectType::Regular");
        const std::u16string now = host_->projectDefaults().timeServer;
        const uint32_t both = DCV_StoredValue | DCV_WorkingValue;
        for (size_t i = 0; i < host_->activeDeviceCount(); ++i) {
            DeviceData* device = host_->activeDeviceAt(i);
            for (const sys::uuid_t& id : devicesToUpdate_) {
                if (device->id() == id) {
                    device->setNtpServer(now.c_str(), both, 1, true);
                    device->setNtpMode(now.empty() ? 2 : 1, both, 1, true);
                }
            }
        }
    });
}

int32_t DeviceDefaultsManager::claimAddress(DeviceData* device) {
    KV_ASSERT_OWNER_THREAD(thread_);
    bool set = false;
    const uint32_t address = device->getIpAddress(DCV_StoredValue, &set);
    bool kept = false;
    for (PoolEntry& entry : pool_) {
        if (entry.device == device->id() && sys::isValidUUID(entry.device)) {
            if (set && entry.address == address) {
                kept = true;
            } else {
                entry.inUse = 0;
                entry.device = sys::uuid_t{};
            }
        }
    }
    if (!set || kept || pool_.empty()) {
        return 0;
    }
    for (PoolEntry& entry : pool_) {
        if (entry.address == address) {
            if (entry.inUse != 0) {
                return 2;
            }
            entry.inUse = 1;
            entry.device = device->id();
            return 0;
        }
    }
    return 0;
}

void DeviceDefaultsManager::releaseAddress(DeviceData* device) {
    KV_ASSERT_OWNER_THREAD(thread_);
    bool set = false;
    const uint32_t address = device->getIpAddress(DCV_StoredValue, &set);
    if (!set) {
        return;
    }
    for (PoolEntry& entry : pool_) {
        if (entry.address == address && entry.device == device->id()) {
            entry.inUse = 0;
            entry.device = sys::uuid_t{};
            return;
        }
    }
}

int32_t DeviceDefaultsManager::takeFreeAddress(uint32_t& address) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (PoolEntry& entry : pool_) {
        if (entry.inUse == 0) {
            entry.inUse = 1;
            address = entry.address;
            return 0;
        }
    }
    return 1;
}

} // namespace model
