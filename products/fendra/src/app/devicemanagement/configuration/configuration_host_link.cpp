#include "devicemanagement/configuration/configuration_host_link.h"

#include <cstdio>
#include <cstring>
#include <string>

void ConfigurationHostLink::showMacAddressInUse(const std::uint8_t* mac) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (host_ == nullptr || mac == nullptr) {
        return;
    }
    char text[18];
    std::snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    const std::u16string wide(text, text + 17);
    // The host finds the camera by the entry's MAC address; the text names it for the reader.
    project::Device entry;
    std::memcpy(entry.macAddress, mac, sizeof entry.macAddress);
    host_->showMessage(model::HostMessageMode::Dialog, model::HostMessageKind::MacAddressInUse, wide.c_str(),
                       0, &entry, nullptr);
}
