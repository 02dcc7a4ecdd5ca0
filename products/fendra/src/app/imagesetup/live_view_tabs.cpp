#include "imagesetup/live_view_tabs.h"

#include "imagesetup/focus_view_controller.h"
#include "imagesetup/format_view_controller.h"
#include "imagesetup/live_view_controller.h"
#include "imagesetup/view_view_controller.h"

LiveViewTab makeLiveViewTab(LiveViewTabKind kind, const LiveViewTabContext& context) {
    LiveViewTab tab;
    if (kind == LiveViewTabKind::Image) {
        auto image =
            std::make_shared<FormatViewController>(*context.services, *context.settings, context.liveView);
        tab.sub = image.get();
        tab.controller = std::move(image);
        return tab;
    }
    // The focus and alignment tabs pace their camera control on the live view's run loop.
    const ImageSetupTabServices services{context.services->mainQueue, context.services->runLoop};
    if (kind == LiveViewTabKind::Focus) {
        auto focus = std::make_shared<FocusViewController>(services);
        tab.sub = focus.get();
        tab.controller = std::move(focus);
    } else if (kind == LiveViewTabKind::Alignment) {
        auto alignment = std::make_shared<ViewViewController>(services, context.settings);
        tab.sub = alignment.get();
        tab.controller = std::move(alignment);
    }
    return tab;
}
