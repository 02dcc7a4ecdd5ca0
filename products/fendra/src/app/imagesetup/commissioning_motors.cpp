#include "imagesetup/commissioning_motors.h"

#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "voqplus/client.h"
#include "voqplus/stream.h"
#include "voqplus/system.h"
#include "voqplus/types.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint16_t kMotorServer = 4;
constexpr uint16_t kMotorFeatures = 0x0520;
constexpr uint16_t kMotorLensControl = 0x04A0;
constexpr uint16_t kMotorAutofocus = 0x04A1;
constexpr uint16_t kMotorFlagA = 0x0451;
constexpr uint16_t kMotorFlagB = 0x0452;
constexpr uint16_t kMotorZoom = 0x04E1;
constexpr uint16_t kMotorZoomStatus = 0x04E4;
constexpr uint16_t kMotorPan = 0x0611;
constexpr uint16_t kMotorTilt = 0x0612;
constexpr uint16_t kMotorRoll = 0x0613;
constexpr uint16_t kMotorStatus = 0x0614;
constexpr uint16_t kMotorReset = 0x0615;
constexpr uint16_t kMotorStop = 0x0616;
constexpr uint8_t kMotorGet = 1;
constexpr uint8_t kMotorSet = 2;
constexpr uint8_t kMotorMaximum = 11;
constexpr uint8_t kMotorMinimum = 12;
constexpr uint16_t kMotorAxisObjects[4] = {kMotorPan, kMotorTilt, kMotorRoll, kMotorZoom};
constexpr size_t kMotorFeatureBytes = 8;

video::IbrelBatchEntry motorEntry(uint16_t object, uint8_t member) {
    video::IbrelBatchEntry e;
    e.object = object;
    e.member = member;
    return e;
}

int motorAxisOf(uint16_t object) {
    for (int i = 0; i < 4; ++i) {
        if (kMotorAxisObjects[i] == object) {
            return i;
        }
    }
    return -1;
}

bool motorZoomMoving(uint32_t status) {
    return status == 2 || status == 3 || status == 5 || status == 6;
}

} // namespace

CommissioningMotors::CommissioningMotors(sys::TaskQueueManaged* mainQueue)
    : queue_(mainQueue), batch_(mainQueue, onBatch, this) {}

CommissioningMotors::~CommissioningMotors() {
    // Once detached the batch was cancelled while its client lived; the client may be gone now.
    if (client_ != nullptr) {
        batch_.cancel();
    }
    voqplus::System::unregisterCallback(nullptr, &replyContext_);
    queue_->invalidateContext(this, nullptr);
}

void CommissioningMotors::attach(voqplus::VoqClient* client) {
    detach();
    client_ = client;
}

void CommissioningMotors::detach() {
    batch_.cancel();
    voqplus::System::unregisterCallback(nullptr, &replyContext_);
    queue_->invalidateContext(this, nullptr);
    client_ = nullptr;
    state_.store(Off);
    hasMotors_ = false;
    features_ = 0;
    flags_ = 0;
    for (AxisValues& a : axes_) {
        a = AxisValues{};
    }
    zoomStatus_ = 0;
    motorStatus_ = 0;
    pendingWrites_ = 0;
    settingsDirty = false;
    rereadSensorAfterMotors = false;
}

void CommissioningMotors::activate() {
    if (client_ == nullptr) {
        return;
    }
    state_.store(Querying | kBusy);
    sendSingle(kMotorFeatures, kMotorGet, false, 0, false, 0);
}

void CommissioningMotors::deactivate(bool keepLensControl) {
    if (client_ == nullptr) {
        return;
    }
    if (!keepLensControl) {
        sendSingle(kMotorLensControl, kMotorSet, true, 0, false, 0);
    }
    if (hasMotors_) {
        stopMotors();
    }
}

void CommissioningMotors::sendSingle(uint16_t object, uint8_t member, bool withValue, uint32_t value,
                                     bool wide, uint32_t axisBit) {
    if (client_ == nullptr) {
        return;
    }
    voqplus::VoqOutputStream out;
    out.writeOctet(0x81);
    out.writeUShort(kMotorServer);
    out.writeUShort(object);
    out.writeOctet(member);
    if (withValue) {
        if (wide) {
            out.writeULong(value);
        } else {
            out.writeUShort(static_cast<uint16_t>(value));
        }
    }
    const auto tag = reinterpret_cast<void*>(uintptr_t{object} | uintptr_t{axisBit} << 16);
    client_->sendRequest(0, video::kIbrelRequestCode, out, axisBit != 0 ? onTargetResponse : onSingleResponse,
                         &replyContext_, tag);
}

