#include "notificationsmanager/notifications_manager.h"

#include "utils/assert.h"

NotificationsManager::Entry* NotificationsManager::find(NotificationId id) {
    for (std::size_t i = 0; i < size_; ++i) {
        if (dispatchTable_[i].id == id) {
            return &dispatchTable_[i];
        }
    }
    return nullptr;
}

const NotificationsManager::Entry* NotificationsManager::find(NotificationId id) const {
    return const_cast<NotificationsManager*>(this)->find(id);
}

void NotificationsManager::addObserver(void* observer, NotificationId id, Callback callback) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Entry* entry = find(id);
    if (entry == nullptr) {
        KV_CHECK_MSG(size_ < MAX_NOTIFICATIONS, "Max number of Notification Identifiers reached!");
        entry = &dispatchTable_[size_++];
        *entry = Entry{};
        entry->id = id;
    }
    for (std::size_t i = 0; i < entry->count; ++i) {
        if (entry->observers[i].observer == observer) {
            entry->observers[i].callback = callback;
            entry->observers[i].flags = 0;
            return;
        }
    }
    if (entry->count < kMaxObservers) {
        entry->observers[entry->count++] = Observer{observer, callback, 0};
    }
}

void NotificationsManager::eraseRemoved(Entry& entry) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entry.count; ++i) {
        if ((entry.observers[i].flags & 1) == 0) {
            entry.observers[kept++] = entry.observers[i];
        }
    }
    entry.count = kept;
}

void NotificationsManager::postNotification(NotificationId id, void* data) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Entry* entry = find(id);
    if (entry == nullptr) {
        return;
    }
    ++entry->dispatching;
    const std::size_t count = entry->count;
    for (std::size_t i = 0; i < count && i < entry->count; ++i) {
        const Observer observer = entry->observers[i];
        if (observer.flags == 0) {
            observer.callback(observer.observer, data);
        }
    }
    // Only the outermost post erases: an inner post of the same identifier keeps the outer one's deferral.
    if (--entry->dispatching == 0 && entry->removalPending) {
        eraseRemoved(*entry);
        entry->removalPending = false;
    }
}

void NotificationsManager::removeObserver(void* observer) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::size_t t = 0; t < size_; ++t) {
        Entry& entry = dispatchTable_[t];
        for (std::size_t i = 0; i < entry.count; ++i) {
            if (entry.observers[i].observer == observer) {
                entry.observers[i].flags |= 1;
            }
        }
        if (entry.dispatching > 0) {
            entry.removalPending = true;
        } else {
            eraseRemoved(entry);
        }
    }
}

std::size_t NotificationsManager::observerCount(NotificationId id) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const Entry* entry = find(id);
    return entry != nullptr ? entry->count : 0;
}
