#include "cfg/workflow_steps.h"

#include "cfg/workflow_events.h"

#include "utils/ip_address.h"
#include "utils/string.h"
#include "video/ibrel.h"

#include <voqplus/types.h>

#include <cstring>

namespace cfg {
namespace {

using model::EWorkflowDataSlot;
using Header = voqplus::VoqHeader;
using Input = voqplus::VoqInputStream;
using Requests = VoqWorkflowRequestList;
using Result = VoqWorkflowItemResult;
using Item = VoqWorkflowItem;
using Target = VoqWorkflowTarget;

// Request codes (command << 16 | data type << 8 | direction).
constexpr uint32_t kMacRead = 0x00BC0C30;
constexpr uint32_t kSoftwareVersionRead = 0x002F1030;
constexpr uint32_t kCapabilitiesRead = 0x0B600C30;
constexpr uint32_t kBootStateRead = 0x09E30830;
constexpr uint32_t kAccessProtectionRead = 0x0C670030;
constexpr uint32_t kUnitNameRead = 0x00241430;
constexpr uint32_t kUnitNameWrite = 0x00241431;
constexpr uint32_t kCamNameWrite = 0x00191431;
constexpr uint32_t kDhcpRead = 0x00AF0130;
constexpr uint32_t kDhcpWrite = 0x00AF0131;
constexpr uint32_t kIpRead = 0x00010830;
constexpr uint32_t kIpStrWrite = 0x007C1031;
constexpr uint32_t kSubnetRead = 0x007D1030;
constexpr uint32_t kSubnetWrite = 0x007D1031;
constexpr uint32_t kGatewayRead = 0x007F1030;
constexpr uint32_t kGatewayWrite = 0x007F1031;
constexpr uint32_t kDnsRead = 0x0B491030;
constexpr uint32_t kDnsWrite = 0x0B491031;
constexpr uint32_t kPasswordRead = 0x028B1030;
constexpr uint32_t kPasswordWrite = 0x028B1031;
constexpr uint32_t kDstTableRead = 0x09870C30;
constexpr uint32_t kDstTableWrite = 0x09870C31;
constexpr uint32_t kNtpServerRead = 0x024F1030;
constexpr uint32_t kNtpServerWrite = 0x024F1031;
constexpr uint32_t kNtpModeRead = 0x031E0830;
constexpr uint32_t kNtpModeWrite = 0x031E0831;
constexpr uint32_t kSerialRead = 0x0AE70C30;
constexpr uint32_t kProductNameRead = 0x0AEA1030;
constexpr uint32_t kTypeNumberRead = 0x0BE71030;
constexpr uint32_t kRecordingRead = 0x09130030;
constexpr uint32_t kRecordingSecondaryRead = 0x0A460030;
constexpr uint32_t kManagerRead = 0x0AEB0C30;
constexpr uint32_t kWlanModeRead = 0x0AC70130;
constexpr uint32_t kWlanModeWrite = 0x0AC70131;
constexpr uint32_t kCalibrationRead = 0x0C340C30;
constexpr uint32_t kLensCurveRead = 0x0BE60C30;
constexpr uint32_t kSealStatusRead = 0x0C8C0C30;
constexpr uint32_t kSealEnableWrite = 0x0C8A0131;
constexpr uint32_t kBoardResetWrite = 0x08110031;
constexpr uint32_t kApplyNetworkWrite = 0x0CBE0831;
constexpr uint32_t kUtcOffsetWrite = 0x031F0431;
constexpr uint32_t kForceTimeWrite = 0x0A0F0C31;
constexpr uint32_t kKldStatusRead = 0x0C730C30;
constexpr uint32_t kKldStatusWrite = 0x0C730C31;
constexpr uint32_t kKnockerModeRead = 0x0B5C0830;
constexpr uint32_t kKnockerModeWrite = 0x0B5C0831;
constexpr uint32_t kKnockerStatusRead = 0x0B980C30;
constexpr uint32_t kKldCommissionWrite = 0x0C720C31;

constexpr uint32_t kInvalidCmd = 64;
constexpr uint32_t kCalibrationBytes = 16384;

void post(Item* item, Target* target, int32_t code, int32_t payload = 0) {
    postWorkflowEvent(item, target, code, payload);
}

VoqWorkflowRequest& add(Requests& requests, uint32_t code, uint16_t numeric = 0) {
    VoqWorkflowRequest& request = requests.addRequest();
    request.code = code;
    request.numeric = numeric;
    return request;
}

void writeText(voqplus::VoqOutputStream& out, const char* text) {
    out.write(text, std::strlen(text) + 1);
}

void writeUtf16(voqplus::VoqOutputStream& out, const char16_t* text) {
    for (; *text != 0; ++text) {
        out.writeUShort(static_cast<uint16_t>(*text));
    }
    out.writeUShort(0);
}

// The u32 of an IPv4 entry as its dotted text; false when the entry is absent.
bool dottedEntry(const Target* target, uint32_t id, char (&text)[16]) {
    const void* data = target->findData(id, 4);
    if (data == nullptr) {
        return false;
    }
    uint8_t bytes[4];
    std::memcpy(bytes, data, 4);
    return net::ipv4ToString(bytes, text, sizeof text);
}

uint32_t bytesToWord(const uint8_t (&bytes)[4]) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Reads a dotted text of at most `capacity` - 1 bytes and parses it as `kind`; false when it does not parse.
bool readParsedAddress(Input& in, int kind, uint32_t& out) {
    char text[17] = {};
    in.readString(text, sizeof text);
    uint8_t bytes[4];
    if (!net::parseIPv4Address(text, bytes, kind)) {
        return false;
    }
    out = bytesToWord(bytes);
    return true;
}

uint32_t readLooseAddress(Input& in) {
    char text[17] = {};
    in.readString(text, sizeof text);
    return looseIPv4(text);
}

bool readMac(Input& in, uint8_t (&mac)[6]) {
    const size_t n = in.remaining() < 6 ? in.remaining() : 6;
    std::memset(mac, 0, 6);
    in.read(mac, n);
    for (uint8_t b : mac) {
        if (b != 0) {
            return true;
        }
    }
    return false;
}

void storeUtf8AsUtf16(Target* target, uint32_t id, const char* text) {
    char16_t wide[130];
    utils::utf8ToUtf16(text, wide, static_cast<int>(sizeof wide / sizeof wide[0]));
    target->putStringUTF16(id, wide);
}

// ---- CheckReachability

constexpr uint32_t kMissingMac = 1;
constexpr uint32_t kMissingVersion = 2;
constexpr uint32_t kMissingCapabilities = 4;
constexpr uint32_t kMissingBootState = 8;
constexpr uint32_t kMissingAccessProtection = 0x10;

void buildCheckReachability(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_ReachabilityStarted);
    add(requests, kMacRead, 1);
    add(requests, kSoftwareVersionRead);
    add(requests, kCapabilitiesRead);
    add(requests, kBootStateRead);
    add(requests, kAccessProtectionRead);
    target->putUInt32(model::WDS_MissingAnswers, 15);
    target->putUInt32(model::WDS_FirstAnswerPending, 1);
}

uint32_t readCheckAnswer(Item* item, Target* target, const Header& header, Input& in) {
    const uint32_t code = header.code;
    if (code == kSoftwareVersionRead) {
        char text[33] = {};
        in.readString(text, sizeof text);
        target->putStringUTF8(model::WDS_FirmwareVersion, text);
        post(item, target, WEC_FirmwareVersionRead);
        return kMissingVersion;
    }
    if (code == kMacRead) {
        uint8_t mac[6];
        if (!readMac(in, mac)) {
            return 0;
        }
        target->putBlob(model::WDS_MacAddress, mac, 6, 8);
        post(item, target, WEC_MacAddressRead);
        return kMissingMac;
    }
    if (code == kBootStateRead) {
        uint32_t state = 0;
        if (in.remaining() >= 4 && in.readULong(state)) {
            post(item, target, state == 100 ? WEC_BootStateReady : WEC_BootStateNotReady);
        }
        return kMissingBootState;
    }
    if (code == kCapabilitiesRead) {
        video::DeviceCapabilities capabilities;
        if (!video::readDeviceCapabilities(in, capabilities, target->desc.videoLine)) {
            return 0;
        }
        if (capabilities.hasCapability36 != 0) {
            target->putUInt32(model::WDS_InitialPasswordPending, 1);
            post(item, target, WEC_InitialPasswordPending);
        }
        post(item, target, WEC_Capability44Read, static_cast<int32_t>(capabilities.capability44));
        post(item, target, WEC_Capability47Read, capabilities.hasCapability47 != 0 ? 1 : 0);
        target->putUInt32(model::WDS_LineCount, capabilities.lineCount);
        post(item, target, WEC_LineCountRead);
        return kMissingCapabilities;
    }
    if (code == kAccessProtectionRead) {
        uint8_t octet = 0;
        if (!in.readOctet(octet)) {
            return 0;
        }
        target->putUInt32(model::WDS_AccessProtection, octet != 0 ? 1 : 0);
        post(item, target, WEC_AccessProtectionRead);
        return kMissingAccessProtection;
    }
    return 0;
}

Result handleCheckReachability(Item* item, Target* target, const Header& header, Input& in, int32_t) {
    uint32_t missing = target->getUInt32(model::WDS_MissingAnswers);
    if (header.result == 0) {
        if (target->getFlag(model::WDS_FirstAnswerPending)) {
            const bool access =
                target->hasAccessLevel(3) || target->getFlag(model::WDS_InitialPasswordPending);
            post(item, target, access ? WEC_ServiceAccess : WEC_NoServiceAccess);
            target->putUInt32(model::WDS_FirstAnswerPending, 0);
        }
        missing &= ~readCheckAnswer(item, target, header, in);
    } else if (header.result == kInvalidCmd && header.code == kAccessProtectionRead) {
        target->putUInt32(model::WDS_AccessProtection, 1);
        post(item, target, WEC_AccessProtectionRead);
        missing &= ~kMissingAccessProtection;
    }
    target->putUInt32(model::WDS_MissingAnswers, missing);
    return {};
}

void doneCheckReachability(Item* item, Target* target, Result&) {
    if (target->getUInt32(model::WDS_MissingAnswers) != 0) {
        post(item, target, WEC_ReachabilityAnswerMissing, 257);
    } else {
        post(item, target, WEC_ReachabilityDone, 0);
    }
}

// ---- TryAuthenticationForPriviligeLevel

void buildTryAuthentication(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_AuthenticationStarted);
    add(requests, kMacRead).timeout = 10000;
}

