#include "ui/ca_source_control_view.h"

#include "data/ca_source_control.h"
#include "ui/ca_image_source_control_player.h"
#include "ui/ca_source_control_snapshots.h"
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
        player->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
        addChild(player);
    }
    ui::UIGestureEnvironment gestures;
    gestures.runLoop = context.runLoop;
    snapshots_ = ui::makeSharedView<CaSourceControlSnapshots>(
        "image_0-1#CaSourceControlSnapshots", math::vec2{10, kPlayerHeight},
        UISize{size.width - 20, size.height - kPlayerHeight - 5}, sourceControl, std::move(gestures));
    snapshots_->setAutoresizingMask(ui::kResizeStretch);
    addChild(snapshots_);
    snapshots_->reload();
}

CaSourceControlView::~CaSourceControlView() {
    removeAllChildren(false);
    CaImageSourceControlPlayerPlaybackController::destroy(controller_);
}

void CaSourceControlView::setProject(CaProject* project) {
    if (controller_ != nullptr) {
        controller_->setProject(project);
    }
    snapshots_->setAvailability(project != nullptr ? CaSourceControlSnapshots::kAvailable : 0);
}

void CaSourceControlView::refresh() {
    if (controller_ != nullptr) {
        controller_->refresh();
    }
    snapshots_->updateSelection();
}

void CaSourceControlView::reloadSnapshots() {
    snapshots_->reload();
}

std::shared_ptr<CaSourceControlView> getSourceControlView(CaSourceControl* sourceControl,
                                                          const CaSourceControlViewContext& context) {
    if (sourceControl == nullptr) {
        return nullptr;
    }
    if (!sourceControl->getView()) {
        sourceControl->setView(ui::makeSharedView<CaSourceControlView>(
            "image_0-3#CaSourceControlView", math::vec2{0, 0},
            UISize{CaSourceControlView::kWidth, CaSourceControlView::kHeight}, sourceControl, context));
        sourceControl->updateView();
    }
    return sourceControl->getView();
}

void CaSourceControl::updateView() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (view_) {
        view_->setProject(project_);
    }
}

void CaSourceControl::reloadSnapshotStrip() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (view_) {
        view_->reloadSnapshots();
    }
}

void CaSourceControl::refreshView() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (view_) {
        view_->refresh();
    }
}
