#pragma once
// Writing a finished calibration into a camera: globally, or as the calibration of one analytics profile
// (with the profile's scene and name, and the camera's global blob read back and rewritten with the new
// private data), optionally followed by a change of the tracking mode. The requests go strictly one after
// another; the first failure ends the sequence. The outcome is reported through a ticket.
//
// Threads: start and reset on the main thread; answers on the protocol library's threads (the counters are
// atomic, the ticket list has its own lock).

#include "data/ca_camera_state_query.h"
#include "data/ca_image_source_tickets.h"
#include "sys/thread_checker.h"
#include "video/camera_calibration.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace voqplus {
class VoqClient;
class VoqInputStream;
struct VoqHeader;
} // namespace voqplus

struct CaCalibrationUploadRequest {
    enum : int32_t {
        TrackingKeep = 0,
        Tracking3D = 1,
        Tracking3DPeople = 2,
        Tracking3DTraffic = 3,
        TrackingKeep8 = 8
    };
    video::CameraCalibrationIntrinsics intrinsics;
    video::CameraCalibrationPose pose;
    video::CameraCalibrationPrivateData privateData;
    int32_t perProfile = 0;
    int32_t presetIndex = 0; // 0-based PTZ preset of the profile
    int32_t profileSlot = 0;
    char16_t configName[22] = {}; // at most 14 units are sent
    float poseCorrection[2] = {}; // subtracted from pan and tilt of a global write
    int32_t trackingMode = TrackingKeep;
    uint8_t useCameraPosition = 0;
};

inline constexpr uint32_t kCaStartConfigEditingWrite = 0x0A380831;
inline constexpr uint32_t kCaStopConfigEditingWrite = 0x0A390831;
inline constexpr uint32_t kCaSceneWrite = 0x0A3B0831;
inline constexpr uint32_t kCaConfigNameWrite = 0x0A401431;
inline constexpr uint32_t kCaViprocModeWrite = 0x0A650131;
// The error value of a failed start of the profile editing.
inline constexpr int64_t kCaUploadEditingRefused = 0x1000001;

class CaCalibrationUploader {
public:
    explicit CaCalibrationUploader(CaImageSourceTicketList* tickets);
    ~CaCalibrationUploader();
    CaCalibrationUploader(const CaCalibrationUploader&) = delete;
    CaCalibrationUploader& operator=(const CaCalibrationUploader&) = delete;

    // Drops a running upload (its answers are no longer handled) and its ticket.
    void reset();
    // Starts the sequence for `request` on `client`; `global` (may be null) is the camera's stored global
    // calibration, whose position a request without one takes when it asks for it. Returns the ticket id,
    // 0 when no ticket could be made or the calibration cannot be written (a value that is not a number or
    // does not fit): nothing is sent then.
    uint64_t start(voqplus::VoqClient* client, uint16_t number, const CaCalibrationUploadRequest& request,
                   const CaStoredCalibration* global);

    // The requests of the sequence in order (the global write after the read-back is queued empty).
    static std::vector<CaStateRequest> requestsFor(const CaCalibrationUploadRequest& request);

private:
    struct Entry {
        CaStateRequest request;
        uint32_t timeout = 0;
        bool fromReadBack = false;
    };
    static void onAnswer(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    void answer(const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    void sendNext();

    CaImageSourceTicketList* tickets_;
    voqplus::VoqClient* client_ = nullptr;
    uint16_t number_ = 0;
    std::vector<Entry> entries_;
    std::atomic<int32_t> outstanding_{0};
    std::atomic<int32_t> next_{0};
    uint64_t ticket_ = 0;
    int32_t result_ = 0;
    int64_t value_ = 0;
    std::vector<uint8_t> readBack_;
    video::CameraCalibrationPrivateData privateData_;
    sys::ThreadChecker thread_; // the main thread, asserted by the operations said above to run there
};
