// The GetConfiguration step: names, addresses, passwords present, time settings, recording and calibration.

#include "utils/string.h"
#include "workflow_steps_internal.h"

namespace cfg::steps {

void buildGetConfiguration(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_ConfigurationStarted);
    for (uint32_t code : {kMacRead, kUnitNameRead, kDhcpRead, kIpRead, kSubnetRead, kGatewayRead, kDnsRead}) {
        add(requests, code);
    }
    add(requests, kPasswordRead, 1);
    add(requests, kPasswordRead, 2);
    add(requests, kPasswordRead, 3);
    for (uint32_t code :
         {kDstTableRead, kNtpServerRead, kNtpModeRead, kSerialRead, kProductNameRead, kTypeNumberRead}) {
        add(requests, code);
    }
    add(requests, kRecordingRead, 1);
    add(requests, kRecordingSecondaryRead, 1);
    add(requests, kManagerRead, 1);
    add(requests, kManagerRead, 2);
    add(requests, kWlanModeRead);
    uint32_t lines = target->getUInt32(model::WDS_LineCount, 1);
    if (lines == 0) {
        lines = 1;
    }
    for (uint32_t line = 1; line <= lines && line <= 0xFFFF; ++line) {
        add(requests, kCalibrationRead, static_cast<uint16_t>(line));
    }
}

namespace {

void readSerialNumber(Item* item, Target* target, Input& in) {
    if (in.remaining() <= 17) {
        return;
    }
    uint8_t bytes[18];
    in.read(bytes, sizeof bytes);
    char16_t text[19];
    for (int i = 0; i < 18; ++i) {
        text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[i] + '0'));
    }
    text[18] = 0;
    target->putStringUTF16(model::WDS_SerialNumber, text);
    post(item, target, WEC_SerialNumberRead);
}

void readTextAsUtf16(Item* item, Target* target, Input& in, size_t most, uint32_t id, int32_t event) {
    char text[129] = {};
    in.readString(text, most + 1);
    storeUtf8AsUtf16(target, id, text);
    post(item, target, event);
}

void readPasswordPresence(Item* item, Target* target, const Header& header, Input& in) {
    char text[33] = {};
    in.readString(text, sizeof text);
    const uint32_t present = text[0] != 0 ? 1 : 0;
    switch (header.number) {
    case 2:
        target->putUInt32(model::WDS_ServicePassword, present);
        post(item, target, WEC_ServicePasswordPresenceRead);
        break;
    case 1:
        target->putUInt32(model::WDS_UserPassword, present);
        post(item, target, WEC_UserPasswordPresenceRead);
        break;
    case 3:
        target->putUInt32(model::WDS_LivePassword, present);
        post(item, target, WEC_LivePasswordPresenceRead);
        break;
    default:
        break;
    }
}

void readCalibration(Target* target, const Header& header, Input& in) {
    if (in.remaining() <= 3) {
        return;
    }
    // The tagged entries after the 4-byte header are kept as they came.
    const size_t size = in.remaining() - 4 < kCalibrationBytes ? in.remaining() - 4 : kCalibrationBytes;
    if (size == 0) {
        return;
    }
    const uint32_t id = model::WDS_CalibrationBase + (header.number == 0 ? 1u : header.number);
    target->putBlob(id, in.current() + 4, static_cast<uint32_t>(size), 8);
}

void readNetworkAnswer(Item* item, Target* target, uint32_t code, Input& in) {
    uint32_t value = 0;
    if (code == kSubnetRead && readParsedAddress(in, net::kIPv4SubnetMask, value)) {
        target->putUInt32(model::WDS_SubnetMask, value);
        post(item, target, WEC_SubnetMaskRead);
    } else if (code == kGatewayRead && readParsedAddress(in, net::kIPv4NotBroadcast, value)) {
        target->putUInt32(model::WDS_Gateway, value);
        post(item, target, WEC_GatewayRead);
    } else if (code == kDnsRead && readParsedAddress(in, net::kIPv4NotBroadcast, value)) {
        target->putUInt32(model::WDS_DnsServer, value);
        post(item, target, WEC_DnsServerRead);
    }
}

