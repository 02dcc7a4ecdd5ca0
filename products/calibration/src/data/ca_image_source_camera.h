#pragma once
// The image source of a live camera: the camera is registered with the device manager, its video is opened
// through the video manager, and each decoded picture is handed out as a CaFrame together with the lens and
// pose the camera reported while its information was gathered. The camera's MAC address is checked against
// the expected one once the device has gathered its information: on a difference the source shows the
// failure "MAC MISMATCH", hands out no pictures and refuses calibration uploads.
//
// Threads: main thread only (the thread that runs the device manager's task queue and the video manager).

#include "data/ca_image_source.h"
#include "video/session/stream_types.h"

#include <cstdint>

namespace video {
class Device;
class DeviceManager;
class IVideo;
class Video;
struct DeviceEvent;
struct VideoManager;
struct VideoStatusEvent;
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
};

class ImageSourceCamera : public CaImageSource {
public:
    // Lens and pose gathered from cameras older than this are not taken.
    static constexpr uint32_t kMinCalibrationFirmware = 0x062800DB;

    ImageSourceCamera(utils::IHeap* heap, const CaCameraServices& services);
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
    int32_t getType() const override { return TypeCamera; }
    void getInfo(CaImageSourceInfo* info) const override;
    bool hasCapabilities(uint32_t mask) const override { return (mask & capabilities_) == mask; }
    CaImageSourceConnectionStatus getConnectionStatus() const override { return status_; }
    CaImageSourceState getState() const override;
    void disconnect() override;
    void reconnect() override;

    // The phase of the device mapped to the connection status; false for phases that change nothing.
    static bool statusForDeviceState(int32_t deviceState, CaImageSourceConnectionStatus* status);

private:
    static void onDeviceEvents(void* user, const video::DeviceEvent* events, int32_t count);
    static void onVideoStatus(void* user, video::Video* video, const video::VideoStatusEvent& event);
    void handleDeviceState();
    void checkMac();
    void handleVideoStatus(uint32_t kind);
    void videoConnected();
    void setStatus(int32_t state, int32_t detail);
    void removeDevice();
    int32_t emptyFrame(CaFrame* frame) const;
    video::StreamSelection streamSelection() const;

    CaCameraServices services_;
    char address_[512] = {};
    char host_[128] = {};
    uint16_t videoLine_ = 0;
    uint16_t videoInput_ = 0;
    uint8_t mac_[6] = {};
    uint32_t relvaneDeviceId_ = 0;
    uint16_t relvaneDeviceIdLow_ = 0;
    uint8_t preferFullResolution_ = 0;
    bool macMismatch_ = false;
    video::Device* device_ = nullptr;
    video::IVideo* video_ = nullptr;
    int64_t lastFrameId_ = -1;
    uint32_t pendingFrameFlags_ = 0;
    uint32_t capabilities_ = 0;
    CaFrame frame_;
    CaImageSourceConnectionStatus status_;
};
