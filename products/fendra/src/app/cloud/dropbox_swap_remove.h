#pragma once

#include <cstddef>
#include <utility>

// Removal from the Dropbox manager's job and folder lists, whose order does not matter: each entry that goes
// takes the last entry into its place, so nothing behind it moves. Stateless; the caller holds the list's
// lock.
class DropboxSwapRemove {
public:
    DropboxSwapRemove() = delete;

    // Removes every entry for which `erase` holds.
    template<class Container, class Predicate>
    static void matching(Container& items, Predicate erase) {
        std::size_t i = 0;
        while (i < items.size()) {
            if (erase(items[i])) {
                if (i + 1 != items.size()) {
                    items[i] = std::move(items.back());
                }
                items.pop_back();
            } else {
                ++i;
            }
        }
    }
};