void CommissioningMotors::onSingleResponse(void* user, const voqplus::VoqHeader& header,
                                           voqplus::VoqInputStream& payload) {
    CommissioningMotors* self = static_cast<ReplyContext*>(user)->owner;
    const auto object = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(header.tag) & 0xFFFF);
    if (object == kMotorFeatures && header.result == 0 && payload.remaining() >= 6) {
        (void)payload.skip(6);
        uint8_t bytes[kMotorFeatureBytes + 1] = {};
        const size_t n = std::min(payload.remaining(), kMotorFeatureBytes);
        (void)payload.read(bytes + 1, n);
        bytes[0] = static_cast<uint8_t>(n);
        self->queue_->dispatch(featuresAvailable, self, bytes, sizeof bytes,
                               "ViewViewController::onIbrelFeaturesAvailable");
        return;
    }
    const Reply reply{object, static_cast<uint8_t>(header.result == 0 && payload.remaining() >= 6 ? 1 : 0),
                      0};
    self->queue_->dispatch(commandResponse, self, &reply, sizeof reply,
                           "ViewViewController::onIbrelCommandResponse");
}

void CommissioningMotors::onTargetResponse(void* user, const voqplus::VoqHeader& header,
                                           voqplus::VoqInputStream& payload) {
    CommissioningMotors* self = static_cast<ReplyContext*>(user)->owner;
    const auto tag = reinterpret_cast<uintptr_t>(header.tag);
    const Reply reply{static_cast<uint16_t>(tag & 0xFFFF),
                      static_cast<uint8_t>(header.result == 0 && payload.remaining() >= 6 ? 1 : 0),
                      static_cast<uint8_t>(tag >> 16)};
    self->queue_->dispatch(commandResponse, self, &reply, sizeof reply,
                           "ViewViewController::performTargetCommand");
}

