#pragma once
// The commissioning motors of a camera that carries them: a motorised zoom and motors that pan, tilt and
// roll the camera module. They are discovered with a feature query and a capability batch, driven to targets
// from a 40 ms tick that either writes changed targets (retrying failed ones on the next tick) or polls the
// motor status, and reported as normalised slider positions. Everything travels as Ibrel messages of server
// 4 (head octet 0x81, big-endian fields) and the commissioning set-up write.
//
// Thread: main thread only. Replies are parsed on the protocol client's thread and reach the main thread
// only as tasks of this object on the main task queue.

#include "sys/sys_fwd.h"
#include "sys/thread_checker.h"
#include "utils/fixed_function.h"
#include "video/ibrel.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace voqplus {
class VoqClient;
class VoqInputStream;
struct VoqHeader;
} // namespace voqplus

inline constexpr uint32_t kConfCommissionSetup = 0x0c6b0c31;

class CommissioningMotors {
public:
    enum Axis : int { Pan = 0, Tilt = 1, Roll = 2, Zoom = 3 };
    enum State : uint32_t { Off = 0, Querying = 1, Idle = 2, Moving = 3 };
    static constexpr uint32_t kBusy = 0x10000000;
    static constexpr uint64_t kTickMs = 40;
    // Steps of the sliders per unit of the motor range: pan, tilt and roll, and zoom.
    static constexpr float kAxisStepUnits = 87.266464f;
    static constexpr float kZoomStepUnits = 2;

    // What the sliders should show after an update.
    struct SliderUpdate {
        bool reinitialised = false; // values and steps below apply (without notification)
        float value[4] = {};
        float step[4] = {};
        float marker[4] = {-1, -1, -1, -1}; // -1 hides
        bool axesEnabled = false;
        bool zoomEnabled = false;
        bool stopEnabled = false; // unless a slider is held
        bool discovered = false;  // first update after discovery: the controls' visibility follows
        bool motorsPresent = false;
    };

    explicit CommissioningMotors(sys::TaskQueueManaged* mainQueue);
    ~CommissioningMotors();
    CommissioningMotors(const CommissioningMotors&) = delete;
    CommissioningMotors& operator=(const CommissioningMotors&) = delete;

    // A new camera's client (null detaches): the state and values start over.
    void attach(voqplus::VoqClient* client);
    void detach();
    // Sends the feature query.
    void activate();
    // Releases lens control unless asked to keep it, and stops the motors when present.
    void deactivate(bool keepLensControl);
    // The per-frame update: a tick when motors are present and more than 40 ms passed.
    void update(uint64_t nowMs);

    // Slider and button handlers.
    void onValueChanged(Axis axis, float value);
    // A held step button was released after its repetition had started.
    void onHoldReleased(Axis axis);
    void stopMotors();
    void resetPanTiltRoll();
    void reinitialiseAutofocus();
    // Video gestures in picture fractions (origin top left); sent only with motors and a client.
    void onTap(float a, float b);
    void onRectangle(float x0, float y0, float x1, float y1);

    bool hasMotors() const { return hasMotors_; }
    uint32_t state() const { return state_.load(); }
    uint32_t pendingWrites() const { return pendingWrites_; }
    // Bit 1: commissioning zoom, bit 3: pan, tilt and roll (both needed for motors), bit 0: focus motor.
    uint32_t features() const { return features_; }
    int32_t target(Axis axis) const { return axes_[axis].target; }
    int32_t current(Axis axis) const { return axes_[axis].current; }
    float normalised(Axis axis) const;
    bool settingsDirty = false;
    bool rereadSensorAfterMotors = false;

    utils::FixedFunction<void(const SliderUpdate&)> slidersChanged;
    // Asked once the motors stopped after a move that may have changed the mount angles.
    utils::FixedFunction<void()> sensorRereadRequested;

    // The commissioning set-up payload: 0, then x0, y0, x1, y1 times 32768 (truncated), each u32.
    static std::vector<uint8_t> commissionSetupPayload(float x0, float y0, float x1, float y1);

private:
    struct AxisValues {
        int32_t current = 0;
        int32_t minimum = 0;
        int32_t maximum = 65535;
        int32_t target = 0;
    };
    struct Reply {
        uint16_t object;
        uint8_t ok;
        uint8_t axisBit; // non-zero for target writes
    };

    static void onSingleResponse(void* user, const voqplus::VoqHeader& header,
                                 voqplus::VoqInputStream& payload);
    static void onTargetResponse(void* user, const voqplus::VoqHeader& header,
                                 voqplus::VoqInputStream& payload);
    static void onSetupResponse(void* user, const voqplus::VoqHeader& header,
                                voqplus::VoqInputStream& payload);
    static void onBatch(void* user, const video::IbrelBatchEntry* entries, uint64_t size);
    static void featuresAvailable(void* context, void* payload, uint64_t size);
    static void commandResponse(void* context, void* payload, uint64_t size);
    static void setupAnswered(void* context, void* payload, uint64_t size);

    void sendSingle(uint16_t object, uint8_t member, bool withValue, uint32_t value, bool wide,
                    uint32_t axisBit);
    void tick();
    void storeEntries(const video::IbrelBatchEntry* entries, uint32_t count, uint32_t previous);
    void updateSliders(uint32_t previous, uint32_t state, bool force);
    void setTargetFromValue(Axis axis, float value);
    void sendCommissionSetup(float x0, float y0, float x1, float y1);

    sys::TaskQueueManaged* queue_;
    voqplus::VoqClient* client_ = nullptr;
    video::IbrelBatchedQuery batch_;
    std::atomic<uint32_t> state_{Off};
    bool hasMotors_ = false;
    uint32_t features_ = 0;
    uint32_t flags_ = 0;
    AxisValues axes_[4];
    uint32_t zoomStatus_ = 0;
    uint32_t motorStatus_ = 0;
    uint32_t pendingWrites_ = 0;
    uint64_t lastTick_ = 0;
    // Context of replies that only post tasks; kept apart from the batch's own.
    struct ReplyContext {
        CommissioningMotors* owner;
    } replyContext_{this};
    sys::ThreadChecker thread_; // the thread its posted tasks run on
};
