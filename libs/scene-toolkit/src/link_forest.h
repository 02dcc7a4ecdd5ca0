#pragma once

#include <cstdint>
#include <vector>

namespace scn {

// Checks the parent/child/sibling links of n archived nodes (archive numbers 1 to n; element i - 1 of each
// array; 0 = none or the root) before they are taken in: every number names a node, sibling links agree in
// both directions and share a parent, a first child names its parent and has no previous sibling, and no
// node is its own ancestor. Such links cannot send a walk round in circles.
inline bool linkForestIsSound(const std::uint32_t* parent, const std::uint32_t* firstChild,
                              const std::uint32_t* prevSibling, const std::uint32_t* nextSibling,
                              std::uint32_t n) {
    auto at = [](const std::uint32_t* links, std::uint32_t node) { return links[node - 1]; };
    for (std::uint32_t node = 1; node <= n; ++node) {
        const std::uint32_t p = at(parent, node);
        const std::uint32_t child = at(firstChild, node);
        const std::uint32_t prev = at(prevSibling, node);
        const std::uint32_t next = at(nextSibling, node);
        if (p > n || child > n || prev > n || next > n || p == node || child == node || prev == node ||
            next == node) {
            return false;
        }
        if (prev != 0 && (at(nextSibling, prev) != node || at(parent, prev) != p)) {
            return false;
        }
        if (next != 0 && (at(prevSibling, next) != node || at(parent, next) != p)) {
            return false;
        }
        if (child != 0 && (at(parent, child) != node || at(prevSibling, child) != 0)) {
            return false;
        }
    }
    // Parent chains end at the root: colour each node once.
    std::vector<std::uint8_t> state(n + 1, 0); // 0 unseen, 1 on the current chain, 2 reaches the root
    for (std::uint32_t start = 1; start <= n; ++start) {
        std::uint32_t node = start;
        while (node != 0 && state[node] == 0) {
            state[node] = 1;
            node = at(parent, node);
        }
        if (node != 0 && state[node] == 1) {
            return false;
        }
        for (node = start; node != 0 && state[node] == 1; node = at(parent, node)) {
            state[node] = 2;
        }
    }
    return true;
}

} // namespace scn
