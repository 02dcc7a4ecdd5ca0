#pragma once
// The pan-tilt-zoom controller of a camera session over its own protocol client of the camera (see
// video/session/ptz_controller.h). Movement messages are built into one buffer and only the newest goes
// out, at most every 41 ms, from update; presets and tracking commands go out at once.
#include "sys/task_queue.h"
#include "utils/memory.h"
#include "video/ibrel.h"
#include "video/session/ptz_controller.h"

#include <atomic>
#include <memory>

namespace voqplus {
class VoqClient;
}

namespace video {

class VoqPtzController final : public IPtzController, public utils::HeapObject {
public:
    static constexpr uint32_t kSendIntervalMs = 41;

    // `client` may be null: the controller then sends nothing.
    VoqPtzController(utils::IHeap* heap, sys::TaskQueueManaged* taskQueue, voqplus::VoqClient* client,
                     uint16_t line);
    ~VoqPtzController() override;

    void onSessionAttached(const StreamDescriptor& descriptor, IVideoSession* session) override;
    void onSessionDetached() override;
    void onConnectionStateChanged(const ConnectionInfo&, uint32_t) override {}
    void update(uint64_t time) override;
    bool getLastAbsolute(float& pan, float& tilt, float& zoom) override;
    void moveToPosition(float pan, float tilt, float zoom, uint32_t flags, bool keepZoom,
                        bool flag2) override;
    void setFloatParameter(float value) override;
    void setIntParameter(uint32_t value) override;
    void moveAbsolute(float pan, float tilt, float zoom, bool skipRepeat) override;
    void moveContinuous(float pan, float tilt, float zoom, bool skipRepeat) override;
    void step(float pan, float tilt, float zoom) override;
    void trackObject(uint32_t objectId) override;
    void storePreset(uint32_t index) override;
    void gotoPreset(uint32_t index) override;
    void setPresetName(uint32_t index, const char16_t* name) override;
    const char16_t* getPresetName(uint32_t index) override;
    bool isPresetStored(uint32_t index) override;
    uint32_t getPresetCount() override { return kPtzPresetCount; }
    bool getPreset(uint32_t index, PtzPreset& out) override;
    void clearPreset(uint32_t index) override;
    void setListener(PtzPresetListener listener, void* user) override;
    bool refreshPresets() override;

    uint8_t nativeOrientation() const { return nativeOrientation_.load(); }
    // The message waiting for the next update (size 0 when none).
    const IbrelMessageBuffer& pendingMessage() const { return buffer_; }
    uint32_t pendingCode() const { return pendingCode_; }

private:
    static void onOrientationAnswer(void* user, const voqplus::VoqHeader& header,
                                    voqplus::VoqInputStream& payload);
    static void onPresetsRead(void* user);
    void sendOrientationQuery();
    void send(uint32_t code, const uint8_t* data, size_t size);
    void markPending() { pendingCode_ = kIbrelRequestCode; }

    std::unique_ptr<voqplus::VoqClient> client_;
    std::atomic<uint8_t> nativeOrientation_{0};
    float lastAbsolute_[3] = {};
    float lastContinuous_[3] = {};
    PtzPreset presets_[kPtzPresetCount];
    IbrelPresetQuery presetQuery_;
    PtzPresetListener listener_ = nullptr;
    void* listenerData_ = nullptr;
    uint32_t pendingCode_ = 0;
    IbrelMessageBuffer buffer_;
    uint64_t lastSendTime_ = 0;
};

} // namespace video