void readConfigurationAnswer(Item* item, Target* target, const Header& header, Input& in) {
    const uint32_t code = header.code;
    uint8_t octet = 0;
    uint32_t word = 0;
    if (code == kMacRead) {
        uint8_t mac[utils::kMacAddressSize];
        if (readMac(in, mac)) {
            target->putBlob(model::WDS_MacAddress, mac, utils::kMacAddressSize, 8);
            post(item, target, WEC_ConfigurationMacAddressRead);
        }
    } else if (code == kUnitNameRead) {
        char16_t name[32] = {};
        video::readVoqUnicodeString(in, name, 32);
        target->putStringUTF16(model::WDS_CameraName, name);
        post(item, target, WEC_CameraNameRead);
    } else if (code == kDhcpRead) {
        if (in.readOctet(octet)) {
            target->putUInt32(model::WDS_Dhcp, octet);
            post(item, target, WEC_DhcpRead);
        }
    } else if (code == kIpRead) {
        uint8_t bytes[4];
        if (in.remaining() >= 4 && in.read(bytes, 4)) {
            target->putUInt32(model::WDS_IpAddress, bytesToWord(bytes));
            post(item, target, WEC_IpAddressRead);
        }
    } else if (code == kSubnetRead || code == kGatewayRead || code == kDnsRead) {
        readNetworkAnswer(item, target, code, in);
    } else if (code == kSerialRead) {
        readSerialNumber(item, target, in);
    } else if (code == kTypeNumberRead) {
        readTextAsUtf16(item, target, in, 32, model::WDS_CommercialTypeNumber, WEC_CommercialTypeNumberRead);
    } else if (code == kProductNameRead) {
        readTextAsUtf16(item, target, in, 63, model::WDS_ProductName, WEC_ProductNameRead);
    } else if (code == kPasswordRead) {
        readPasswordPresence(item, target, header, in);
    } else if (code == kWlanModeRead) {
        if (in.readOctet(octet)) {
            target->putUInt32(model::WDS_WlanOperatingMode, octet);
            post(item, target, WEC_WlanModeRead);
        }
    } else if (code == kNtpModeRead) {
        if (in.remaining() >= 4 && in.readULong(word)) {
            post(item, target, WEC_NtpModeRead, static_cast<int32_t>(word));
        }
    } else if (code == kNtpServerRead) {
        char text[129] = {};
        in.readString(text, sizeof text);
        storeUtf8AsUtf16(target, model::WDS_NtpServer, text);
        post(item, target, WEC_NtpServerRead);
    } else if (code == kRecordingRead || code == kRecordingSecondaryRead) {
        if (in.readOctet(octet) && octet != 0) {
            target->putUInt32(model::WDS_Recording, 1);
        }
    } else if (code == kManagerRead) {
        // The record's first word is the managing recorder's IPv4 address, kept in text order as CONF_IP.
        uint8_t bytes[4];
        if (in.remaining() > 23 && in.read(bytes, 4) && bytesToWord(bytes) != 0) {
            target->putUInt32(model::WDS_RecordingManager, bytesToWord(bytes));
        }
    } else if (code == kCalibrationRead) {
        readCalibration(target, header, in);
    }
    // The daylight-saving table that the camera answers is not used.
}

} // namespace

Result handleGetConfiguration(Item* item, Target* target, const Header& header, Input& in, int32_t) {
    if (header.result != 0) {
        if (header.code != kCalibrationRead) {
            post(item, target, WEC_ConfigurationRequestFailed);
        }
        return {};
    }
    readConfigurationAnswer(item, target, header, in);
    return {};
}

void doneGetConfiguration(Item* item, Target* target, Result&) {
    post(item, target, WEC_RecordingRead);
    post(item, target, WEC_CalibrationRead);
}

} // namespace cfg::steps
