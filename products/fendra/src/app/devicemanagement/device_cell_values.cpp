#include "devicemanagement/device_cell_values.h"

#include "model/device_data.h"

#include <algorithm>

DeviceCellValues readDeviceCellValues(model::DeviceData& device, bool finished) {
    DeviceCellValues values;
    bool nameSet = false;
    const char16_t* name = device.getCameraName(model::DCV_StoredValue, &nameSet);
    if (nameSet && name != nullptr && name[0] != 0) {
        values.name = std::u16string(name);
    }
    if (device.hasMacAddress(model::DCV_StoredValue)) {
        const std::uint8_t* mac = device.getMacAddress(model::DCV_StoredValue);
        std::array<std::uint8_t, 6> bytes{};
        std::copy(mac, mac + bytes.size(), bytes.begin());
        values.mac = bytes;
    }
    values.finished = finished;
    if (!finished) {
        values.statusCode = device.getStatus().first;
        values.found = device.getConfigurationState() > model::EDeviceConfigurationState::NotFound;
        values.rebooting = device.hasStateFlags(model::SF_Rebooting);
    }
    switch (device.getSyncState()) {
    case 2:
        values.sync = DeviceCellSync::Busy;
        break;
    case 4:
        values.sync = DeviceCellSync::Error;
        break;
    default:
        values.sync = DeviceCellSync::None;
        break;
    }
    values.wlanReachable = (device.getAvailableActions() & model::RB_Wlan) != 0;
    return values;
}