Result handleTryAuthentication(Item* item, Target* target, const Header& header, Input&, int32_t) {
    if (header.result != 0) {
        post(item, target, WEC_AuthenticationFailed);
        return {};
    }
    uint32_t level = 0;
    if (const void* data = target->findData(model::WDS_AccessLevelToProve, 4)) {
        std::memcpy(&level, data, 4);
    }
    post(item, target,
         target->getAccessLevel() >= static_cast<int32_t>(level) ? WEC_AuthenticatedAtLevel
                                                                 : WEC_AuthenticatedBelowLevel);
    return {};
}

void doneTryAuthentication(Item* item, Target* target, Result&) {
    post(item, target, WEC_AuthenticationDone);
}

// ---- GetConfiguration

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
        uint8_t mac[6];
        if (readMac(in, mac)) {
            target->putBlob(model::WDS_MacAddress, mac, 6, 8);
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
        if (in.remaining() > 23 && in.readULong(word) && word != 0) {
            target->putUInt32(model::WDS_RecordingManager, word);
        }
    } else if (code == kCalibrationRead) {
        readCalibration(target, header, in);
    }
    // The daylight-saving table that the camera answers is not used.
}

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

// ---- GetStaticParameters

void buildGetStaticParameters(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_StaticParametersStarted);
    add(requests, kLensCurveRead, 1);
}

