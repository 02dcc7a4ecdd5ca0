#pragma once
// Camera records for the report and project export tests: what a project holds after commissioning a
// row of simulated cameras (the simulator's product texts, type number and firmware, one loopback address
// and MAC address each), with a mix of states, passwords and texts with tabs and line breaks.

#include "projects/project_device.h"

#include "camsim/camera.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support::fendra {

template<std::size_t N>
void exportRecordSetText(char16_t (&field)[N], std::u16string_view text) {
    const std::size_t size = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), size, field);
    field[size] = 0;
}

inline std::u16string exportRecordWide(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

inline std::uint32_t exportRecordAddress(const std::string& text) {
    in_addr address{};
    inet_pton(AF_INET, text.c_str(), &address);
    return address.s_addr;
}

// `count` records (at most 65,535), the camera of index i at 127.1.<i / 256>.<i % 256>.
inline std::vector<project::Device> exportTestCameraRecords(int count) {
    const camsim::CameraOptions options;
    std::vector<project::Device> devices;
    devices.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        project::Device device;
        project::initDeviceEntry(device);
        char text[64];
        std::snprintf(text, sizeof text, i % 9 == 0 ? "Gate\t%03d\r\nNorth" : "Camera %03d", i);
        exportRecordSetText(device.name, exportRecordWide(text));
        exportRecordSetText(device.productName, exportRecordWide(options.productName));
        exportRecordSetText(device.ctn, exportRecordWide(options.commercialTypeNumber));
        std::snprintf(text, sizeof text, "404000000000%06d", i);
        exportRecordSetText(device.serialNumber, exportRecordWide(text));
        std::snprintf(text, sizeof text, i % 7 == 0 ? "Floor %d\twest\nstairs" : "Floor %d", i % 12);
        exportRecordSetText(device.comment, exportRecordWide(text));
        std::copy(options.mac.begin(), options.mac.end(), device.macAddress);
        device.macAddress[4] = static_cast<std::uint8_t>(i >> 8);
        device.macAddress[5] = static_cast<std::uint8_t>(i & 0xFF);
        device.firmwareVersion = options.firmwareVersion + static_cast<std::uint32_t>(i % 4);
        device.dhcp = i % 5 == 0 ? 1 : 0;
        std::snprintf(text, sizeof text, "127.1.%d.%d", i >> 8, i & 0xFF);
        device.ipAddress = exportRecordAddress(text);
        device.subnetMask = exportRecordAddress(options.subnetMask);
        device.gateway = exportRecordAddress(options.gateway);
        device.dnsServer = i % 3 == 0 ? 0 : exportRecordAddress("127.0.0.53");
        if (i % 4 != 0) {
            exportRecordSetText(device.timeServerUrl, u"ntp.example");
            device.timeServerMode = 1;
        }
        device.servicePasswordSet = 1;
        device.userPasswordSet = i % 2;
        device.livePasswordSet = i % 3 == 0 ? 1 : 0;
        device.videoLineCount = static_cast<std::int32_t>(options.lines.size());
        device.commissioningState = i % 3 == 1 ? 1 : 0;
        device.finishTime =
            device.commissioningState != 0 ? 86400u * 365 + static_cast<std::uint32_t>(i) * 61 : 0;
        device.sealState = static_cast<std::uint8_t>(i % 3);
        device.sealTime = device.sealState != 0 ? 3600u * static_cast<std::uint32_t>(i) : 0;
        device.relvaneConnectivity = static_cast<std::uint8_t>(i % 2);
        device.relvaneRegistrationState = i % 2 == 1 ? 0 : 255;
        if (i % 2 == 1) {
            std::snprintf(text, sizeof text, "site%d@example.com", i);
            exportRecordSetText(device.relvaneAccount, exportRecordWide(text));
            device.relvaneRegistrationTime = 7200u * static_cast<std::uint32_t>(i);
        }
        device.wifiPresent = i % 6 == 0 ? 1 : 0;
        device.wifiMode = device.wifiPresent;
        devices.push_back(std::move(device));
    }
    return devices;
}

} // namespace testing_support::fendra
