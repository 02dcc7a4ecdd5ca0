#include "devicemanagement/installtool/poe_tool_list_values.h"

#include "devicemanagement/installtool/poe_data_source.h"
#include "devicemanagement/installtool/poe_device.h"

namespace devicemanagement {

PoeToolListValues readPoeToolList(const IPoeDataSource* source) {
    PoeToolListValues values;
    if (source == nullptr) {
        return values;
    }
    for (std::size_t i = 0; i < source->deviceCount(); ++i) {
        values.names.push_back(source->deviceAt(i)->getDisplayName());
    }
    const PoeDevice* selected = source->selectedDevice();
    values.selected = selected != nullptr ? source->indexOfDevice(selected) : -1;
    return values;
}

} // namespace devicemanagement
