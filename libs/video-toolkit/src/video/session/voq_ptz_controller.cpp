#include "video/session/voq_ptz_controller.h"

#include "sys/clock.h"
#include "video/device.h"

#include <voqplus/client.h>

#include <algorithm>
#include <cmath>

namespace video {

namespace {

constexpr double kPtzTwoPi = 6.283185307179586;
constexpr uint32_t kPtzCapability = 1;
constexpr uint16_t kPtzOrientationObject = 0x011A;
constexpr uint16_t kPtzLensObject = 0x0271;
constexpr uint32_t kModeAutoTracker = 0x0B400131;
constexpr uint32_t kAutoTrackerTrackObject = 0x0B2D0831;
constexpr float kPtzAbsoluteRepeat = 0.0001f;
constexpr float kPtzContinuousRepeat = 0.001f;

bool sameMove(const float (&last)[3], float pan, float tilt, float zoom, float limit) {
    return std::fabs(pan - last[0]) < limit && std::fabs(tilt - last[1]) < limit &&
           std::fabs(zoom - last[2]) < limit;
}

} // namespace

VoqPtzController::VoqPtzController(utils::IHeap* heap, sys::TaskQueueManaged* taskQueue,
                                   voqplus::VoqClient* client, uint16_t line)
    : utils::HeapObject(heap), presetQuery_(taskQueue, onPresetsRead, this) {
    if (client != nullptr) {
        client_ = std::make_unique<voqplus::VoqClient>(*client, line);
    }
}

VoqPtzController::~VoqPtzController() {
    presetQuery_.cancel();
    if (client_ != nullptr) {
        client_->unregisterCallback(nullptr, this);
    }
}

void VoqPtzController::onSessionAttached(const StreamDescriptor& descriptor, IVideoSession*) {
    nativeOrientation_ = 0;
    if (descriptor.device != nullptr && descriptor.device->hasCapabilities(kPtzCapability)) {
        sendOrientationQuery();
    }
}

void VoqPtzController::onSessionDetached() {
    if (client_ != nullptr) {
        client_->unregisterCallback(nullptr, this);
    }
}

void VoqPtzController::sendOrientationQuery() {
    if (client_ == nullptr) {
        return;
    }
    voqplus::VoqOutputStream payload;
    payload.writeUShort(kIbrelServerPtz);
    payload.writeUShort(kPtzOrientationObject);
    payload.writeOctet(kIbrelMemberRead);
    client_->sendRequest(0, kIbrelRequestCode, payload, onOrientationAnswer, this);
}

void VoqPtzController::onOrientationAnswer(void* user, const voqplus::VoqHeader& header,
                                           voqplus::VoqInputStream& payload) {
    auto* self = static_cast<VoqPtzController*>(user);
    uint16_t server = 0;
    uint16_t object = 0;
    uint8_t member = 0;
    if (header.result != 0 || payload.remaining() < 5 || !payload.readUShort(server) ||
        !payload.readUShort(object) || !payload.readOctet(member)) {
        return;
    }
    uint16_t value = 0;
    if (server == kIbrelServerPtz && object == kPtzOrientationObject && payload.readUShort(value)) {
        self->nativeOrientation_ = value == 1 ? 1 : 0;
    } else if (server == kIbrelServerBatch && object == kPtzLensObject) {
        uint32_t unused = 0;
        payload.readULong(unused);
    }
}

void VoqPtzController::update(uint64_t time) {
    if (pendingCode_ == 0 || time - lastSendTime_ < sys::millisecondsToTicks(kSendIntervalMs)) {
        return;
    }
    send(pendingCode_, buffer_.data(), buffer_.size());
    lastSendTime_ = time;
    pendingCode_ = 0;
}

void VoqPtzController::send(uint32_t code, const uint8_t* data, size_t size) {
    if (client_ == nullptr) {
        return;
    }
    voqplus::VoqOutputStream payload;
    payload.write(data, size);
    client_->sendRequest(0, code, client_->getSessionId(), 0, payload, voqplus::noResponse());
}

bool VoqPtzController::getLastAbsolute(float& pan, float& tilt, float& zoom) {
    pan = lastAbsolute_[0];
    tilt = lastAbsolute_[1];
    zoom = lastAbsolute_[2];
    return true;
}

void VoqPtzController::moveToPosition(float pan, float tilt, float zoom, uint32_t flags, bool keepZoom,
                                      bool flag2) {
    if (nativeOrientation_.load() == 0) {
        // The head is mounted the other way round: pan runs backwards and tilt is mirrored.
        pan = static_cast<float>(std::fmod(kPtzTwoPi - pan, kPtzTwoPi));
        tilt = -tilt;
    }
    const uint32_t word = flags | (keepZoom ? kPtzPositionKeepZoom : 0u) | (flag2 ? kPtzPositionNoZoom : 0u);
    buildIbrelPtzPositionCommand(buffer_, pan, tilt, zoom, static_cast<uint8_t>(word & 0x07));
    markPending();
}

void VoqPtzController::setFloatParameter(float value) {
    buildIbrelTenthsCommand(buffer_, value);
    markPending();
}

void VoqPtzController::setIntParameter(uint32_t value) {
    buildIbrelOctetCommand(buffer_, static_cast<uint8_t>(value & 0xFF));
    markPending();
}

void VoqPtzController::moveAbsolute(float pan, float tilt, float zoom, bool skipRepeat) {
    if (skipRepeat && sameMove(lastAbsolute_, pan, tilt, zoom, kPtzAbsoluteRepeat)) {
        return;
    }
    buildIbrelPtzDegreeSpeedCommand(buffer_, pan, tilt, zoom);
    markPending();
    lastAbsolute_[0] = pan;
    lastAbsolute_[1] = tilt;
    lastAbsolute_[2] = zoom;
}

void VoqPtzController::moveContinuous(float pan, float tilt, float zoom, bool skipRepeat) {
    if (skipRepeat && sameMove(lastContinuous_, pan, tilt, zoom, kPtzContinuousRepeat)) {
        return;
    }
    buildIbrelPtzSpeedCommand(buffer_, pan, tilt, zoom);
    markPending();
    lastContinuous_[0] = pan;
    lastContinuous_[1] = tilt;
    lastContinuous_[2] = zoom;
}

void VoqPtzController::step(float pan, float tilt, float zoom) {
    buildIbrelPtzStepCommand(buffer_, pan, tilt, zoom);
    markPending();
}

void VoqPtzController::trackObject(uint32_t objectId) {
    if (client_ == nullptr) {
        return;
    }
    voqplus::VoqOutputStream mode;
    mode.writeOctet(2);
    client_->sendRequest(0, kModeAutoTracker, client_->getSessionId(), 0, mode, voqplus::noResponse());
    voqplus::VoqOutputStream object;
    object.writeULong(objectId);
    client_->sendRequest(0, kAutoTrackerTrackObject, client_->getSessionId(), 0, object,
                         voqplus::noResponse());
}

void VoqPtzController::storePreset(uint32_t index) {
    if (index >= kPtzPresetCount) {
        return;
    }
    presets_[index].stored = 1;
    if (client_ != nullptr) {
        sendIbrelPresetStore(*client_, index);
    }
}

void VoqPtzController::gotoPreset(uint32_t index) {
    if (index < kPtzPresetCount && client_ != nullptr) {
        sendIbrelPresetRecall(*client_, index);
    }
}

void VoqPtzController::setPresetName(uint32_t index, const char16_t* name) {
    if (index >= kPtzPresetCount) {
        return;
    }
    PtzPreset& preset = presets_[index];
    uint32_t n = 0;
    for (; name != nullptr && name[n] != 0 && n < kPtzPresetNameUnits; ++n) {
        preset.name[n] = name[n];
    }
    preset.name[n] = 0;
    if (client_ != nullptr) {
        sendIbrelPresetName(*client_, index, name);
    }
}

const char16_t* VoqPtzController::getPresetName(uint32_t index) {
    return index < kPtzPresetCount ? presets_[index].name : nullptr;
}

bool VoqPtzController::isPresetStored(uint32_t index) {
    return index < kPtzPresetCount && presets_[index].stored != 0;
}

bool VoqPtzController::getPreset(uint32_t index, PtzPreset& out) {
    if (index >= kPtzPresetCount) {
        return false;
    }
    out = presets_[index];
    return true;
}

void VoqPtzController::clearPreset(uint32_t index) {
    if (index >= kPtzPresetCount) {
        return;
    }
    presets_[index].stored = 0;
    if (client_ != nullptr) {
        sendIbrelPresetDelete(*client_, index);
    }
}

void VoqPtzController::setListener(PtzPresetListener listener, void* user) {
    listener_ = listener;
    listenerData_ = user;
}

bool VoqPtzController::refreshPresets() {
    return client_ != nullptr && presetQuery_.queryAll(*client_);
}

void VoqPtzController::onPresetsRead(void* user) {
    auto* self = static_cast<VoqPtzController*>(user);
    for (uint32_t i = 0; i < kPtzPresetCount; ++i) {
        const IbrelPreset& read = self->presetQuery_.preset(i);
        PtzPreset& preset = self->presets_[i];
        std::copy(std::begin(read.name), std::end(read.name), std::begin(preset.name));
        preset.stored = read.defined;
        preset.pan = read.pan;
        preset.tilt = read.tilt;
        preset.zoom = read.zoom;
        preset.rawPan = read.rawPan;
        preset.rawTilt = read.rawTilt;
        preset.rawZoom = read.rawZoom;
    }
    if (self->listener_ == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < kPtzPresetCount; ++i) {
        const PtzPreset& p = self->presets_[i];
        self->listener_(self->listenerData_, i, p.name, p.pan, p.tilt, p.stored);
    }
    self->listener_(self->listenerData_, 0, nullptr, 0, 0, 1);
}

} // namespace video
