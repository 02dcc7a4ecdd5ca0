// The GetRelvaneStatus, KLDCommission and SetSocketKnockerMode steps.

#include "workflow_steps_internal.h"

namespace cfg::steps {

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

} // namespace cfg::steps
