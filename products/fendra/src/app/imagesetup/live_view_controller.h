#pragma once
// The picture set-up screen of one camera: the camera's live picture in a video view under a status overlay,
// and the tabs that change the picture's settings. It connects the camera through the device manager, reads
// its settings when it is ready, runs the video, and hands camera, video, settings and the progress of
// writes to its tabs.
//
// The owner creates the controller, pushes it, and calls setFormatRestrictions, connectDevice and startVideo
// in this order; the camera is left when the screen disappears. Above the picture sit a line chooser and a
// video format chooser, beside or below it a strip of three tabs (image, alignment, focus) that replace one
// another in the controller's own navigation stack. Leaving, or choosing another line, hands a snapshot of
// the picture to the owner. While the window is minimised the video stops and remembers where it was.
//
// Thread: main thread only (device events and video statuses arrive there).

#include "fendra_fwd.h"
#include "imagesetup/device_settings.h"
#include "imagesetup/live_view_layout.h"
#include "imagesetup/live_view_status.h"
#include "imagesetup/live_view_streams.h"
#include "imagesetup/live_view_subcontroller.h"
#include "imagesetup/live_view_tabs.h"
#include "projects/snapshot_image.h"
#include "sys/app_state.h"
#include "sys/sys_fwd.h"
#include "ui/navigation_controller.h"
#include "ui/run_loop_item.h"
#include "ui/toggle_button.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"
#include "video/device_manager.h"
#include "video/network_access.h"
#include "video/video_fwd.h"
#include "video/video_view.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace video {
struct VideoManager;
} // namespace video

struct LiveViewServices {
    sys::TaskQueueManaged* mainQueue = nullptr;
    video::DeviceManager* deviceManager = nullptr;
    video::VideoManager* videoManager = nullptr;
    app::VideoViewServices videoViewServices;
    // The user's live stream preference: 1 JPEG, anything else video.
    int32_t liveStreamKind = 0;
    // Optional: the switched-off hints of the image tab, the window's minimise and restore states, and the
    // run loop that drives the picture once per frame.
    model::IUserSettings* userSettings = nullptr;
    sys::AppState* appState = nullptr;
    ui::UIRunLoop* runLoop = nullptr;
};

struct LiveViewConnectOptions {
    int32_t line = 1;
    int32_t streamNumber = 0;
    // 1: the camera is reached by the address's host text (its remote host), else by its IPv4 address.
    int32_t kind = 0;
    int32_t restrictions = 0;
};

// A picture of the live video, handed to the owner when the user leaves or changes the line.
struct LiveViewSnapshot {
    project::SnapshotImage image;
    int32_t line = 1;
    // Local wall-clock time of the picture, 90 kHz ticks since 2000-01-01 (the project's snapshot times).
    uint64_t time = 0;
};

class LiveViewController : public ui::UINavigationController,
                           public ui::IUIRunLoopItem,
                           public app::UIVideoViewVideoDelegate {
public:
    static constexpr UISize kVideoSize{800, 574};

    explicit LiveViewController(const LiveViewServices& services);
    ~LiveViewController() override;

    // A further listener that follows the camera, the video and the settings like a tab (not owned; it
    // outlives the controller's use of it).
    void addSubController(ILiveViewSubController* tab);
    // Bit 0 hides the image tab's variant row, bit 1 its sensor mode row; 0 clears both.
    void setFormatRestrictions(int32_t flags);

    // Leaves any camera first; false when the address has no host (no IPv4 address, or for kind 1 no valid
    // host text) or the line is 0.
    bool connectDevice(const video::NetworkAccess& access, const LiveViewConnectOptions& options);
    void disconnectDevice();
    // Remembers the stream number; the video runs once a camera is connected and the screen has appeared.
    void startVideo(int32_t streamNumber);
    void stopVideo();
    // The user chose a stream kind in the format chooser.
    void chooseStreamKind(LiveViewStreamChoice::Kind kind);

    // The user chose another line: a snapshot of the current one goes to the owner, then the camera is
    // connected on that line and the video started again.
    void chooseLine(int32_t line);
    // Shows tab 1 (image), 2 (alignment) or 3 (focus); 0 takes every tab away.
    void switchTab(int32_t tab);
    int32_t currentTab() const { return currentTab_; }
    // The back button: a snapshot goes to the owner, then the screen leaves.
    void leave();
    // False without a video view, a video or a picture.
    bool takeSnapshot(LiveViewSnapshot& out);
    // The window's life cycle: the video stops once it is minimised and starts again as it is being restored.
    void onAppState(sys::AppLifecycleState state);

    // ---- IUIRunLoopItem
    int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t msSinceStart) override;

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
    int32_t line() const { return options_.line; }
    LiveViewControllerStatusOverlay* overlayView() const { return overlayView_.get(); }
    ui::UIDropDownList* lineChooser() const { return lineChooser_.get(); }
    ui::UIDropDownList* formatChooser() const { return formatChooser_.get(); }
    ui::UIView* videoContainer() const { return videoContainer_.get(); }
    ui::UIView* tabStrip() const { return tabStrip_.get(); }
    const ui::UIToggleButtonGroup& tabButtons() const { return tabButtons_; }
    // The controller of tab 1 to 3 (null for another number).
    ui::UIViewController* tabController(int32_t tab) const;
    const LiveViewLayout& layout() const { return layout_; }

    // A variant was written (the camera restarts); the argument tells whether it restarts with factory
    // settings.
    utils::FixedFunction<void(bool factoryDefaults)> variantChanged;
    // A snapshot taken when the user leaves or changes the line.
    utils::FixedFunction<void(const LiveViewSnapshot& snapshot)> snapshotTaken;

    // ---- UIViewController
    std::shared_ptr<ui::UIView> onLoadView() override;
    void onUnloadView() override;
    void viewWillAppear(ui::UIViewController* other, ui::AnyData* transitionData) override;
    void viewDidAppear() override;
    void onViewLayout(UISize size, UISize previousSize) override;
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
    void rereadAfterRefusal(uint32_t code);
    void updateOverlay();
    void fillLineChooser();
    void fillFormatChooser();
    void setTabButtonsEnabled(bool enabled);
    void buildChoosers();
    void buildTabStrip();
    void applyLayout(UISize size);
    void handSnapshotToOwner();
    static void onAppStateEvent(sys::AppState* appState, void* context, void* argument);

    LiveViewServices services_;
    std::unique_ptr<DeviceSettings> settings_;
    // Focus, alignment, image; then the listeners added with addSubController.
    LiveViewTab tabControllers_[3];
    std::vector<ILiveViewSubController*> tabs_;
    int32_t currentTab_ = 0;
    int32_t restrictions_ = 0;
    video::IVideoConnectionState* connectionState_ = nullptr;
    bool savedConnection_ = false;
    bool registered_ = false;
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
    std::shared_ptr<LiveViewControllerStatusOverlay> overlayView_;
    std::shared_ptr<ui::UIView> videoContainer_;
    std::shared_ptr<ui::UIDropDownList> lineChooser_;
    std::shared_ptr<ui::UIDropDownList> formatChooser_;
    std::shared_ptr<ui::UIView> tabStrip_;
    std::shared_ptr<ui::UIView> band_;
    ui::UIToggleButtonGroup tabButtons_;
    LiveViewLayout layout_;
};
