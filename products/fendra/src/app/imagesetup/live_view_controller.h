#pragma once
// The picture set-up screen of one camera: the camera's live picture in a video view under a status overlay,
// and the tabs that change the picture's settings. It connects the camera through the device manager, reads
// its settings when it is ready, runs the video, and hands camera, video, settings and the progress of
// writes to its tabs.
//
// The owner creates the controller, shows it, and calls connectDevice and startVideo in this order; the
// camera is left when the screen disappears.
//
// Thread: main thread only (device events and video statuses arrive there).

#include "imagesetup/device_settings.h"
#include "imagesetup/live_view_status.h"
#include "imagesetup/live_view_streams.h"
#include "imagesetup/live_view_subcontroller.h"
#include "ui/navigation_controller.h"
#include "utils/fixed_function.h"
#include "video/device_manager.h"
#include "video/network_access.h"
#include "video/video_view.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace video {
struct VideoManager;
}

struct LiveViewServices {
    sys::TaskQueueManaged* mainQueue = nullptr;
    video::DeviceManager* deviceManager = nullptr;
    video::VideoManager* videoManager = nullptr;
    app::VideoViewServices videoViewServices;
    // The user's live stream preference: 1 JPEG, anything else video.
    int32_t liveStreamKind = 0;
};

struct LiveViewConnectOptions {
    int32_t line = 1;
    int32_t streamNumber = 0;
    int32_t restrictions = 0;
};

class LiveViewController : public ui::UINavigationController, public app::UIVideoViewVideoDelegate {
public:
    static constexpr UISize kVideoSize{800, 574};

    explicit LiveViewController(const LiveViewServices& services);
    ~LiveViewController() override;

    // A tab that follows the camera, the video and the settings (not owned; it outlives the controller's
    // use of it).
    void addSubController(ILiveViewSubController* tab);

    // Leaves any camera first; false when the address has no host or the line is 0.
    bool connectDevice(const video::NetworkAccess& access, const LiveViewConnectOptions& options);
    void disconnectDevice();
    // Remembers the stream number; the video runs once a camera is connected and the screen has appeared.
    void startVideo(int32_t streamNumber);
    void stopVideo();
    // The user chose a stream kind in the format chooser.
    void chooseStreamKind(LiveViewStreamChoice::Kind kind);

    // Called once per frame by the owner's run loop.
    int onRunLoopUpdate(int32_t elapsedMilliseconds);

    video::Device* device() const { return device_; }
    video::IVideo* video() const { return video_; }
    app::UIVideoView* videoView() const { return videoView_.get(); }
    DeviceSettings& settings() { return *settings_; }
    const LiveViewOverlayState& overlay() const { return overlay_; }
    const LiveViewStreamChoice& streams() const { return streams_; }
    // The stream kinds the camera offers, as the format chooser lists them.
    const std::vector<LiveViewStreamChoice::Kind>& offeredStreams() const { return offered_; }
    // The lines the camera has (the line chooser's items); the chooser is enabled only above one.
    uint32_t lineCount() const { return lineCount_; }
    bool hasAppeared() const { return appeared_; }

    // A variant was written (the camera restarts); the argument tells whether it restarts with factory
    // settings.
    utils::FixedFunction<void(bool factoryDefaults)> variantChanged;

    // ---- UIViewController
    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewDidAppear() override;
    void viewWillDisappear(ui::UIViewController* other) override;
    void viewDidDisappear() override;

    // ---- UIVideoViewVideoDelegate
    void onVideoFrame(app::UIVideoView& view, const video::VideoFrame& frame, uint32_t& handled) override;
    void onVideoEvent(app::UIVideoView& view, const video::VideoStatusEvent& status) override;

private:
    static void onDeviceEvents(void* user, const video::DeviceEvent* events, int32_t count);
    void onDeviceEvent(const video::DeviceEvent& event);
    void deviceReady();
    void detachTabs();
    void switchStream(LiveViewStreamChoice::Kind kind);
    void onVariantWritten(bool factoryDefaults);

    LiveViewServices services_;
    std::unique_ptr<DeviceSettings> settings_;
    std::vector<ILiveViewSubController*> tabs_;
    video::NetworkAccess access_;
    LiveViewConnectOptions options_;
    int32_t streamNumber_ = -1;
    video::Device* device_ = nullptr;
    video::IVideo* video_ = nullptr;
    bool listening_ = false;
    bool appeared_ = false;
    uint32_t lineCount_ = 0;
    LiveViewOverlayState overlay_;
    LiveViewStreamChoice streams_;
    std::vector<LiveViewStreamChoice::Kind> offered_;
    std::shared_ptr<app::UIVideoView> videoView_;
};
