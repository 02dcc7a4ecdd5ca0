#include "imagesetup/live_view_tabs.h"

#include "imagesetup/format_view_controller.h"
#include "imagesetup/live_view_controller.h"
#include "ui/localized_strings.h"

LiveViewTab makeLiveViewTab(LiveViewTabKind kind, const LiveViewTabContext& context) {
    LiveViewTab tab;
    if (kind == LiveViewTabKind::Image) {
        auto image =
            std::make_shared<FormatViewController>(*context.services, *context.settings, context.liveView);
        tab.sub = image.get();
        tab.controller = std::move(image);
        return tab;
    }
    if (kind == LiveViewTabKind::Alignment || kind == LiveViewTabKind::Focus) {
        auto plain = std::make_shared<LiveViewPlaceholderTab>(kind);
        tab.sub = plain.get();
        tab.controller = std::move(plain);
    }
    return tab;
}

LiveViewPlaceholderTab::LiveViewPlaceholderTab(LiveViewTabKind kind) : kind_(kind) {
    // The live view's bar shows the title of the tab in front.
    setTitle(ui::getLocalizedString(ui::getCurrentLanguage(), 739));
}

std::shared_ptr<ui::UIView> LiveViewPlaceholderTab::onLoadView() {
    std::shared_ptr<ui::UIView> root = ui::makeSharedUIView(
        kind_ == LiveViewTabKind::Focus ? "livetb1-1#UIView" : "livetb1-2#UIView", {0, 0}, {380, 400});
    root->setAutoresizingMask(15);
    root->setEnabled(!disabled_);
    return root;
}

void LiveViewPlaceholderTab::setDisabled(bool disabled) {
    disabled_ = disabled;
    if (isViewLoaded()) {
        getView()->setEnabled(!disabled);
    }
}
