// The ChangeInitialPassword step and the two stages of the configuration write.

#include "workflow_steps_internal.h"

namespace cfg::steps {

void buildChangeInitialPassword(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_InitialPasswordStarted);
    const VoqWorkflowStorageView view = target->getStorageData(model::WDS_ServicePassword);
    if (view.type == VWST_StringUTF8) {
        writeText(add(requests, kPasswordWrite, 2).payload, getStorageStringUTF8(view));
    }
}

Result handleChangeInitialPassword(Item* item, Target* target, const Header& header, Input&, int32_t) {
    if (header.result != 0) {
        // The result tells a refusal from a write whose answer never came and which may have taken.
        post(item, target, WEC_InitialPasswordFailed, static_cast<int32_t>(header.result));
    } else if (header.code == kPasswordWrite) {
        post(item, target, header.number == 2 ? WEC_InitialPasswordAccepted : WEC_InitialPasswordFailed);
    }
    return {};
}

void doneChangeInitialPassword(Item* item, Target* target, Result&) {
    post(item, target, WEC_InitialPasswordDone);
}

namespace {

void addPasswordWrite(Target* target, Requests& requests, uint32_t id, uint16_t numeric) {
    const VoqWorkflowStorageView view = target->getStorageData(id);
    if (view.type == VWST_StringUTF8) {
        writeText(add(requests, kPasswordWrite, numeric).payload, getStorageStringUTF8(view));
    }
}

} // namespace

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

namespace {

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

} // namespace

Result handleWritePart1(Item* item, Target* target, const Header& header, Input& in, int32_t) {
    if (header.result != 0) {
        post(item, target, WEC_WriteRequestFailed, workflowStepFailedWrite(header));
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
        post(item, target, WEC_WriteRequestFailed, workflowStepFailedWrite(header));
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

} // namespace cfg::steps
