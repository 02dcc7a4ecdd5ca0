// The SyncClientTime step: the camera's clock, time-zone offset and daylight-saving table.

#include "workflow_steps_internal.h"

namespace cfg::steps {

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

} // namespace cfg::steps
