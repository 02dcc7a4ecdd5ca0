#pragma once

#include "utils/assert.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace utils {

// A listener list of up to N entries {user data, callback} that never allocates. A listener may remove
// itself or others while being called: removal during a dispatch only marks the entry, and endDispatch
// erases the marked entries. The user data identifies a listener; Callback is a function pointer whose
// first parameter is the user data. No locking: lists reached from several threads are guarded by their
// owner.
template<class Callback, std::size_t N = 16>
class CallbackList {
public:
    struct Entry {
        void* userData;
        Callback callback;
        std::uint64_t removed; // bit 0 set = removed
    };

    CallbackList() = default;
    CallbackList(const CallbackList&) = delete;
    CallbackList& operator=(const CallbackList&) = delete;

    // Registers `callback` for `userData`, replacing (and reviving) an entry with the same user data.
    // False when the list is full.
    bool add(Callback callback, void* userData) {
        for (std::size_t i = 0; i < count_; ++i) {
            if (entries_[i].userData == userData) {
                entries_[i].callback = callback;
                entries_[i].removed = 0;
                return true;
            }
        }
        if (count_ == N) {
            return false;
        }
        entries_[count_++] = {userData, callback, 0};
        return true;
    }

    // Removes the entries of `userData` whose callback is `callback` (any callback when null).
    void remove(Callback callback, void* userData) {
        if (dispatchDepth_ > 0) {
            for (std::size_t i = 0; i < count_; ++i) {
                if (matches(entries_[i], callback, userData)) {
                    entries_[i].removed |= 1;
                }
            }
            removalPending_ = true;
            return;
        }
        eraseIf([&](const Entry& entry) { return matches(entry, callback, userData); });
    }

    // The owner's dispatch loop runs between beginDispatch and endDispatch, visiting the entries that
    // existed when it began and skipping those marked removed. dispatch() does all three.
    void beginDispatch() { ++dispatchDepth_; }

    void endDispatch() {
        KV_CHECK(dispatchDepth_ > 0);
        // A nested dispatch leaves the entries in place until the outermost loop has finished with them.
        if (--dispatchDepth_ > 0 || !removalPending_) {
            return;
        }
        eraseIf([](const Entry& entry) { return (entry.removed & 1) != 0; });
        removalPending_ = false;
    }

    template<class... Args>
    void dispatch(Args&&... args) {
        beginDispatch();
        const std::size_t count = count_;
        for (std::size_t i = 0; i < count; ++i) {
            if ((entries_[i].removed & 1) == 0) {
                entries_[i].callback(entries_[i].userData, args...);
            }
        }
        endDispatch();
    }

    bool dispatching() const { return dispatchDepth_ > 0; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Entry& entry(std::size_t index) const {
        KV_CHECK(index < count_);
        return entries_[index];
    }

private:
    static bool matches(const Entry& entry, Callback callback, void* userData) {
        return entry.userData == userData && (callback == nullptr || entry.callback == callback);
    }

    template<class Predicate>
    void eraseIf(Predicate erase) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            if (!erase(entries_[i])) {
                entries_[kept++] = entries_[i];
            }
        }
        count_ = kept;
    }

    std::uint32_t dispatchDepth_ = 0;
    bool removalPending_ = false;
    std::size_t count_ = 0;
    Entry entries_[N];
};

} // namespace utils
