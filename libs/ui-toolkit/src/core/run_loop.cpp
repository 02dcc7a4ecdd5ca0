#include "ui/run_loop.h"

#include "utils/assert.h"
#include "utils/profiler.h"

namespace ui {

UIRunLoop::UIRunLoop() : items_(utils::defaultHeap(), 8) {}

bool UIRunLoop::contains(Callback callback, const void* object) const {
    for (const Entry& entry : items_) {
        if (entry.callback == callback && entry.object == object) {
            return true;
        }
    }
    return false;
}

bool UIRunLoop::isRegistered(IUIRunLoopItem* item) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return item != nullptr && contains(&UIRunLoop::callItemUpdate, item);
}

bool UIRunLoop::addCallback(Callback callback, void* object) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_CHECK(callback != nullptr && object != nullptr);
    if (contains(callback, object)) {
        return false;
    }
    KV_CHECK_MSG(items_.size() < ITEM_COUNT_HARD_LIMIT, "Too many runloop items -> misbehavior");
    return items_.pushBack(Entry{callback, object}) != nullptr;
}

bool UIRunLoop::addItem(IUIRunLoopItem* item) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return addCallback(&UIRunLoop::callItemUpdate, item);
}

bool UIRunLoop::removeMatching(Callback callback, const void* object, bool anyCallback) {
    if (object == nullptr) {
        return false;
    }
    bool matched = false;
    std::size_t index = 0;
    while (index < items_.size()) {
        Entry& entry = items_[index];
        if (entry.object != object || (!anyCallback && entry.callback != callback)) {
            ++index;
            continue;
        }
        matched = true;
        if (updating_) {
            // The running pass walks by position: leave the slot in place and let a pass erase it.
            entry = Entry{nullptr, nullptr};
            ++index;
        } else {
            items_.erase(index);
        }
    }
    return matched;
}

bool UIRunLoop::removeCallback(Callback callback, void* object) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return removeMatching(callback, object, callback == nullptr);
}

bool UIRunLoop::removeItem(IUIRunLoopItem* item) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return removeMatching(&UIRunLoop::callItemUpdate, item, false);
}

int32_t UIRunLoop::callItemUpdate(void* object, uint32_t elapsedMs, uint64_t msSinceStart) {
    return static_cast<IUIRunLoopItem*>(object)->onRunLoopUpdate(elapsedMs, msSinceStart);
}

void UIRunLoop::update(uint32_t elapsedMs, uint64_t msSinceStart) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("Runloop update");
    updating_ = true;
    std::size_t index = 0;
    // The size is read again after every call: entries appended by a callback run in this pass.
    while (index < items_.size()) {
        // Read through data(): a callback may have moved the storage, and the loop condition bounds index.
        const Entry entry = items_.data()[index];
        if (entry.object == nullptr) {
            items_.erase(index);
            continue;
        }
        if (entry.callback(entry.object, elapsedMs, msSinceStart) == IUIRunLoopItem::kUnregister) {
            items_.erase(index);
            continue;
        }
        ++index;
    }
    updating_ = false;
}

} // namespace ui