void CommissioningMotors::featuresAvailable(void* context, void* payload, uint64_t size) {
    auto* self = static_cast<CommissioningMotors*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    if (size != kMotorFeatureBytes + 1) {
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(payload);
    const size_t n = bytes[0];
    const uint8_t* b = bytes + 1;
    self->features_ = 0;
    if (n >= 4 && (b[3] & 0x04) != 0) {
        self->features_ |= 2;
    }
    if (n >= 7 && (b[6] & 0x01) != 0) {
        self->features_ |= 8;
    }
    if (n >= 3 && (b[1] & 0x01) != 0) {
        self->features_ |= 1;
    }
    if ((self->features_ & 10) != 10) {
        return; // no motors: the state stays at querying
    }
    const video::IbrelBatchEntry entries[] = {
        motorEntry(kMotorPan, kMotorMaximum),  motorEntry(kMotorPan, kMotorMinimum),
        motorEntry(kMotorTilt, kMotorMaximum), motorEntry(kMotorTilt, kMotorMinimum),
        motorEntry(kMotorRoll, kMotorMaximum), motorEntry(kMotorRoll, kMotorMinimum),
        motorEntry(kMotorZoom, kMotorMaximum), motorEntry(kMotorPan, kMotorGet),
        motorEntry(kMotorTilt, kMotorGet),     motorEntry(kMotorRoll, kMotorGet),
        motorEntry(kMotorZoom, kMotorGet),     motorEntry(kMotorFlagA, kMotorGet),
        motorEntry(kMotorFlagB, kMotorGet),
    };
    (void)self->batch_.send(self->client_, entries, static_cast<uint32_t>(std::size(entries)));
}

void CommissioningMotors::commandResponse(void* context, void* payload, uint64_t size) {
    auto* self = static_cast<CommissioningMotors*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    Reply reply{};
    if (size != sizeof reply) {
        return;
    }
    std::memcpy(&reply, payload, sizeof reply);
    if (reply.axisBit != 0) {
        if (reply.ok == 0) {
            self->pendingWrites_ |= reply.axisBit; // the next tick tries again
        }
        return;
    }
    if (reply.ok != 0 || (self->state_.load() & ~kBusy) != Moving) {
        return;
    }
    switch (reply.object) {
    case kMotorZoom:
        self->pendingWrites_ |= 8;
        break;
    case kMotorPan:
        self->pendingWrites_ |= 1;
        break;
    case kMotorTilt:
        self->pendingWrites_ |= 2;
        break;
    case kMotorRoll:
        self->pendingWrites_ |= 4;
        break;
    default:
        self->pendingWrites_ = 15;
        break;
    }
}

void CommissioningMotors::onBatch(void* user, const video::IbrelBatchEntry* entries, uint64_t size) {
    auto* self = static_cast<CommissioningMotors*>(user);
    const uint32_t previous = self->state_.fetch_and(~kBusy) & ~kBusy;
    if (previous == Querying) {
        self->hasMotors_ = self->batch_.getFailureCount() == 0 && entries != nullptr;
        if (self->hasMotors_) {
            self->sendSingle(kMotorLensControl, kMotorSet, true, 1, false, 0);
        }
    }
    if (self->hasMotors_ && entries != nullptr) {
        self->storeEntries(entries, static_cast<uint32_t>(size / sizeof(video::IbrelBatchEntry)), previous);
    }
    if (previous == Querying) {
        for (AxisValues& a : self->axes_) {
            a.target = a.current;
        }
    }
    const uint32_t now = self->state_.load() & ~kBusy;
    self->updateSliders(now, now, false);
}

void CommissioningMotors::storeEntries(const video::IbrelBatchEntry* entries, uint32_t count,
                                       uint32_t previous) {
    bool force = false;
    for (uint32_t i = 0; i < count; ++i) {
        const video::IbrelBatchEntry& e = entries[i];
        if (e.valueLength != 0) {
            continue; // an answer of another size than its value is not read as one
        }
        const int axis = motorAxisOf(e.object);
        if (axis >= 0) {
            const auto value =
                axis == Zoom ? static_cast<int32_t>(e.value16()) : static_cast<int32_t>(e.value32());
            if (e.member == kMotorGet) {
                axes_[axis].current = value;
            } else if (e.member == kMotorMaximum) {
                axes_[axis].maximum = value;
            } else if (e.member == kMotorMinimum) {
                axes_[axis].minimum = value;
            }
        } else if (e.object == kMotorZoomStatus) {
            zoomStatus_ = e.value32();
        } else if (e.object == kMotorStatus) {
            motorStatus_ = e.value32();
        } else if ((e.object == kMotorFlagA || e.object == kMotorFlagB) && e.member == kMotorGet) {
            const uint32_t bit = e.object == kMotorFlagA ? 1u : 2u;
            const uint32_t before = flags_;
            flags_ = e.value16() == 1 ? (flags_ | bit) : (flags_ & ~bit);
            force = force || (flags_ != before && previous != Querying);
        }
    }
    if (force) {
        const uint32_t now = state_.load() & ~kBusy;
        updateSliders(now, now, true);
    }
}

float CommissioningMotors::normalised(Axis axis) const {
    const AxisValues& a = axes_[axis];
    const float range = static_cast<float>(a.maximum - a.minimum);
    const float fraction = range != 0 ? static_cast<float>(a.current - a.minimum) / range : 0;
    switch (axis) {
    case Pan:
        return (flags_ & 2) != 0 ? 1 - fraction : fraction;
    case Tilt:
        return (flags_ & 2) != 0 ? fraction : 1 - fraction;
    default:
        return 1 - fraction;
    }
}

void CommissioningMotors::updateSliders(uint32_t previous, uint32_t state, bool force) {
    if ((state_.load() & kBusy) != 0) {
        return;
    }
    SliderUpdate u;
    u.discovered = state == Querying;
    u.motorsPresent = hasMotors_;
    u.axesEnabled = state != Querying;
    u.zoomEnabled = state != Querying;
    u.stopEnabled = state != Idle;
    u.reinitialised = state == Querying || (state == Idle && previous != Idle) || force;
    for (int i = 0; i < 4; ++i) {
        const AxisValues& a = axes_[i];
        const float range = static_cast<float>(a.maximum - a.minimum);
        u.value[i] = normalised(static_cast<Axis>(i));
        u.step[i] = range != 0 ? (i == Zoom ? kZoomStepUnits : kAxisStepUnits) / range : 0;
        if (!u.reinitialised && state == Moving && i != Zoom) {
            u.marker[i] = u.value[i];
        }
    }
    u.marker[Zoom] = motorZoomMoving(zoomStatus_) && zoomStatus_ != 5 ? u.value[Zoom] : -1;
    if (slidersChanged) {
        slidersChanged(u);
    }
}

void CommissioningMotors::update(uint64_t nowMs) {
    if (!hasMotors_ || nowMs - lastTick_ <= kTickMs) {
        return;
    }
    lastTick_ = nowMs;
    tick();
}

void CommissioningMotors::tick() {
    uint32_t state = state_.load();
    if ((state & kBusy) != 0) {
        return;
    }
    const uint32_t previous = state;
    if (state == Querying) {
        state = Idle;
    }
    if (motorStatus_ == 0) {
        state = Idle;
    } else if (motorStatus_ <= 3) {
        state = Moving;
    }
    if (motorZoomMoving(zoomStatus_)) {
        state = Moving;
    }
    state_.store(state);
    if (pendingWrites_ != 0) {
        for (int i = 0; i < 4; ++i) {
            if ((pendingWrites_ & (1u << i)) == 0) {
                continue;
            }
            sendSingle(kMotorLensControl, kMotorSet, true, 1, false, 0);
            sendSingle(kMotorAxisObjects[i], kMotorSet, true, static_cast<uint32_t>(axes_[i].target),
                       i != Zoom, 1u << i);
        }
        pendingWrites_ = 0;
        return;
    }
    if (state == Idle && previous == Moving && rereadSensorAfterMotors && sensorRereadRequested) {
        rereadSensorAfterMotors = false;
        sensorRereadRequested();
    }
    updateSliders(previous, state, false);
    state_.store(state | kBusy);
    const video::IbrelBatchEntry entries[] = {
        motorEntry(kMotorPan, kMotorGet),   motorEntry(kMotorTilt, kMotorGet),
        motorEntry(kMotorRoll, kMotorGet),  motorEntry(kMotorStatus, kMotorGet),
        motorEntry(kMotorZoom, kMotorGet),  motorEntry(kMotorZoomStatus, kMotorGet),
        motorEntry(kMotorFlagA, kMotorGet), motorEntry(kMotorFlagB, kMotorGet),
    };
    if (!batch_.send(client_, entries, static_cast<uint32_t>(std::size(entries)))) {
        state_.store(state);
    }
}

void CommissioningMotors::setTargetFromValue(Axis axis, float v) {
    AxisValues& a = axes_[axis];
    const float range = static_cast<float>(a.maximum - a.minimum);
    float share = 1 - v;
    if (axis == Pan) {
        share = (flags_ & 2) != 0 ? 1 - v : v;
    } else if (axis == Tilt) {
        share = (flags_ & 2) != 0 ? v : 1 - v;
    }
    a.target = a.minimum + static_cast<int32_t>(std::trunc(range * share));
}

void CommissioningMotors::onValueChanged(Axis axis, float value) {
    setTargetFromValue(axis, value);
    pendingWrites_ |= 1u << axis;
    if (axis != Zoom) {
        settingsDirty = true;
        rereadSensorAfterMotors = true;
    }
}

void CommissioningMotors::onHoldReleased(Axis axis) {
    if (axis == Zoom) {
        // The zoom target becomes where the zoom is now.
        onValueChanged(Zoom, normalised(Zoom));
        return;
    }
    pendingWrites_ &= ~(1u << axis);
    stopMotors();
}

void CommissioningMotors::stopMotors() {
    sendSingle(kMotorStop, kMotorSet, true, 1, false, 0);
}

void CommissioningMotors::resetPanTiltRoll() {
    sendSingle(kMotorReset, kMotorSet, true, 1, false, 0);
}

void CommissioningMotors::reinitialiseAutofocus() {
    sendSingle(kMotorAutofocus, kMotorSet, true, 3, false, 0);
}

std::vector<uint8_t> CommissioningMotors::commissionSetupPayload(float x0, float y0, float x1, float y1) {
    std::vector<uint8_t> out;
    auto put = [&out](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<uint8_t>(v >> shift));
        }
    };
    put(0);
    for (float v : {x0, y0, x1, y1}) {
        put(static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 32768.0f));
    }
    return out;
}

