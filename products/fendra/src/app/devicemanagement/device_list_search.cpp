#include "devicemanagement/device_list_search.h"

#include "model/device_data.h"
#include "utils/unicode.h"

#include <cstdio>
#include <cstring>

std::string deviceListFold(const char16_t* text) {
    if (text == nullptr || text[0] == 0) {
        return {};
    }
    const std::size_t units = std::char_traits<char16_t>::length(text);
    std::string utf8(utils::convertUtf16ToUtf8(text, units * 2, nullptr, 0), '\0');
    utf8.resize(utils::convertUtf16ToUtf8(text, units * 2, utf8.data(), utf8.size()));
    const int locale = utils::caseMappingLocale();
    std::string folded(utils::caseFoldUtf8(utf8.data(), utf8.size(), nullptr, 0, locale), '\0');
    folded.resize(utils::caseFoldUtf8(utf8.data(), utf8.size(), folded.data(), folded.size(), locale));
    return folded;
}

std::string deviceListMacText(const std::uint8_t* mac) {
    char text[18] = {};
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

std::string deviceListIpv4Text(std::uint32_t address) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    char text[16] = {};
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

namespace {

bool deviceListContains(const std::string& text, std::string_view search) {
    return text.find(search) != std::string::npos;
}

} // namespace

bool deviceListMatches(const model::DeviceData& device, std::string_view foldedSearch) {
    if (foldedSearch.empty()) {
        return true;
    }
    if (deviceListContains(deviceListFold(device.getCameraName(model::DCV_StoredValue)), foldedSearch)) {
        return true;
    }
    for (const std::uint32_t layer : {model::DCV_StoredValue, model::DCV_RetrievedValue}) {
        bool set = false;
        const std::uint32_t address = device.getIpAddress(layer, &set);
        if (set && deviceListContains(deviceListIpv4Text(address), foldedSearch)) {
            return true;
        }
    }
    const std::u16string& comment = device.getInfoText(1);
    if (!comment.empty() && deviceListContains(deviceListFold(comment.c_str()), foldedSearch)) {
        return true;
    }
    if (device.hasMacAddress(model::DCV_StoredValue)) {
        std::string mac = deviceListMacText(device.getMacAddress(model::DCV_StoredValue));
        for (char& c : mac) {
            if (c >= 'A' && c <= 'F') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        if (deviceListContains(mac, foldedSearch)) {
            return true;
        }
    }
    const std::u16string& serial = device.getSerialNumber();
    return !serial.empty() && deviceListContains(deviceListFold(serial.c_str()), foldedSearch);
}
