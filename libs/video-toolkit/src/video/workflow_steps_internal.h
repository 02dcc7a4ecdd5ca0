#pragma once
// Shared by the files of the camera workflow steps (workflow_steps_*.cpp): request codes, the helpers that
// write requests and read answers, and every step's request builder, response handler and done handler.

#include "cfg/workflow_events.h"
#include "cfg/workflow_steps.h"

#include "utils/ip_address.h"
#include "utils/string.h"
#include "video/ibrel.h"

#include <voqplus/types.h>

#include <cstring>

namespace cfg::steps {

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

inline void post(Item* item, Target* target, int32_t code, int32_t payload = 0) {
    postWorkflowEvent(item, target, code, payload);
}

// What a failed configuration write reports, so that the user can be told which setting failed: the command
// number in the high half, the request's numeric argument (the account of a password) in the low half.
inline int32_t workflowStepFailedWrite(const Header& header) {
    return static_cast<int32_t>((header.code & 0xFFFF0000u) | header.number);
}

inline VoqWorkflowRequest& add(Requests& requests, uint32_t code, uint16_t numeric = 0) {
    VoqWorkflowRequest& request = requests.addRequest();
    request.code = code;
    request.numeric = numeric;
    return request;
}

inline void writeText(voqplus::VoqOutputStream& out, const char* text) {
    out.write(text, std::strlen(text) + 1);
}

inline void writeUtf16(voqplus::VoqOutputStream& out, const char16_t* text) {
    for (; *text != 0; ++text) {
        out.writeUShort(static_cast<uint16_t>(*text));
    }
    out.writeUShort(0);
}

// The u32 of an IPv4 entry as its dotted text; false when the entry is absent.
inline bool dottedEntry(const Target* target, uint32_t id, char (&text)[16]) {
    const void* data = target->findData(id, 4);
    if (data == nullptr) {
        return false;
    }
    uint8_t bytes[4];
    std::memcpy(bytes, data, 4);
    return net::ipv4ToString(bytes, text, sizeof text);
}

inline uint32_t bytesToWord(const uint8_t (&bytes)[4]) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Reads a dotted text of at most `capacity` - 1 bytes and parses it as `kind`; false when it does not parse.
inline bool readParsedAddress(Input& in, int kind, uint32_t& out) {
    char text[17] = {};
    in.readString(text, sizeof text);
    uint8_t bytes[4];
    if (!net::parseIPv4Address(text, bytes, kind)) {
        return false;
    }
    out = bytesToWord(bytes);
    return true;
}

inline uint32_t readLooseAddress(Input& in) {
    char text[17] = {};
    in.readString(text, sizeof text);
    return looseIPv4(text);
}

inline bool readMac(Input& in, uint8_t (&mac)[utils::kMacAddressSize]) {
    const size_t n = in.remaining() < 6 ? in.remaining() : 6;
    std::memset(mac, 0, utils::kMacAddressSize);
    in.read(mac, n);
    for (uint8_t b : mac) {
        if (b != 0) {
            return true;
        }
    }
    return false;
}

inline void storeUtf8AsUtf16(Target* target, uint32_t id, const char* text) {
    char16_t wide[130];
    utils::utf8ToUtf16(text, wide, static_cast<int>(sizeof wide / sizeof wide[0]));
    target->putStringUTF16(id, wide);
}

// CheckReachability
void buildCheckReachability(Item* item, Target* target, Requests& requests);
Result handleCheckReachability(Item* item, Target* target, const Header& header, Input& in, int32_t);
void doneCheckReachability(Item* item, Target* target, Result&);
// ConfirmIdentity
void buildConfirmIdentity(Item* item, Target* target, Requests& requests);
Result handleConfirmIdentity(Item* item, Target* target, const Header& header, Input& in, int32_t);

// TryAuthenticationForPriviligeLevel
void buildTryAuthentication(Item* item, Target* target, Requests& requests);
Result handleTryAuthentication(Item* item, Target* target, const Header& header, Input&, int32_t);
void doneTryAuthentication(Item* item, Target* target, Result&);

// GetConfiguration
void buildGetConfiguration(Item* item, Target* target, Requests& requests);
Result handleGetConfiguration(Item* item, Target* target, const Header& header, Input& in, int32_t);
void doneGetConfiguration(Item* item, Target* target, Result&);

// GetStaticParameters
void buildGetStaticParameters(Item* item, Target* target, Requests& requests);
Result handleGetStaticParameters(Item* item, Target* target, const Header& header, Input& in, int32_t);
void doneGetStaticParameters(Item* item, Target* target, Result&);

// Seal, WLAN mode, reboot
void buildGetSealStatus(Item*, Target*, Requests& requests);
Result handleGetSealStatus(Item* item, Target* target, const Header& header, Input& in, int32_t);
void buildEnableSeal(Item*, Target*, Requests& requests);
Result handleEchoOctet(Item*, Target*, const Header& header, Input& in, int32_t);
void buildSetWlanMode(Item*, Target* target, Requests& requests);
void buildReboot(Item* item, Target* target, Requests& requests);
Result handleDefault(Item*, Target*, const Header&, Input&, int32_t);
void buildWaitForReboot(Item* item, Target* target, Requests& requests);
Result handleWaitForReboot(Item* item, Target* target, const Header& header, Input& in, int32_t);
void doneWaitForReboot(Item* item, Target* target, Result& result);

// Addresses
void buildChangeIp(Item* item, Target* target, Requests& requests);
Result handleChangeIp(Item* item, Target* target, const Header& header, Input& in, int32_t);
void doneChangeIp(Item* item, Target* target, Result&);
void buildApplyNetworkSettings(Item* item, Target* target, Requests& requests);
Result handleApplyNetworkSettings(Item* item, Target* target, const Header& header, Input&, int32_t);
void doneApplyNetworkSettings(Item* item, Target* target, Result&);

// Passwords and configuration writes
void buildChangeInitialPassword(Item* item, Target* target, Requests& requests);
Result handleChangeInitialPassword(Item* item, Target* target, const Header& header, Input&, int32_t);
void doneChangeInitialPassword(Item* item, Target* target, Result&);
void buildWritePart1(Item* item, Target* target, Requests& requests);
Result handleWritePart1(Item* item, Target* target, const Header& header, Input& in, int32_t);
void doneWritePart1(Item* item, Target* target, Result&);
void buildWritePart2(Item* item, Target* target, Requests& requests);
Result handleWritePart2(Item* item, Target* target, const Header& header, Input& in, int32_t);
void doneWritePart2(Item* item, Target* target, Result&);

// SyncClientTime
void buildSyncClientTime(Item* item, Target* target, Requests& requests);
Result handleSyncClientTime(Item* item, Target* target, const Header& header, Input&, int32_t);
void doneSyncClientTime(Item* item, Target* target, Result&);

// Relvane and KLD
void buildGetRelvaneStatus(Item* item, Target* target, Requests& requests);
Result handleGetRelvaneStatus(Item*, Target* target, const Header& header, Input& in, int32_t);
void doneGetRelvaneStatus(Item* item, Target* target, Result&);
void buildKldCommission(Item* item, Target* target, Requests& requests);
Result handleKldCommission(Item* item, Target* target, const Header& header, Input&, int32_t);
void doneKldCommission(Item* item, Target* target, Result&);
void buildSetSocketKnockerMode(Item* item, Target* target, Requests& requests);
Result handleSetSocketKnockerMode(Item* item, Target* target, const Header& header, Input& in, int32_t);
void doneSetSocketKnockerMode(Item* item, Target* target, Result&);

} // namespace cfg::steps
