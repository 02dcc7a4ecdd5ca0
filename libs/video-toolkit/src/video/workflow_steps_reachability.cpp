// The CheckReachability step: the first answers of a camera (MAC address, firmware, capabilities, boot state,
// access protection).

#include "utils/string.h"
#include "workflow_steps_internal.h"

#include <voqplus/codes.h>

namespace cfg::steps {

namespace {

constexpr uint32_t kMissingMac = 1;

constexpr uint32_t kMissingVersion = 2;

constexpr uint32_t kMissingCapabilities = 4;

constexpr uint32_t kMissingBootState = 8;

constexpr uint32_t kMissingAccessProtection = 0x10;

} // namespace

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

namespace {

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
        uint8_t mac[utils::kMacAddressSize];
        if (!readMac(in, mac)) {
            return 0;
        }
        target->putBlob(model::WDS_MacAddress, mac, utils::kMacAddressSize, 8);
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

} // namespace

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
    } else if (header.result == voqplus::kInvalidAuthorizationLevel &&
               target->getFlag(model::WDS_FirstAnswerPending)) {
        // The camera answered but refused the log-in (a wrong password): it is there, without service access.
        post(item, target, WEC_NoServiceAccess);
        target->putUInt32(model::WDS_FirstAnswerPending, 0);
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

// Reads the MAC address before a workflow writes: a camera other than the expected one ends the workflow
// before anything is written to it. A read that gets no MAC address lets the workflow go on; its writes
// then meet whatever kept the read from being answered.
void buildConfirmIdentity(Item*, Target*, Requests& requests) {
    add(requests, kMacRead, 1);
}

Result handleConfirmIdentity(Item* item, Target* target, const Header& header, Input& in, int32_t) {
    uint8_t mac[utils::kMacAddressSize];
    const void* expected = target->findData(model::WDS_ExpectedMacAddress, utils::kMacAddressSize);
    if (header.result != 0 || header.code != kMacRead || expected == nullptr || !readMac(in, mac)) {
        return {};
    }
    if (std::memcmp(mac, expected, sizeof mac) == 0) {
        post(item, target, WEC_IdentityConfirmed);
        return {};
    }
    target->putBlob(model::WDS_MacAddress, mac, utils::kMacAddressSize, 8);
    post(item, target, WEC_AnotherCameraAnswered);
    Result result;
    result.action = Abort;
    return result;
}

} // namespace cfg::steps
