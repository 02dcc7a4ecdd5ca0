#pragma once
// The image source of a live camera: the camera is registered with the device manager, its video is opened
// through the video manager, and each decoded picture is handed out as a CaFrame together with the lens and
// pose the camera reported while its information was gathered. The camera's MAC address is checked against
// the expected one once the device has gathered its information: on a difference the source shows the
// failure "MAC MISMATCH", hands out no pictures and refuses calibration uploads.
//
// Once the video is connected the source reads the camera's state (lens, orientation sensor, input format,
// analytics profiles, stored calibrations; see data/ca_camera_state_query.h) and reads it again at most once
// per second of video; the results become the sensor data of every frame. Commands steer the head, read the
// presets and stored calibrations, switch live and replay, and upload a calibration (polled by ticket).
//
// Given a capture path the source records the live stream's packets into that capture file (data/
// ca_image_source_capture.h) and plays it back in place of the live picture (display mode 4).
//
// Threads: main thread (the thread that runs the device manager's task queue and the video manager), except
// the protocol answers, which arrive on library threads: the query parser writes only the query record
// under its lock and the pending count, and posts the completion to the main task queue.

#include "calibration/calibration_fwd.h"
#include "data/ca_camera_picture.h"
#include "data/ca_camera_state_query.h"
#include "data/ca_camera_upload.h"
#include "data/ca_image_source.h"
#include "data/ca_image_source_tickets.h"
#include "sys/mutex.h"
#include "sys/thread_checker.h"
#include "video/session/ptz_controller.h"
#include "video/session/recording_information.h"
#include "video/session/stream_types.h"
#include "video/video_fwd.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace voqplus {
class VoqInputStream;
struct VoqHeader;
} // namespace voqplus

namespace video {
class Video;
struct VideoManager;
} // namespace video

struct CaCameraConnectParams {
    char address[512] = {}; // URL of the camera, possibly with credentials
    uint16_t videoInput = 1;
    uint8_t mac[6] = {}; // the MAC address expected of the camera; all zero: not checked
    uint32_t relvaneDeviceId = 0;
    uint16_t relvaneDeviceIdLow = 0;
    uint8_t preferFullResolution = 0;
};

struct CaCameraServices {
    video::DeviceManager* devices = nullptr;
    video::VideoManager* videos = nullptr;
    // Turn the decoded pictures into RGBA images; without them the pictures stay grey.
    gfx::ImageProcessing* imageProcessing = nullptr;
    gfx::ImageProcessingConvert* imageConvert = nullptr;
};

// One PTZ preset of the preset list: name, stored flag, then raw and scaled values of its position.
struct CaPresetEntry {
    char16_t name[21] = {};
    uint8_t flag = 0;
    uint32_t values[6] = {};
};

// What GetPresetList fills (pointerA).
struct CaPresetList {
    uint64_t changeCounter = 0;
    CaPresetEntry presets[16];
    CaAnalyticsProfile profiles[kCaStateProfileCount];
};

// What GetProfileCalibrations fills (pointerA): slot 0 the global calibration, slot n profile n's.
struct CaProfileCalibrations {
    CaStoredCalibration slots[kCaStateCalibrationSlots];
    video::CameraCalibrationPrivateData privateData;
};

// What GetTrackingMode answers (pointerA).
struct CaTrackingMode {
    uint8_t trackingFlag = 0;
    uint8_t threeDTracking = 0;
    int32_t mode = 0;
};

// What GetReplayState answers (pointerA).
struct CaReplayState {
    uint64_t lastFrameTime = 0;
    uint32_t replayState = 0;
};

class ImageSourceCamera : public CaImageSource {
public:
    // Lens and pose gathered from cameras older than this are not taken.
    static constexpr uint32_t kMinCalibrationFirmware = 0x062800DB;

    // While recording, a key frame is asked for when this many frames came without one, at most this often.
    static constexpr uint32_t kCaptureKeyFrameDistance = 119;
    static constexpr uint64_t kCaptureKeyFrameRequestMs = 2000;

