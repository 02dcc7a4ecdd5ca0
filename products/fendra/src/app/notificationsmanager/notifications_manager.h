#pragma once
#include "sys/thread_checker.h"

#include <cstddef>
#include <cstdint>

using NotificationId = std::int32_t;

// Identifiers in use; each post passes one data pointer.
enum : NotificationId {
    NID_CloudJobStatus = 1,
    NID_CloudProjectRefreshed = 2,
    NID_CloudProjectOpened = 3,
    NID_CloudSyncRequested = 4,
    NID_CloudProjectStateChanged = 5,
    NID_CloudProjectRemoveLocal = 6,
    NID_ProjectSettingsSaved = 7,
    NID_DeviceAuthenticationFailed = 8,
    NID_AddCameraByAddress = 9,
};

// Application-wide publish and subscribe: observers subscribe a plain callback to an identifier and are
// called synchronously, on the posting thread (the main thread), by every post of it. At most 32
// identifiers and 4 observers per identifier (a fifth is not added). A callback may subscribe, unsubscribe
// or post: an observer removed during a dispatch of its identifier is skipped for the rest of it and erased
// when the outermost dispatch of that identifier ends; one added during a dispatch is not called by it.
class NotificationsManager {
public:
    using Callback = void (*)(void* observer, void* data);

    static constexpr std::size_t MAX_NOTIFICATIONS = 32;
    static constexpr std::size_t kMaxObservers = 4;

    NotificationsManager() = default;
    NotificationsManager(const NotificationsManager&) = delete;
    NotificationsManager& operator=(const NotificationsManager&) = delete;

    // Subscribing the same observer again replaces its callback. A 33rd identifier is a programmer error.
    void addObserver(void* observer, NotificationId id, Callback callback);
    void postNotification(NotificationId id, void* data);
    // Unsubscribes the observer from every identifier.
    void removeObserver(void* observer);

    // Observers of an identifier, removed ones included until they are erased.
    std::size_t observerCount(NotificationId id) const;

private:
    struct Observer {
        void* observer;
        Callback callback;
        std::uint32_t flags; // bit 0 = removed
    };
    struct Entry {
        NotificationId id;
        // Nesting depth of posts of this identifier; removals are deferred while it is above 0.
        std::uint32_t dispatching;
        bool removalPending;
        std::size_t count;
        Observer observers[kMaxObservers];
    };

    Entry* find(NotificationId id);
    const Entry* find(NotificationId id) const;
    static void eraseRemoved(Entry& entry);

    Entry dispatchTable_[MAX_NOTIFICATIONS]{};
    std::size_t size_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
