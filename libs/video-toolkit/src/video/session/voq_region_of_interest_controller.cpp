#include "video/session/voq_region_of_interest_controller.h"

#include "video/device.h"
#include "video/session/voq_client.h"

#include <cstdint>
#include <cstdlib>

namespace video {

namespace {

constexpr uint32_t kRoiCapability = 2;
constexpr uint16_t kRoiNoRegion = 0x8000;
constexpr int kRoiTolerance = 2;

// Result codes after which the region may be sent again as it is.
bool roiRetryable(uint32_t result) {
    return result == 176 || result == 257 || result == 263;
}

} // namespace

VoqRegionOfInterestController::VoqRegionOfInterestController(utils::IHeap* heap, IVoqClient* protocol)
    : utils::HeapObject(heap), protocol_(protocol) {}

VoqRegionOfInterestController::~VoqRegionOfInterestController() {
    protocol_->unregisterCallback(onAnswer, this);
}

void VoqRegionOfInterestController::onSessionAttached(const StreamDescriptor&, IVideoSession* session) {
    sys::ScopedLock lock(lock_);
    session_ = session;
}

void VoqRegionOfInterestController::onSessionDetached() {
    sys::ScopedLock lock(lock_);
    for (Region& region : regions_) {
        region.state = 0;
    }
    session_ = nullptr;
}

void VoqRegionOfInterestController::onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) {
    sys::ScopedLock lock(lock_);
    info_ = info;
    for (Region& region : regions_) {
        region.set = 0;
        region.confirmed[0] = region.confirmed[1] = 0x4000;
        region.confirmed[2] = region.confirmed[3] = 0;
        region.sent[0] = region.sent[1] = 0x4000;
        region.sent[2] = kRoiNoRegion;
        region.sent[3] = 0;
        region.failed = 0;
        region.state = state == CS_Connected ? 0 : -1;
    }
}

RegionOfInterest VoqRegionOfInterestController::getRegion(uint32_t index) {
    RegionOfInterest out;
    if (index >= kMaxRegionsOfInterest) {
        return out;
    }
    sys::ScopedLock lock(lock_);
    for (int i = 0; i < 4; ++i) {
        out.values[i] = regions_[index].values[i];
    }
    return out;
}

bool VoqRegionOfInterestController::setRegion(uint32_t index, const RegionOfInterest& values,
                                              bool clearFailure) {
    sys::ScopedLock lock(lock_);
    if (session_ == nullptr || index >= kMaxRegionsOfInterest) {
        return false;
    }
    Region& region = regions_[index];
    region.set = 1;
    if (info_.connected == nullptr) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        region.values[i] = values.values[i];
    }
    if (clearFailure) {
        region.failed = 0;
        region.confirmed[2] = 0;
    }
    if (protocol_->getProtocolSessionId() == 0 || !info_.connected->hasCapabilities(kRoiCapability)) {
        return false;
    }
    if (region.state == 0) {
        sendRegion(index);
    }
    return region.failed == 0;
}

void VoqRegionOfInterestController::sendRegion(uint32_t index) {
    if (session_ == nullptr || index >= kMaxRegionsOfInterest) {
        return;
    }
    Region& region = regions_[index];
    if (region.state == 1) {
        for (int i = 0; i < 4; ++i) {
            region.confirmed[i] = region.sent[i];
        }
        region.state = 0;
    }
    const uint32_t sessionId = protocol_->getProtocolSessionId();
    if (region.failed != 0 || sessionId == 0) {
        return;
    }
    uint16_t scaled[4];
    for (int i = 0; i < 4; ++i) {
        scaled[i] = static_cast<uint16_t>(static_cast<int32_t>(region.values[i] * 32768.0f));
    }
    bool differs = false;
    for (int i = 0; i < 3; ++i) {
        differs = differs || std::abs(int(scaled[i]) - int(region.confirmed[i])) > kRoiTolerance;
    }
    if (!differs) {
        return;
    }
    voqplus::VoqOutputStream payload;
    for (int i = 0; i < 4; ++i) {
        region.sent[i] = scaled[i];
        payload.writeUShort(scaled[i]);
    }
    region.state = 1;
    const uintptr_t number = index + 1;
    if (protocol_->sendRequest(0, kRoiRequestCode, sessionId, static_cast<uint16_t>(number), payload,
                               onAnswer, this, reinterpret_cast<void*>(number)) == 0) {
        // Nothing went out (no client, or every request slot busy): the region waits for the next call.
        region.state = 0;
    }
}

void VoqRegionOfInterestController::onAnswer(void* user, const voqplus::VoqHeader& header,
                                             voqplus::VoqInputStream& payload) {
    const auto number = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(header.tag));
    static_cast<VoqRegionOfInterestController*>(user)->handleAnswer(number == 0 ? 0 : number - 1, header,
                                                                    payload);
}

void VoqRegionOfInterestController::handleAnswer(uint32_t index, const voqplus::VoqHeader& header,
                                                 voqplus::VoqInputStream& payload) {
    sys::ScopedLock lock(lock_);
    if (index >= kMaxRegionsOfInterest) {
        return;
    }
    Region& region = regions_[index];
    if (header.result != 0) {
        region.state = 0;
        if (!roiRetryable(header.result)) {
            region.failed = 1;
        }
        return;
    }
    region.failed = 0;
    uint16_t skipped = 0;
    if (payload.remaining() >= 4) {
        payload.readUShort(skipped);
        payload.readUShort(skipped);
        uint16_t extent = 0;
        if (payload.remaining() >= 4 && payload.readUShort(extent) && payload.readUShort(skipped) &&
            extent == kRoiNoRegion && region.sent[2] < kRoiNoRegion) {
            region.failed = 1;
        }
    }
    sendRegion(index);
}

int32_t VoqRegionOfInterestController::regionState(uint32_t index) {
    sys::ScopedLock lock(lock_);
    return index < kMaxRegionsOfInterest ? regions_[index].state : -1;
}

bool VoqRegionOfInterestController::regionFailed(uint32_t index) {
    sys::ScopedLock lock(lock_);
    return index < kMaxRegionsOfInterest && regions_[index].failed != 0;
}

} // namespace video
