#pragma once
// The region-of-interest controller of a camera session (see video/session/ptz_controller.h): keeps up to
// 64 regions on the camera in step with the display, one request per region in flight, the newest values
// sent when the answer comes. Its lock "VoqRegionOfInterestController" guards every region.
#include "sys/mutex.h"
#include "utils/memory.h"
#include "video/session/ptz_controller.h"
#include "video/video_fwd.h"

#include <voqplus/types.h>

namespace video {

class VoqRegionOfInterestController final : public IRegionOfInterestController, public utils::HeapObject {
public:
    static constexpr uint32_t kRoiRequestCode = 0x0B480C31;

    VoqRegionOfInterestController(utils::IHeap* heap, IVoqClient* protocol);
    ~VoqRegionOfInterestController() override;

    void onSessionAttached(const StreamDescriptor& descriptor, IVideoSession* session) override;
    void onSessionDetached() override;
    void onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) override;
    RegionOfInterest getRegion(uint32_t index) override;
    bool setRegion(uint32_t index, const RegionOfInterest& region, bool clearFailure) override;

    // -1 not connected, 0 idle, 1 awaiting an answer.
    int32_t regionState(uint32_t index);
    bool regionFailed(uint32_t index);

private:
    struct Region {
        float values[4] = {0, 0, -1.0f, -1.0f};
        uint8_t set = 0;
        uint16_t confirmed[4] = {};
        uint16_t sent[4] = {};
        int32_t state = -1;
        uint8_t failed = 0;
    };

    static void onAnswer(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    void handleAnswer(uint32_t index, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    // Under the lock.
    void sendRegion(uint32_t index);

    sys::Mutex lock_{"VoqRegionOfInterestController"};
    Region regions_[kMaxRegionsOfInterest];
    IVideoSession* session_ = nullptr;
    IVoqClient* protocol_;
    ConnectionInfo info_;
};

} // namespace video