    // Without a capture path (or a video manager) the source neither records nor plays captures.
    ImageSourceCamera(utils::IHeap* heap, const CaCameraServices& services,
                      const char* capturePath = nullptr);
    ~ImageSourceCamera() override;
    ImageSourceCamera(const ImageSourceCamera&) = delete;
    ImageSourceCamera& operator=(const ImageSourceCamera&) = delete;

    // Registers the camera of `params` with the device manager (replacing an earlier one). False when the
    // address gives no host.
    bool configure(const CaCameraConnectParams& params);
    // Opens the camera's video on `line`; false without a configured camera.
    bool connect(uint16_t line);

    int32_t getFrame(CaFrame* frame) override;
    CaImageSourceTicket executeCommand(const CaImageSourceCommand& command) override;
    CaImageSourceTicket pollCommand(uint64_t id) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        return tickets_.poll(id);
    }
    int32_t getType() const override { return TypeCamera; }
    void getInfo(CaImageSourceInfo* info) const override;
    bool hasCapabilities(uint32_t mask) const override {
        KV_ASSERT_OWNER_THREAD(thread_);
        return (mask & capabilities_) == mask;
    }
    CaImageSourceConnectionStatus getConnectionStatus() const override {
        KV_ASSERT_OWNER_THREAD(thread_);
        return status_;
    }
    CaImageSourceState getState() const override;
    // Keeps where the video was (live, replay at its position and speed, or stopped while the capture shows)
    // and closes it; the device, the capture file and the last results stay.
    void disconnect() override;
    // Opens the video again on the last line and puts back what the last disconnect kept, once: a reconnect
    // without a disconnect before it starts live.
    void reconnect() override;
    bool acceptPendingCertificate() override;
    bool getPendingCertificate(DeviceCertificateRecord* record) const override;
    uint64_t getFrameTime() const override {
        KV_ASSERT_OWNER_THREAD(thread_);
        return lastFrameTime_;
    }
    CaRecordingRanges getRecordingRanges(uint64_t counter) const override;

    // At most this many ranges and groups are kept; further reports are dropped.
    static constexpr uint32_t kMaxRecordingRanges = 16384;
    static constexpr uint32_t kMaxRecordingGroups = 16384;
    // One report of the camera's recordings: a group of ranges, and the overall range's extra values.
    void addRecordingRecords(const video::ReplayInfoRecord* records, uint32_t count);

    // The phase of the device mapped to the connection status; false for phases that change nothing.
    static bool statusForDeviceState(int32_t deviceState, CaImageSourceConnectionStatus* status);
    // Tracking mode value of the camera mapped to the calibration's mode number.
    static int32_t trackingModeNumber(uint8_t value);

    // Query states.
    enum : int32_t {
        RQS_Idle = 0,
        RQS_Full = 1,
        RQS_FullAnswered = 2,
        RQS_Refresh = 3,
        RQS_RefreshAnswered = 4
    };
    int32_t queryState() const { return queryState_; }
    // A copy of the results last applied (the published tables).
    const CaCameraStateData& publishedState() const { return published_; }

