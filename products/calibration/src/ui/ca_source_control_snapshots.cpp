#include "ui/ca_source_control_snapshots.h"

#include "data/ca_source_control.h"
#include "project/ca_project.h"
#include "ui/button.h"
#include "ui/ca_thumbnail_strip_view.h"
#include "ui/drag_and_drop.h"
#include "ui/image.h"
#include "ui/scroll_view.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The snapshot's RGBA thumbnail as an image; empty when it has none.
ui::UIImage caSnapshotsThumbnail(const CaSnapshot& snapshot) {
    ui::UIImage image;
    const size_t pixels = static_cast<size_t>(snapshot.thumbnail_width) * snapshot.thumbnail_height;
    if (pixels == 0 || snapshot.thumbnail.size() < pixels * 4) {
        return image;
    }
    std::vector<uint32_t> words(pixels);
    std::memcpy(words.data(), snapshot.thumbnail.data(), pixels * 4);
    image.createFromPixels(snapshot.thumbnail_width, snapshot.thumbnail_height, snapshot.thumbnail_width * 4,
                           words.data(), 96, 96);
    return image;
}

} // namespace

CaSourceControlSnapshots::CaSourceControlSnapshots(math::vec2 position, UISize size,
                                                   CaSourceControl* sourceControl,
                                                   ui::UIGestureEnvironment environment)
    : ui::UIView(position, size), sourceControl_(sourceControl), environment_(std::move(environment)) {
    scroll_ = ui::makeSharedView<ui::UIScrollView>("image_2-2#UIScrollView", math::vec2{4, 0},
                                                   UISize{size.width - 4, size.height});
    scroll_->setAutoresizingMask(ui::kResizeStretch);
    scroll_->setHorizontalScrollEnabled(true);
    scroll_->setVerticalScrollEnabled(false);
    addChild(scroll_);

    strip_ = makeThumbnailStripView({0, 0}, {0, size.height},
                                    static_cast<int32_t>(CaSourceControl::getSnapshotCapacity()));
    strip_->setAutoresizingMask(ui::kResizeKeepTopLeft);
    strip_->setInsets(0, 5, 0, 0);
    strip_->setAddAction([this] {
        if (sourceControl_ != nullptr) {
            sourceControl_->addSnapshot();
        }
    });
    scroll_->addChild(strip_);
    fitContent();
    setDropHandler([this](void* dropData) { return importDropped(dropData); });
}

CaSourceControlSnapshots::~CaSourceControlSnapshots() = default;

void CaSourceControlSnapshots::fitContent() {
    const UIRect content = strip_->getContentBounds();
    strip_->setSize({content.right - content.left, getSize().height});
    scroll_->fitContentSizeToContent();
}

// Image files only; each dropped path is imported in the order given.
bool CaSourceControlSnapshots::importDropped(void* dropData) {
    auto* drag = static_cast<ui::UIDragAndDropData*>(dropData);
    auto* files = drag != nullptr ? dynamic_cast<ui::UIDragAndDropDataURI*>(drag->payload.get()) : nullptr;
    if (files == nullptr || sourceControl_ == nullptr) {
        return false;
    }
    for (const std::string& path : files->paths) {
        sourceControl_->importImage(path.c_str());
    }
    return true;
}

void CaSourceControlSnapshots::reload() {
    strip_->removeAllArrangedViews();
    if (sourceControl_ != nullptr) {
        const std::vector<CaSnapshot>& snapshots = sourceControl_->getSnapshots();
        for (size_t i = 0; i < snapshots.size(); ++i) {
            const ui::UIImage image = caSnapshotsThumbnail(snapshots[i]);
            if (image.isValid()) {
                strip_->arrange(
                    makeThumbnailView(sourceControl_, image, static_cast<int32_t>(i), environment_));
            }
        }
    }
    strip_->fillPlaceholders();
    strip_->setSelectedIndex(sourceControl_ != nullptr ? sourceControl_->getSelectedSnapshot() : -1);
    fitContent();
}

void CaSourceControlSnapshots::updateSelection() {
    if (sourceControl_ == nullptr) {
        return;
    }
    strip_->setSelectedIndex(sourceControl_->getSelectedSnapshot());
    CaProject* project = sourceControl_->getProject();
    strip_->setAddEnabled(project != nullptr && isProjectOnline(project) == 1);
}

void CaSourceControlSnapshots::setAvailability(uint32_t flags) {
    setEnabled((flags & kAvailable) != 0);
}
