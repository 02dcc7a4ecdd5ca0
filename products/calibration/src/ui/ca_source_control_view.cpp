#include "ui/ca_source_control_view.h"

#include "data/ca_source_control.h"
#include "ui/ca_image_source_control_player.h"
#include "ui/style.h"

CaSourceControlView::CaSourceControlView(math::vec2 position, UISize size, CaSourceControl* sourceControl,
                                         const CaSourceControlViewContext& context)
    : ui::UIView(position, size) {
    setBackgroundColor(ui::shadeColor(ui::shadeColor(kCaModeLightGrey, 0), 1));
    controller_ = CaImageSourceControlPlayerPlaybackController::create(context.heap, sourceControl, context);
    if (controller_ != nullptr) {
        const std::shared_ptr<CaImageSourceControlPlayerView>& player = controller_->view();
        player->setPosition({0, 0});
        player->setSize({size.width, kPlayerHeight});
        player->setAutoresizingMask(7);
        addChild(player);
    }
}

CaSourceControlView::~CaSourceControlView() {
    removeAllChildren(false);
    CaImageSourceControlPlayerPlaybackController::destroy(controller_);
}

void CaSourceControlView::setProject(CaProject* project) {
    if (controller_ != nullptr) {
        controller_->setProject(project);
    }
}

void CaSourceControlView::refresh() {
    if (controller_ != nullptr) {
        controller_->refresh();
    }
}

std::shared_ptr<CaSourceControlView> getSourceControlView(CaSourceControl* sourceControl,
                                                          const CaSourceControlViewContext& context) {
    if (sourceControl == nullptr) {
        return nullptr;
    }
    if (!sourceControl->getView()) {
        sourceControl->setView(ui::makeSharedView<CaSourceControlView>(
            "image_0-3#CaSourceControlView", math::vec2{0, 0},
            UISize{300, CaSourceControlView::kPlayerHeight}, sourceControl, context));
        sourceControl->updateView();
    }
    return sourceControl->getView();
}

void CaSourceControl::updateView() {
    if (view_) {
        view_->setProject(project_);
    }
}

void CaSourceControl::refreshView() {
    if (view_) {
        view_->refresh();
    }
}