private:
    static void onDeviceEvents(void* user, const video::DeviceEvent* events, int32_t count);
    void keepPendingCertificate(const video::PendingCertificate& certificate);
    static void onVideoStatus(void* user, video::Video* video, const video::VideoStatusEvent& event);
    void handleDeviceState();
    void checkMac();
    void handleVideoStatus(uint32_t kind);
    // True when the device waits for the user; its question is then the status.
    bool keepDeviceQuestion();
    void videoConnected();
    void setStatus(int32_t state, int32_t detail);
    // Closes the video without keeping its state (a new connection, new parameters, destruction).
    void closeVideo();
    void removeDevice();
    int32_t emptyFrame(CaFrame* frame) const;
    void startFullQuery();
    void startRefreshQuery();
    void stopQuery();
    void sendQueryRequest(const CaStateRequest& request);
    void sendQueryRequests(const std::vector<CaStateRequest>& requests);
    static void onVoqResponse(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    void queryAnswer(const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void onQueryComplete(void* context, void* payload, uint64_t size);
    static void onIbrelMessage(void* user, const voqplus::VoqHeader& header,
                               voqplus::VoqInputStream& payload);
    static void onPresetReached(void* context, void* payload, uint64_t size);
    void queryComplete();
    CaImageSourceTicket ptzWrite(const CaImageSourceCommand& command, bool raw);
    CaImageSourceTicket deleteProfileCalibration(const CaImageSourceCommand& command);
    bool switchMode(uint32_t mode);
    void attachRecordings();
    void detachRecordings();
    static bool onRecordingReport(void* user, video::IVideoEventInfoProvider* adapter,
                                  const video::ReplayInfoRecord* records, uint32_t count, uint32_t value);
    static void onRecordingRange(void* user, video::IVideoEventInfoProvider* adapter,
                                 const video::ReplayInfoRecord& record);
    video::StreamSelection streamSelection() const;
    void createCapture(const char* capturePath);
    void destroyCapture();
    static void onRawPacket(void* user, const uint8_t* packet, uint32_t length);
    CaImageSourceTicket captureCommand(const CaImageSourceCommand& command);
    // The live picture (asking for a key frame while recording) or the capture's.
    bool takePicture(video::VideoFrame* picture);
    bool showsCapture() const;

    CaCameraServices services_;
    char address_[512] = {};
    char host_[128] = {};
    // The certificate the camera presented last while its connection waited for the user's decision.
    DeviceCertificateRecord pendingCertificate_;
    uint16_t videoLine_ = 0;
    uint16_t videoInput_ = 0;
    uint8_t mac_[6] = {};
    uint32_t relvaneDeviceId_ = 0;
    uint16_t relvaneDeviceIdLow_ = 0;
    uint8_t preferFullResolution_ = 0;
    bool macMismatch_ = false;
    video::Device* device_ = nullptr;
    video::IVideo* video_ = nullptr;
    // Where the video was at the last disconnect; valid only while connectionStateSaved_ is set.
    video::IVideoConnectionState* connectionState_ = nullptr;
    bool connectionStateSaved_ = false;
    int64_t lastFrameId_ = -1;
    uint32_t pendingFrameFlags_ = 0;
    uint32_t capabilities_ = 0;
    CaFrame frame_;
    CaCameraPicture picture_;
    CaImageSourceConnectionStatus status_;
    CaImageSourceTicketList tickets_;
    CaCalibrationUploader uploader_{&tickets_};

    // The state query: the record the parser fills (under its lock), the applied copy, and the counters.
    sys::Mutex queryMutex_{"ImageSourceCamera query"};
    CaCameraStateData query_;
    CaCameraStateData published_;
    std::atomic<int32_t> pendingRequests_{0};
    int32_t queryState_ = RQS_Idle;
    uint32_t refreshStart_ = 0;
    bool refreshStartSet_ = false;
    uint32_t lastFrameTime_ = 0;
    uint8_t frozen_ = 0;
    uint64_t eventCounter_ = 0;
    bool movingToPreset_ = false;
    uint16_t awaitedPreset_ = 0;
    uint64_t movingSince_ = 0;

    // The capture file: its writer (fed on the packet thread), its player and the player's decoder.
    CaImageSourceCapture* capture_ = nullptr;
    CaImageSourceCapturePlayer* capturePlayer_ = nullptr;
    CaCaptureDecoderSink* captureSink_ = nullptr;
    bool showCapture_ = false;
    uint64_t lastKeyFrameRequest_ = 0; // ticks; 0: none since the capture was shown

    // The camera's recordings as reported while replaying: groups {counter, first range}, the ranges, and
    // the extra values of the overall range.
    struct RecordingGroup {
        uint64_t counter = 0;
        uint32_t first = 0;
    };
    video::IVideoEventInfoProvider* recordings_ = nullptr;
    std::vector<RecordingGroup> recordingGroups_;
    std::vector<CaRecordingRange> recordingRanges_;
    uint64_t recordingCounter_ = 0;
    uint32_t recordingExtraA_ = 0;
    uint32_t recordingExtraB_ = 0;
    sys::ThreadChecker thread_; // the main thread: its operations, device and video events, posted tasks
};
