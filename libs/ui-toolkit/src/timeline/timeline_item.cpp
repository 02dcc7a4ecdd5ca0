#include "ui/timeline/timeline_item.h"

namespace ui {

uint32_t UITimelineItem::handlePointer(Time64, float, uint32_t flags, bool) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return flags;
}

void UITimelineItem::onAttached(UITimelineModel&) {}

void UITimelineItem::onDetached(UITimelineModel&) {}

void UITimelineItem::releaseResources(UITimelineCanvas&) {}

void UITimelineItem::setStyle(int) {}

bool UITimelineItem::isAnimating() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return false;
}

} // namespace ui
