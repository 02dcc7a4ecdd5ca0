#pragma once
// The live view's tabs, made by kind: the image tab, and for the alignment and focus tabs a plain tab that
// follows the camera and the video but shows nothing yet. `makeLiveViewTab` is the one place that chooses
// the controller of a kind.
//
// Thread: main thread only.

#include "imagesetup/live_view_subcontroller.h"
#include "ui/view_controller.h"

#include <cstdint>
#include <memory>

class DeviceSettings;
class LiveViewController;
struct LiveViewServices;

enum class LiveViewTabKind : int32_t { None = 0, Image = 1, Alignment = 2, Focus = 3 };

struct LiveViewTab {
    std::shared_ptr<ui::UIViewController> controller;
    ILiveViewSubController* sub = nullptr;
};

struct LiveViewTabContext {
    const LiveViewServices* services = nullptr;
    DeviceSettings* settings = nullptr;
    LiveViewController* liveView = nullptr;
};

LiveViewTab makeLiveViewTab(LiveViewTabKind kind, const LiveViewTabContext& context);

// A tab without content of its own: it keeps what the live view hands it and disables its view.
class LiveViewPlaceholderTab final : public ui::UIViewController, public ILiveViewSubController {
public:
    explicit LiveViewPlaceholderTab(LiveViewTabKind kind);

    std::shared_ptr<ui::UIView> onLoadView() override;

    void setVideo(video::IVideo* video) override { video_ = video; }
    void attach(video::Device* device) override { device_ = device; }
    void detach() override { device_ = nullptr; }
    void setDisabled(bool disabled) override;
    void onSettingsChanged(const DeviceSettings::State*) override {}
    void onCommandCompleted(uint32_t, uint32_t) override {}
    void onCommandStarted(uint32_t) override {}
    bool keepsLensControl() const override { return true; }

    LiveViewTabKind kind() const { return kind_; }
    video::Device* device() const { return device_; }
    video::IVideo* video() const { return video_; }
    bool isDisabled() const { return disabled_; }

private:
    LiveViewTabKind kind_;
    video::Device* device_ = nullptr;
    video::IVideo* video_ = nullptr;
    bool disabled_ = true;
};
