#include "devicemanagement/configuration/parameter_view_map.h"

#include <algorithm>

std::shared_ptr<ui::UIView>& ParameterViewMap::slotFor(std::int32_t id) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const auto it = std::find(ids_.begin(), ids_.end(), id);
    if (it != ids_.end()) {
        return views_[static_cast<std::size_t>(it - ids_.begin())];
    }
    ids_.push_back(id);
    views_.emplace_back();
    return views_.back();
}

void ParameterViewMap::setView(std::int32_t id, std::shared_ptr<ui::UIView> view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    slotFor(id) = std::move(view);
}

ui::UIView* ParameterViewMap::find(std::int32_t id) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const auto it = std::find(ids_.begin(), ids_.end(), id);
    return it != ids_.end() ? views_[static_cast<std::size_t>(it - ids_.begin())].get() : nullptr;
}
