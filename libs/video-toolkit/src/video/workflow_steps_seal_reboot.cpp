// The seal, WLAN mode and reboot steps, and the wait for a camera that reboots.

#include "workflow_steps_internal.h"

namespace cfg::steps {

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
        target->putUInt32(model::WDS_ReadyAfterReboot, 1);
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

} // namespace cfg::steps