bool lensIsDewarpable(const char* text, size_t length) {
    while (length > 0 && text[length - 1] == ';') {
        --length;
        break;
    }
    const char* end = text + length;
    const char* last = nullptr;
    for (const char* p = text; p < end; ++p) {
        if (*p == ';') {
            last = p;
        }
    }
    double value = 0;
    return length > 0 && last != nullptr && parseDecimalNumber(last + 1, end, value) && value * 2 > 150;
}

Result handleGetStaticParameters(Item* item, Target* target, const Header& header, Input& in, int32_t) {
    if (header.result != 0) {
        post(item, target, WEC_StaticParametersFailed);
        return {};
    }
    while (in.remaining() > 4) {
        uint16_t length = 0;
        uint16_t type = 0;
        in.readUShort(length);
        in.readUShort(type);
        if (length < 4 || in.remaining() < static_cast<size_t>(length - 4)) {
            continue;
        }
        if (type == 1 && length > 4 &&
            lensIsDewarpable(reinterpret_cast<const char*>(in.current()), static_cast<size_t>(length - 4))) {
            target->putUInt32(model::WDS_DewarpableLens, 1);
        }
        in.skip(static_cast<size_t>(length - 4));
    }
    return {};
}

void doneGetStaticParameters(Item* item, Target* target, Result&) {
    post(item, target, WEC_StaticParametersDone);
}

