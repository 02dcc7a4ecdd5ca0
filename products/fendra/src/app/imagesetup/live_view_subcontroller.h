#pragma once
// The interface of the live view's tabs (image, alignment, focus): the live view hands each of them the
// running video, the connected camera, the published settings and the progress of the settings' writes.
//
// Thread: main thread only.

#include "imagesetup/device_settings.h"
#include "ui/any_data.h"
#include "video/video_fwd.h"
#include "vistrel_fwd.h"

#include <cstdint>

class ILiveViewSubController {
public:
    // Handed to the tab that is shown: the live view's video (null while stopped) and its video view.
    struct LiveViewTransitionData : ui::AnyData {
        video::IVideo* video = nullptr;
        app::UIVideoView* videoView = nullptr;
    };

    virtual ~ILiveViewSubController() = default;
    // Null when the video stops.
    virtual void setVideo(video::IVideo* video) = 0;
    virtual void attach(video::Device* device) = 0;
    virtual void detach() = 0;
    virtual void setDisabled(bool disabled) = 0;
    // Null when nothing is published.
    virtual void onSettingsChanged(const DeviceSettings::State* state) = 0;
    virtual void onCommandCompleted(uint32_t code, uint32_t result) = 0;
    virtual void onCommandStarted(uint32_t code) = 0;
    // Whether the tab drives the lens itself (the focus and alignment tabs do).
    virtual bool keepsLensControl() const { return false; }
};
