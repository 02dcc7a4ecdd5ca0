#pragma once
// The live view's tabs, made by kind: the image, alignment and focus tabs. `makeLiveViewTab` is the one place
// that chooses the controller of a kind.
//
// Thread: main thread only.

#include "fendra_fwd.h"
#include "imagesetup/live_view_subcontroller.h"
#include "ui/view_controller.h"

#include <cstdint>
#include <memory>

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