// ---- Seal, WLAN mode, reboot

void buildGetSealStatus(Item*, Target*, Requests& requests) {
    add(requests, kSealStatusRead);
}

Result handleGetSealStatus(Item* item, Target* target, const Header& header, Input& in, int32_t) {
    if (header.result != 0 || in.remaining() < 16) {
        return {};
    }
    uint8_t state = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t third = 0;
    in.readOctet(state);
    in.skip(3);
    in.readULong(first);
    in.readULong(second);
    in.readULong(third);
    target->putBlob(model::WDS_SealState, &state, 1, 1);
    target->putUInt32(model::WDS_SealWord2, second);
    target->putUInt32(model::WDS_SealWord1, first);
    target->putUInt32(model::WDS_SealWord3, third);
    post(item, target, WEC_SealStatusRead);
    return {};
}

void buildEnableSeal(Item*, Target*, Requests& requests) {
    add(requests, kSealEnableWrite).payload.writeOctet(1);
}

Result handleEchoOctet(Item*, Target*, const Header& header, Input& in, int32_t) {
    // The echoed octet is read and not used; a failed write shows as the missing follow-up.
    uint8_t echo = 0;
    if (header.result == 0) {
        in.readOctet(echo);
    }
    return {};
}

void buildSetWlanMode(Item*, Target* target, Requests& requests) {
    add(requests, kWlanModeWrite)
        .payload.writeOctet(static_cast<uint8_t>(target->getUInt32(model::WDS_WlanModeToWrite)));
}

void buildReboot(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_RebootRequested);
    add(requests, kBoardResetWrite).payload.writeOctet(1);
}

Result handleDefault(Item*, Target*, const Header&, Input&, int32_t) {
    return {};
}

void buildWaitForReboot(Item* item, Target* target, Requests& requests) {
    add(requests, kBootStateRead);
    post(item, target, WEC_BootStatePolled);
}

Result handleWaitForReboot(Item* item, Target* target, const Header& header, Input& in, int32_t) {
    if (header.result != 0 || header.code != kBootStateRead) {
        return {};
    }
    uint32_t state = 0;
    if (in.remaining() >= 4 && in.readULong(state) && state == 100) {
        post(item, target, WEC_ReadyAfterReboot);
        return {};
    }
    Result result;
    result.action = Repeat;
    result.delay = 2000;
    return result;
}

void doneWaitForReboot(Item* item, Target* target, Result& result) {
    if (result.action == Next) {
        post(item, target, WEC_RebootWaitEnded);
    } else if (result.action == Abort) {
        post(item, target, WEC_RebootWaitAborted);
    }
}

// ---- Addresses

void buildChangeIp(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_ChangeIpStarted);
    if (target->has(model::WDS_Dhcp)) {
        add(requests, kDhcpWrite)
            .payload.writeOctet(static_cast<uint8_t>(target->getUInt32(model::WDS_Dhcp)));
    }
    char text[16];
    if (dottedEntry(target, model::WDS_IpAddress, text)) {
        writeText(add(requests, kIpStrWrite).payload, text);
    }
}

