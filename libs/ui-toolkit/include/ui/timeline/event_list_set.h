#pragma once

// Up to 16 event lists seen as one merged sequence of events, ordered by start, then by list index, then by
// position within a list, with a cursor that seeks to a time and steps backwards and forwards through the
// merged sequence. The timeline's event cards walk it outwards from the event nearest the middle of the
// visible range.
//
// Thread: main thread only.

#include "sys/thread_checker.h"
#include "ui/timeline/event_node_list.h"

#include <array>
#include <cstdint>
#include <optional>

namespace ui {

class UIEventListSet {
public:
    static constexpr int kMaxLists = 16;

    struct Event {
        const UIEventNode* leaf = nullptr;
        int list = -1;
        explicit operator bool() const { return leaf != nullptr; }
    };

    UIEventListSet() = default;
    explicit UIEventListSet(const UIEventNodeList* first);

    // The list's index, or -1 when 16 lists are there (the list is then not added).
    int addList(const UIEventNodeList* list);
    // The former index, or -1 when the list is not in the set; later lists move down.
    int removeList(const UIEventNodeList* list);
    int listCount() const { return count_; }
    bool hasLists() const { return count_ > 0; }
    const UIEventNodeList* list(int index) const;
    uint64_t totalEvents() const;
    // The largest start among the lists' tails (0 without events).
    Time64 latestStart() const;
    // The smallest start and the largest end of the lists; false when no list has events.
    bool timeBounds(Time64& start, Time64& end) const;

    // The event starting at or after t nearest to t (the first list on equal starts); when every event
    // starts before t, the latest-starting one. It becomes the cursor's event.
    Event seek(Time64 t);
    // The cursor's event (the one of the last seek or step).
    Event current() const { return current_; }
    Event nextEvent();
    Event previousEvent();
    // Forgets the cursor's event.
    void resetCursor() { current_ = {}; }

private:
    static bool before(const Event& a, const Event& b);

    std::array<const UIEventNodeList*, kMaxLists> lists_{};
    int count_ = 0;
    Event current_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
