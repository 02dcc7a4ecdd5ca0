#pragma once
// Request codes, result codes and the command-name table of the VOQ+ protocol.

#include <cstdint>

namespace voqplus {

// 32-bit request code: command number << 16 | data type << 8 | direction.
using VoqCommandCode = uint32_t;

constexpr uint32_t commandNumber(VoqCommandCode code) {
    return code >> 16;
}
constexpr uint32_t dataType(VoqCommandCode code) {
    return (code >> 8) & 0xFF;
}
constexpr uint32_t direction(VoqCommandCode code) {
    return code & 0xFF;
}

enum DataType : uint8_t {
    kTypeFlag = 0x00,
    kTypeOctet = 0x01,
    kTypeInt = 0x04,
    kTypeULong = 0x08,
    kTypeOctets = 0x0C,
    kTypeText = 0x10,
    kTypeText16 = 0x14,
};

enum Direction : uint8_t {
    kDirNotify = 0x20,
    kDirNotifyAlt = 0x21,
    kDirRead = 0x30,
    kDirWrite = 0x31,
};

// The password write: callers give the new password as text; the library sends the verifier block instead.
constexpr uint32_t kPasswordTextWrite = 0x028B1031;
constexpr uint32_t kPasswordVerifierWrite = 0x028B0C31;

// Codes the library raises itself; they never reach a device.
constexpr uint32_t kMsgConnected = 0x00100020;
constexpr uint32_t kMsgDisconnected = 0x00110020;
constexpr uint32_t kMsgConnectFailed = 0x00120020;
constexpr uint32_t kMsgLoginRefused = 0x00130020;
constexpr uint32_t kMsgConnectionLost = 0x00140020;
constexpr uint32_t kMsgDeviceRefused = 0x00150020;
constexpr uint32_t kCertEncoded = 0x00600C20;
constexpr uint32_t kCertEncodedChanged = 0x00600C21;
constexpr uint32_t kCertText = 0x00601020;
constexpr uint32_t kCertTextChanged = 0x00601021;

constexpr bool isLocalCode(VoqCommandCode code) {
    return direction(code) == kDirNotify || direction(code) == kDirNotifyAlt;
}

enum ResultCode : uint32_t {
    kSuccess = 0,
    kInvalidVersion = 0x10,
    kNotRegistered = 0x20,
    kInvalidClientId = 0x21,
    kInvalidMethod = 0x30,
    kInvalidCmd = 0x40,
    kInvalidAccessType = 0x50,
    kInvalidDataType = 0x60,
    kWriteError = 0x70,
    kPacketSizeError = 0x80,
    kReadNotSupported = 0x90,
    kInvalidAuthorizationLevel = 0xA0,
    kInvalidSessionId = 0xB0,
    kRetryLater = 0xC0,
    kUnknownError = 0xFF,
    kResponseTimeout = 0x101,
    kBadParameter = 0x102,
    kRegistrationFailed = 0x103,
    kInvalidAddress = 0x104,
    kAddressNotFound = 0x105,
    kExtensionMismatch = 0x106,
    kConnectionReset = 0x107,
    kConnectionError = 0x108,
    kWouldBlock = 0x109,
};

// Name of the command in bits 31..16 of a request code, "??" for numbers without one. Type and direction
// bits do not matter.
const char* commandName(uint32_t code);
unsigned commandNameCount();
// Name of a result code, "<unknown>" for values without one.
const char* resultName(uint32_t result);

} // namespace voqplus