Result handleChangeIp(Item* item, Target* target, const Header& header, Input& in, int32_t) {
    if (header.result != 0) {
        post(item, target, WEC_ChangeIpFailed);
        return {};
    }
    uint8_t octet = 0;
    if (header.code == kIpStrWrite) {
        target->putUInt32(model::WDS_IpAddress, readLooseAddress(in));
        post(item, target, WEC_IpAddressWritten);
    } else if (header.code == kDhcpWrite && in.readOctet(octet)) {
        target->putUInt32(model::WDS_Dhcp, octet);
        post(item, target, WEC_DhcpWritten);
    }
    return {};
}

void doneChangeIp(Item* item, Target* target, Result&) {
    post(item, target, WEC_ChangeIpDone);
}

void buildApplyNetworkSettings(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_ApplyNetworkSettingsStarted);
    add(requests, kApplyNetworkWrite).payload.writeULong(1);
}

Result handleApplyNetworkSettings(Item* item, Target* target, const Header& header, Input&, int32_t) {
    if (header.result != 0) {
        post(item, target, WEC_ApplyNetworkSettingsFailed);
    }
    return {};
}

void doneApplyNetworkSettings(Item* item, Target* target, Result&) {
    post(item, target, WEC_ApplyNetworkSettingsDone);
}

// ---- Passwords and configuration writes

void buildChangeInitialPassword(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_InitialPasswordStarted);
    const VoqWorkflowStorageView view = target->getStorageData(model::WDS_ServicePassword);
    if (view.type == VWST_StringUTF8) {
        writeText(add(requests, kPasswordWrite, 2).payload, getStorageStringUTF8(view));
    }
}

Result handleChangeInitialPassword(Item* item, Target* target, const Header& header, Input&, int32_t) {
    if (header.result != 0) {
        post(item, target, WEC_InitialPasswordFailed);
    } else if (header.code == kPasswordWrite) {
        post(item, target, header.number == 2 ? WEC_InitialPasswordAccepted : WEC_InitialPasswordFailed);
    }
    return {};
}

void doneChangeInitialPassword(Item* item, Target* target, Result&) {
    post(item, target, WEC_InitialPasswordDone);
}

void addPasswordWrite(Target* target, Requests& requests, uint32_t id, uint16_t numeric) {
    const VoqWorkflowStorageView view = target->getStorageData(id);
    if (view.type == VWST_StringUTF8) {
        writeText(add(requests, kPasswordWrite, numeric).payload, getStorageStringUTF8(view));
    }
}

void buildWritePart1(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_WriteStarted);
    VoqWorkflowStorageView view = target->getStorageData(model::WDS_CameraName);
    if (view.type == VWST_StringUTF16) {
        writeUtf16(add(requests, kUnitNameWrite).payload, getStorageStringUTF16(view));
    }
    view = target->getStorageData(model::WDS_LineName);
    if (view.type == VWST_StringUTF16) {
        writeUtf16(add(requests, kCamNameWrite).payload, getStorageStringUTF16(view));
    }
    addPasswordWrite(target, requests, model::WDS_ServicePassword, 2);
    addPasswordWrite(target, requests, model::WDS_UserPassword, 1);
    addPasswordWrite(target, requests, model::WDS_LivePassword, 3);
    char text[16];
    if (dottedEntry(target, model::WDS_DnsServer, text)) {
        writeText(add(requests, kDnsWrite).payload, text);
    }
    if (target->has(model::WDS_NtpMode)) {
        add(requests, kNtpModeWrite).payload.writeULong(target->getUInt32(model::WDS_NtpMode));
    }
    view = target->getStorageData(model::WDS_NtpServer);
    if (view.type == VWST_StringUTF8) {
        writeText(add(requests, kNtpServerWrite).payload, getStorageStringUTF8(view));
    }
}

