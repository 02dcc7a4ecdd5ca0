#pragma once
// The UI run loop: the per-frame heartbeat of the user interface. Objects that need work on every frame
// (scroll physics, caret blink, gesture time-outs, countdowns) register a callback or an IUIRunLoopItem
// and are called once per pass, in registration order. The run loop keeps no timers: items measure their
// own time-outs from the milliseconds each pass hands them.
//
// Ownership: the run loop owns only its entry list; it never keeps a registered object alive. An object
// removes itself before it dies (or answers IUIRunLoopItem::kUnregister from its update).
//
// Re-entrancy: callbacks may add and remove entries during a pass. A removed entry is not called again;
// an entry added during a pass is called in the same pass, after the entries that were already there.
//
// Thread: main thread only; no locks. Other threads post to the main task queue and register from there.

#include "sys/thread_checker.h"
#include "ui/run_loop_item.h"
#include "utils/array.h"

#include <cstddef>
#include <cstdint>

namespace ui {

class UIRunLoop {
public:
    // The answer 1 unregisters the entry; any other value keeps it.
    using Callback = int32_t (*)(void* object, uint32_t elapsedMs, uint64_t msSinceStart);

    // More entries than this means objects register without ever leaving: a failed check.
    static constexpr std::size_t ITEM_COUNT_HARD_LIMIT = 4096;
    static constexpr std::size_t kInlineEntries = 256;

    UIRunLoop();
    UIRunLoop(const UIRunLoop&) = delete;
    UIRunLoop& operator=(const UIRunLoop&) = delete;

    // False when the identical (callback, object) pair is already registered or the list cannot grow.
    bool addCallback(Callback callback, void* object);
    bool addItem(IUIRunLoopItem* item);

    // Removes every entry of `object` with this callback; a null callback matches all of the object's
    // entries, its item entry included. False when nothing matched.
    bool removeCallback(Callback callback, void* object);
    bool removeItem(IUIRunLoopItem* item);

    // One pass over the entries (called by the window once per frame).
    void update(uint32_t elapsedMs, uint64_t msSinceStart);

    // Live and not yet erased entries, dead ones included while a pass is running.
    std::size_t entryCount() const { return items_.size(); }
    bool isRegistered(IUIRunLoopItem* item) const;

    // The trampoline under which items are stored.
    static int32_t callItemUpdate(void* object, uint32_t elapsedMs, uint64_t msSinceStart);

private:
    struct Entry {
        Callback callback;
        void* object; // null: dead, erased by the pass that reaches it
    };

    bool contains(Callback callback, const void* object) const;
    bool removeMatching(Callback callback, const void* object, bool anyCallback);

    utils::InlineArray<Entry, kInlineEntries * sizeof(Entry)> items_;
    bool updating_ = false;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
