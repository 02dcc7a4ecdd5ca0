#pragma once
// The playback controller of a camera session over its protocol layer (see
// video/session/playback_controller.h).
#include "utils/memory.h"
#include "video/session/playback_controller.h"

#include <atomic>

namespace video {

class TARSELSessionVoqProtocol;
class VoqVcaSearchController;
class VoqRecordingInformationProvider;
class VoqFtpExportController;

class VoqPlaybackController final : public IPlaybackController, public utils::HeapObject {
public:
    VoqPlaybackController(utils::IHeap* heap, TARSELSessionVoqProtocol* protocol);
    ~VoqPlaybackController() override;

    void onSessionAttached(const StreamDescriptor& descriptor, IVideoSession* session) override;
    void onSessionDetached() override;
    void onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) override;
    void seek(uint64_t time, const SeekOptions* options) override;
    uint64_t getPosition() override { return position_.load(); }
    void setSpeed(int32_t speed) override;
    void step(int32_t direction) override;
    int32_t getSpeed() override { return speed_.load(); }
    bool isHalted() override { return halted_.load() != 0; }
    void restore(uint64_t position, int32_t speed) override;
    bool hasStartPosition() override { return startPosition_.load() != 0; }
    void setEventMask(uint32_t mask) override { eventMask_ = mask; }
    void update(uint64_t time) override;
    IVideoEventInfoProvider* getRecordingInformationProvider() override;
    IExportController* getExportController() override;
    IExportAccounts* getExportAccounts() override;
    IVcaSearchController* getSearchController() override;

private:
    static void onClientState(void* user, uint32_t code, const void* data);
    void handleClientState(uint32_t code, const void* data);
    void setSpeedFrom(int32_t speed, uint32_t origin);
    void reposition();

    TARSELSessionVoqProtocol* protocol_;
    VoqFtpExportController* exportController_ = nullptr;
    VoqRecordingInformationProvider* recordingInfo_ = nullptr;
    VoqVcaSearchController* search_ = nullptr;
    std::atomic<int32_t> speed_{100};
    std::atomic<int32_t> replayState_{0};
    std::atomic<int32_t> restoreSpeed_{0};
    std::atomic<uint64_t> startPosition_{0};
    std::atomic<uint64_t> position_{0};
    std::atomic<uint32_t> halted_{0};
    std::atomic<uint32_t> eventMask_{0xFFFFFFFF};
    std::atomic<uint32_t> mode_{kSessionModeNone};
};

} // namespace video