void readPart1Answer(Item* item, Target* target, const Header& header, Input& in) {
    const uint32_t code = header.code;
    if (code == kUnitNameWrite) {
        char16_t name[32] = {};
        video::readVoqUnicodeString(in, name, 32);
        target->putStringUTF16(model::WDS_CameraName, name);
        post(item, target, WEC_CameraNameWritten);
    } else if (code == kNtpServerWrite) {
        char text[129] = {};
        in.readString(text, sizeof text);
        target->putStringUTF8(model::WDS_NtpServer, text);
        post(item, target, WEC_NtpServerWritten);
    } else if (code == kPasswordWrite) {
        if (header.number == 1) {
            post(item, target, WEC_UserPasswordWritten);
        } else if (header.number == 2) {
            post(item, target, WEC_ServicePasswordWritten);
        } else if (header.number == 3) {
            post(item, target, WEC_LivePasswordWritten);
        }
    } else if (code == kNtpModeWrite) {
        uint32_t mode = 0;
        if (in.remaining() >= 4 && in.readULong(mode)) {
            post(item, target, WEC_NtpModeWritten, static_cast<int32_t>(mode));
        }
    } else if (code == kDnsWrite) {
        uint32_t value = 0;
        if (readParsedAddress(in, net::kIPv4NotBroadcast, value)) {
            target->putUInt32(model::WDS_DnsServer, value);
            post(item, target, WEC_DnsServerWritten);
        }
    }
}

Result handleWritePart1(Item* item, Target* target, const Header& header, Input& in, int32_t) {
    if (header.result != 0) {
        post(item, target, WEC_WriteRequestFailed, static_cast<int32_t>(header.result));
        return {};
    }
    readPart1Answer(item, target, header, in);
    return {};
}

void doneWritePart1(Item* item, Target* target, Result&) {
    post(item, target, WEC_WritePart1Done);
}

void buildWritePart2(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_WriteStarted);
    char text[16];
    if (dottedEntry(target, model::WDS_SubnetMask, text)) {
        writeText(add(requests, kSubnetWrite).payload, text);
    }
    if (dottedEntry(target, model::WDS_Gateway, text)) {
        writeText(add(requests, kGatewayWrite).payload, text);
    }
}

Result handleWritePart2(Item* item, Target* target, const Header& header, Input& in, int32_t) {
    if (header.result != 0) {
        post(item, target, WEC_WriteRequestFailed, static_cast<int32_t>(header.result));
        return {};
    }
    const uint32_t value = readLooseAddress(in);
    if (header.code == kSubnetWrite) {
        target->putUInt32(model::WDS_SubnetMask, value);
        post(item, target, WEC_SubnetMaskWritten);
    } else if (header.code == kGatewayWrite) {
        target->putUInt32(model::WDS_Gateway, value);
        post(item, target, WEC_GatewayWritten);
    }
    return {};
}

void doneWritePart2(Item* item, Target* target, Result&) {
    post(item, target, WEC_WritePart2Done);
}

// ---- SyncClientTime

void buildSyncClientTime(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_ClockSyncStarted);
    const auto* source = static_cast<const TimeSyncSource*>(item->userData);
    LocalTimeSnapshot now{};
    DaylightSavingEntry table[20] = {};
    uint32_t count = 0;
    if (source != nullptr) {
        source->snapshot(now);
        count = source->daylightSavingTable(table);
    }
    target->putBlob(model::WDS_TimeSnapshot, &now, sizeof now, 8);
    VoqWorkflowRequest& dst = add(requests, kDstTableWrite);
    for (uint32_t i = 0; i < count && i < 20; ++i) {
        dst.payload.writeULong(table[i].time);
        dst.payload.writeInt(table[i].offset);
    }
    add(requests, kUtcOffsetWrite).payload.writeInt(now.utcOffset);
    VoqWorkflowRequest& force = add(requests, kForceTimeWrite);
    force.payload.writeUShort(now.year);
    for (uint8_t value : {now.month, now.day, now.hour, now.minute, now.second, uint8_t{0}}) {
        force.payload.writeOctet(value);
    }
}

Result handleSyncClientTime(Item* item, Target* target, const Header& header, Input&, int32_t) {
    if (header.result != 0) {
        post(item, target, WEC_ClockSetFailed);
    } else if (header.code == kForceTimeWrite) {
        post(item, target, WEC_ClockSet);
    }
    return {};
}

void doneSyncClientTime(Item* item, Target* target, Result&) {
    post(item, target, WEC_ClockSyncDone);
}

