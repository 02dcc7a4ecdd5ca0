#include "ui/timeline/event_list_set.h"

#include <algorithm>

namespace ui {

UIEventListSet::UIEventListSet(const UIEventNodeList* first) {
    if (first != nullptr) {
        addList(first);
    }
}

int UIEventListSet::addList(const UIEventNodeList* list) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (list == nullptr || count_ >= kMaxLists) {
        return -1;
    }
    lists_[count_] = list;
    return count_++;
}

int UIEventListSet::removeList(const UIEventNodeList* list) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (int i = 0; i < count_; ++i) {
        if (lists_[i] == list) {
            for (int j = i; j + 1 < count_; ++j) {
                lists_[j] = lists_[j + 1];
            }
            lists_[--count_] = nullptr;
            if (current_.list == i) {
                current_ = {};
            } else if (current_.list > i) {
                --current_.list;
            }
            return i;
        }
    }
    return -1;
}

const UIEventNodeList* UIEventListSet::list(int index) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return index >= 0 && index < count_ ? lists_[index] : nullptr;
}

uint64_t UIEventListSet::totalEvents() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    uint64_t total = 0;
    for (int i = 0; i < count_; ++i) {
        total += lists_[i]->leafCount();
    }
    return total;
}

Time64 UIEventListSet::latestStart() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    Time64 latest = 0;
    for (int i = 0; i < count_; ++i) {
        if (lists_[i]->tail() != nullptr) {
            latest = std::max(latest, lists_[i]->tail()->start);
        }
    }
    return latest;
}

bool UIEventListSet::timeBounds(Time64& start, Time64& end) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    bool any = false;
    for (int i = 0; i < count_; ++i) {
        const UIEventNode* root = lists_[i]->root();
        if (root == nullptr) {
            continue;
        }
        start = any ? std::min(start, root->start) : root->start;
        end = any ? std::max(end, root->endTime()) : root->endTime();
        any = true;
    }
    return any;
}

bool UIEventListSet::before(const Event& a, const Event& b) {
    if (a.leaf->start != b.leaf->start) {
        return a.leaf->start < b.leaf->start;
    }
    return a.list < b.list;
}

UIEventListSet::Event UIEventListSet::seek(Time64 t) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Event best;
    for (int i = 0; i < count_; ++i) {
        const Event candidate{lists_[i]->lowerBound(t), i};
        if (candidate && (!best || before(candidate, best))) {
            best = candidate;
        }
    }
    if (!best) {
        // Every event starts before t: the latest-starting one, the first list on equal starts; within a
        // list the first of several events sharing that start.
        for (int i = 0; i < count_; ++i) {
            const UIEventNode* tail = lists_[i]->tail();
            if (tail != nullptr && (!best || tail->start > best.leaf->start)) {
                best = {lists_[i]->firstLeafAfter(tail->start), i};
            }
        }
    }
    current_ = best;
    return best;
}

UIEventListSet::Event UIEventListSet::nextEvent() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!current_) {
        return {};
    }
    const Time64 start = current_.leaf->start;
    Event best{current_.leaf->next(), current_.list};
    for (int i = 0; i < count_; ++i) {
        if (i == current_.list) {
            continue;
        }
        // Lists before the current one continue after its start, lists after it at its start.
        const Event candidate{i < current_.list ? lists_[i]->upperBound(start) : lists_[i]->lowerBound(start),
                              i};
        if (candidate && (!best || before(candidate, best))) {
            best = candidate;
        }
    }
    if (best) {
        current_ = best;
    }
    return best;
}

UIEventListSet::Event UIEventListSet::previousEvent() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!current_) {
        return {};
    }
    const Time64 start = current_.leaf->start;
    Event best{current_.leaf->previous(), current_.list};
    for (int i = 0; i < count_; ++i) {
        if (i == current_.list) {
            continue;
        }
        // The last event of list i that comes before the cursor's event.
        const UIEventNode* after =
            i < current_.list ? lists_[i]->upperBound(start) : lists_[i]->lowerBound(start);
        const Event candidate{after != nullptr ? after->previous() : lists_[i]->tail(), i};
        if (candidate && (!best || before(best, candidate))) {
            best = candidate;
        }
    }
    if (best) {
        current_ = best;
    }
    return best;
}

} // namespace ui