void CommissioningMotors::sendCommissionSetup(float x0, float y0, float x1, float y1) {
    if (!hasMotors_ || client_ == nullptr) {
        return;
    }
    const std::vector<uint8_t> bytes = commissionSetupPayload(x0, y0, x1, y1);
    voqplus::VoqOutputStream out;
    out.write(bytes.data(), bytes.size());
    client_->sendRequest(0, kConfCommissionSetup, out, onSetupResponse, &replyContext_);
}

void CommissioningMotors::onSetupResponse(void* user, const voqplus::VoqHeader& header,
                                          voqplus::VoqInputStream&) {
    CommissioningMotors* self = static_cast<ReplyContext*>(user)->owner;
    if (header.result == 0) {
        self->queue_->dispatch(setupAnswered, self, nullptr, 0,
                               "ViewViewController::onCommissionSetupAnswered");
    }
}

void CommissioningMotors::setupAnswered(void* context, void*, uint64_t) {
    auto* self = static_cast<CommissioningMotors*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    self->settingsDirty = true;
    self->rereadSensorAfterMotors = true;
}

void CommissioningMotors::onTap(float a, float b) {
    sendCommissionSetup(a, b, a, b);
}

void CommissioningMotors::onRectangle(float x0, float y0, float x1, float y1) {
    sendCommissionSetup(x0, y0, x1, y1);
}