// ---- Relvane and KLD

void buildGetRelvaneStatus(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_RelvaneStatusStarted);
    if (target->getFlag(model::WDS_WriteKldStatus)) {
        add(requests, kKldStatusWrite);
    }
    add(requests, kKnockerModeRead);
    add(requests, kKnockerStatusRead);
    add(requests, kKldStatusRead);
}

Result handleGetRelvaneStatus(Item*, Target* target, const Header& header, Input& in, int32_t) {
    if (header.result != 0) {
        return {};
    }
    uint32_t word = 0;
    uint8_t a = 0;
    uint8_t b = 0;
    if (header.code == kKnockerModeRead && in.remaining() >= 4 && in.readULong(word)) {
        target->putUInt32(model::WDS_SocketKnockerMode, word);
    } else if (header.code == kKnockerStatusRead && in.remaining() >= 4 && in.readOctet(a) &&
               in.readOctet(b)) {
        target->putUInt32(model::WDS_SocketKnockerStatus1, a);
        target->putUInt32(model::WDS_SocketKnockerStatus2, b);
    } else if (header.code == kKldStatusRead && in.remaining() >= 2 && in.readOctet(a) && in.readOctet(b)) {
        target->putUInt32(model::WDS_KldStatus1, a);
        target->putUInt32(model::WDS_KldStatus2, b);
    }
    return {};
}

void doneGetRelvaneStatus(Item* item, Target* target, Result&) {
    post(item, target, WEC_RelvaneStatusRead);
}

void buildKldCommission(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_KldCommissionStarted);
    const VoqWorkflowStorageView first = target->getStorageData(model::WDS_KldText1);
    const VoqWorkflowStorageView second = target->getStorageData(model::WDS_KldText2);
    if (first.type == VWST_StringUTF8 && second.type == VWST_StringUTF8) {
        VoqWorkflowRequest& request = add(requests, kKldCommissionWrite);
        request.payload.writeOctet(1);
        writeText(request.payload, getStorageStringUTF8(first));
        writeText(request.payload, getStorageStringUTF8(second));
    }
}

Result handleKldCommission(Item* item, Target* target, const Header& header, Input&, int32_t) {
    if (header.result == 0 && header.code == kKldCommissionWrite) {
        post(item, target, WEC_KldCommissionAccepted);
    }
    return {};
}

void doneKldCommission(Item* item, Target* target, Result&) {
    post(item, target, WEC_KldCommissionDone);
}

void buildSetSocketKnockerMode(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_SocketKnockerModeStarted);
    if (target->has(model::WDS_SocketKnockerMode)) {
        add(requests, kKnockerModeWrite).payload.writeULong(target->getUInt32(model::WDS_SocketKnockerMode));
    }
}

Result handleSetSocketKnockerMode(Item* item, Target* target, const Header& header, Input& in, int32_t) {
    uint32_t mode = 0;
    if (header.result == 0 && header.code == kKnockerModeWrite && in.remaining() >= 4 && in.readULong(mode)) {
        post(item, target, WEC_SocketKnockerModeWritten, static_cast<int32_t>(mode));
    }
    return {};
}

void doneSetSocketKnockerMode(Item* item, Target* target, Result&) {
    post(item, target, WEC_SocketKnockerModeDone);
}

