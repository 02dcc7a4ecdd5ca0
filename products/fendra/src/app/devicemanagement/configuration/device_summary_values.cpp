#include "devicemanagement/configuration/device_summary_values.h"

#include "model/device_data.h"

#include <algorithm>

bool DeviceSummaryValues::snapshotTime(std::int32_t line, std::uint64_t& time) const {
    if (line < 0) {
        return false;
    }
    for (const SnapshotTime& entry : snapshotTimes) {
        if (entry.line == static_cast<std::uint32_t>(line)) {
            time = entry.time;
            return true;
        }
    }
    return false;
}

DeviceSummaryValues readDeviceSummary(const model::DeviceData& device) {
    DeviceSummaryValues values;
    const model::SealState& seal = device.getSealState();
    if (seal.state == model::kSealCreated) {
        values.seal = SummarySeal::Created;
    } else if (seal.state == model::kSealBroken) {
        values.seal = SummarySeal::Broken;
    }
    values.sealSeconds = seal.values[1];
    values.finished = device.getListKind() == 1;
    values.wlanActive = device.isWlanActive();
    const model::DeviceConfiguration& stored = device.configuration(model::DCV_StoredValue);
    if (stored.isSet(model::CameraName)) {
        values.name = std::u16string(stored.cameraName);
    }
    if (stored.isSet(model::ID)) {
        std::array<std::uint8_t, 6> mac{};
        std::copy(std::begin(stored.macAddress), std::end(stored.macAddress), mac.begin());
        values.mac = mac;
    }
    values.comment = device.getInfoText(1);
    values.serialNumber = device.getSerialNumber();
    values.dhcp = stored.isSet(model::DHCP) && stored.dhcp != 0;
    if (stored.isSet(model::IP4)) {
        values.ipAddress = stored.ipAddress;
    }
    if (stored.isSet(model::Subnet)) {
        values.subnetMask = stored.subnetMask;
    }
    if (stored.isSet(model::Gateway)) {
        values.gateway = stored.gateway;
    }
    for (const model::SnapshotTimeEntry& entry : device.getSnapshotTimes()) {
        values.snapshotTimes.push_back({entry.line, entry.time});
    }
    values.severalLines = device.getLineCount() >= 2;
    return values;
}
