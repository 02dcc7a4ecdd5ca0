#pragma once

#include "utils/index_tree.h"

#include <cstdint>
#include <vector>

namespace scn {

// A tree of packed nodes with four links each (0 = none). Node 0 is the root and always exists; nodes 1 to
// top - 1 are in use without holes. Removal moves the last node into the freed number. The links are kept
// by a utils::IndexTree over this tree's own arrays; on top of it, reset clears every node in use and
// removal points the moved node's children at its new number.
class NodeTree {
public:
    explicit NodeTree(std::uint32_t capacity)
        : parent(capacity, 0), firstChild(capacity, 0), nextSibling(capacity, 0), prevSibling(capacity, 0) {
        links_.parent = parent.data();
        links_.firstChild = firstChild.data();
        links_.nextSibling = nextSibling.data();
        links_.prevSibling = prevSibling.data();
        links_.count = 1;
        links_.capacity = capacity;
    }
    // The links point into this tree's arrays.
    NodeTree(const NodeTree&) = delete;
    NodeTree& operator=(const NodeTree&) = delete;

    void reset() {
        for (std::uint32_t i = 0; i < links_.count; ++i) {
            parent[i] = firstChild[i] = nextSibling[i] = prevSibling[i] = 0;
        }
        links_.count = 1;
    }

    std::uint32_t top() const { return links_.count; }
    std::uint32_t capacity() const { return links_.capacity; }

    std::uint32_t insertFirstChild(std::uint32_t parentNode) { return links_.insertFirstChild(parentNode); }
    // A new node right after `node`, under `node`'s parent.
    std::uint32_t insertAfter(std::uint32_t node) { return links_.insertAfter(node); }
    void moveAfter(std::uint32_t node, std::uint32_t sibling) { links_.moveAfter(node, sibling); }
    void moveBefore(std::uint32_t node, std::uint32_t sibling) { links_.moveBefore(node, sibling); }

    // Unlinks the node, moves the last node into its number and returns the moved node's former number
    // (the removed number itself when it was the last).
    std::uint32_t remove(std::uint32_t node) {
        const std::uint32_t last = links_.remove(node);
        if (last != node) {
            for (std::uint32_t child = firstChild[node]; child != 0; child = nextSibling[child]) {
                parent[child] = node;
            }
        }
        return last;
    }

    // Grows the node count by n for nodes whose links the caller writes.
    void append(std::uint32_t n) { links_.count += n; }

    std::vector<std::uint32_t> parent, firstChild, nextSibling, prevSibling;

private:
    utils::IndexTree links_;
};

} // namespace scn