const WorkflowStep kSteps[] = {
    {buildCheckReachability, handleCheckReachability, doneCheckReachability, "CheckReachability"},
    {buildTryAuthentication, handleTryAuthentication, doneTryAuthentication,
     "TryAuthenticationForPriviligeLevel"},
    {buildGetConfiguration, handleGetConfiguration, doneGetConfiguration, "GetConfiguration"},
    {buildGetStaticParameters, handleGetStaticParameters, doneGetStaticParameters, "GetStaticParameters"},
    {buildGetSealStatus, handleGetSealStatus, nullptr, "GetSealStatus"},
    {buildEnableSeal, handleEchoOctet, nullptr, "EnableSeal"},
    {buildSetWlanMode, handleEchoOctet, nullptr, "SetWLanMode"},
    {buildReboot, handleDefault, nullptr, "RebootDevice"},
    {buildWaitForReboot, handleWaitForReboot, doneWaitForReboot, "WaitingForDeviceAfterReboot"},
    {buildChangeIp, handleChangeIp, doneChangeIp, "ChangeIP"},
    {buildApplyNetworkSettings, handleApplyNetworkSettings, doneApplyNetworkSettings, "ApplyNetworkSettings"},
    {buildChangeInitialPassword, handleChangeInitialPassword, doneChangeInitialPassword,
     "ChangeInitialPassword"},
    {buildWritePart1, handleWritePart1, doneWritePart1, "WriteConfiguration_Part1"},
    {buildWritePart2, handleWritePart2, doneWritePart2, "WriteConfiguration_Part2"},
    {buildSyncClientTime, handleSyncClientTime, doneSyncClientTime, "SyncClientTime"},
    {buildGetRelvaneStatus, handleGetRelvaneStatus, doneGetRelvaneStatus, "GetRelvaneStatus"},
    {buildKldCommission, handleKldCommission, doneKldCommission, "KLDCommission"},
    {buildSetSocketKnockerMode, handleSetSocketKnockerMode, doneSetSocketKnockerMode, "SetSocketKnockerMode"},
};

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                   1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

const WorkflowStep& workflowStep(WorkflowStepKind kind) {
    return kSteps[static_cast<int>(kind)];
}

void initWorkflowStepItem(VoqWorkflowItem* item, WorkflowStepKind kind, void* userData) {
    const WorkflowStep& step = workflowStep(kind);
    initVoqWorkflowItem(item, step.builder, step.handler, step.done, userData, step.name, 1);
}

bool parseDecimalNumber(const char* start, const char* end, double& value) {
    const char* p = start;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    double integer = 0;
    double fraction = 0;
    int fractionDigits = 0;
    bool separator = false;
    bool digits = false;
    for (; p < end && *p != 'e'; ++p) {
        if (isDigit(*p)) {
            digits = true;
            if (separator) {
                if (fractionDigits < 19) {
                    fraction = fraction * 10 + (*p - '0');
                    ++fractionDigits;
                }
            } else {
                integer = integer * 10 + (*p - '0');
            }
        } else if ((*p == '.' || *p == ',') && !separator) {
            separator = true;
        } else {
            return false;
        }
    }
    if (!digits) {
        return false;
    }
    int exponent = 0;
    bool negativeExponent = false;
    if (p < end) {
        ++p; // 'e'
        if (p < end && (*p == '-' || *p == '+')) {
            negativeExponent = *p == '-';
            ++p;
        }
        for (; p < end; ++p) {
            if (!isDigit(*p) || exponent * 10 + (*p - '0') > 19) {
                return false;
            }
            exponent = exponent * 10 + (*p - '0');
        }
    }
    double result = integer + fraction / kPowersOfTen[fractionDigits];
    result = negativeExponent ? result / kPowersOfTen[exponent] : result * kPowersOfTen[exponent];
    value = negative ? -result : result;
    return true;
}

uint32_t looseIPv4(const char* text) {
    uint8_t bytes[4] = {};
    int part = 0;
    int value = -1;
    for (const char* p = text;; ++p) {
        if (isDigit(*p)) {
            value = (value < 0 ? 0 : value * 10) + (*p - '0');
            if (value > 255) {
                return 0;
            }
        } else if ((*p == '.' || *p == 0) && value >= 0 && part < 4) {
            bytes[part++] = static_cast<uint8_t>(value);
            value = -1;
            if (*p == 0) {
                break;
            }
        } else {
            return 0;
        }
    }
    return part == 4 ? bytesToWord(bytes) : 0;
}

} // namespace cfg

namespace video {

bool fitsCapabilityResolution(uint16_t width, uint16_t height, const DeviceCapabilities& capabilities) {
    if (capabilities.maxWidth == 0 && capabilities.maxHeight == 0) {
        return width <= 1920 && height <= 1088;
    }
    return static_cast<uint64_t>(width) * height <=
           static_cast<uint64_t>(capabilities.maxWidth) * capabilities.maxHeight;
}

} // namespace video
