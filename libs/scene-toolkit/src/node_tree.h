#pragma once

#include <cstdint>
#include <vector>

namespace scn {

// A tree of packed nodes with four links each (0 = none). Node 0 is the root and always exists; nodes 1 to
// top - 1 are in use without holes. Removal moves the last node into the freed number.
class NodeTree {
public:
    explicit NodeTree(std::uint32_t capacity)
        : parent(capacity, 0), firstChild(capacity, 0), nextSibling(capacity, 0), prevSibling(capacity, 0),
          capacity_(capacity) {}

    void reset() {
        for (std::uint32_t i = 0; i < top_; ++i) {
            parent[i] = firstChild[i] = nextSibling[i] = prevSibling[i] = 0;
        }
        top_ = 1;
    }

    std::uint32_t top() const { return top_; }
    std::uint32_t capacity() const { return capacity_; }

    std::uint32_t insertFirstChild(std::uint32_t parentNode) {
        const std::uint32_t node = take();
        if (node != 0) {
            linkBefore(node, parentNode, firstChild[parentNode]);
        }
        return node;
    }

    // A new node right after `node`, under `node`'s parent.
    std::uint32_t insertAfter(std::uint32_t node) {
        const std::uint32_t created = take();
        if (created != 0) {
            linkAfter(created, node);
        }
        return created;
    }

    void unlink(std::uint32_t node) {
        const std::uint32_t prev = prevSibling[node];
        const std::uint32_t next = nextSibling[node];
        if (prev != 0) {
            nextSibling[prev] = next;
        } else if (firstChild[parent[node]] == node) {
            firstChild[parent[node]] = next;
        }
        if (next != 0) {
            prevSibling[next] = prev;
        }
        prevSibling[node] = nextSibling[node] = 0;
    }

    void moveAfter(std::uint32_t node, std::uint32_t sibling) {
        unlink(node);
        linkAfter(node, sibling);
    }

    void moveBefore(std::uint32_t node, std::uint32_t sibling) {
        unlink(node);
        linkBefore(node, parent[sibling], sibling);
    }

    // Unlinks the node, moves the last node into its number and returns the moved node's former number
    // (the removed number itself when it was the last).
    std::uint32_t remove(std::uint32_t node) {
        unlink(node);
        const std::uint32_t last = top_ - 1;
        if (node != last) {
            parent[node] = parent[last];
            firstChild[node] = firstChild[last];
            nextSibling[node] = nextSibling[last];
            prevSibling[node] = prevSibling[last];
            if (firstChild[parent[node]] == last) {
                firstChild[parent[node]] = node;
            }
            if (nextSibling[node] != 0) {
                prevSibling[nextSibling[node]] = node;
            }
            if (prevSibling[node] != 0) {
                nextSibling[prevSibling[node]] = node;
            }
            for (std::uint32_t child = firstChild[node]; child != 0; child = nextSibling[child]) {
                parent[child] = node;
            }
        }
        parent[last] = firstChild[last] = nextSibling[last] = prevSibling[last] = 0;
        top_ = last;
        return last;
    }

    // Grows the node count by n for nodes whose links the caller writes.
    void append(std::uint32_t n) { top_ += n; }

    std::vector<std::uint32_t> parent, firstChild, nextSibling, prevSibling;

private:
    std::uint32_t take() {
        if (top_ >= capacity_) {
            return 0;
        }
        const std::uint32_t node = top_++;
        parent[node] = firstChild[node] = nextSibling[node] = prevSibling[node] = 0;
        return node;
    }

    void linkAfter(std::uint32_t node, std::uint32_t sibling) {
        parent[node] = parent[sibling];
        prevSibling[node] = sibling;
        nextSibling[node] = nextSibling[sibling];
        if (nextSibling[sibling] != 0) {
            prevSibling[nextSibling[sibling]] = node;
        }
        nextSibling[sibling] = node;
    }

    // Links the node under `parentNode` in front of `before` (0 = as the only child of an empty list).
    void linkBefore(std::uint32_t node, std::uint32_t parentNode, std::uint32_t before) {
        parent[node] = parentNode;
        nextSibling[node] = before;
        prevSibling[node] = before == 0 ? 0 : prevSibling[before];
        if (prevSibling[node] != 0) {
            nextSibling[prevSibling[node]] = node;
        } else {
            firstChild[parentNode] = node;
        }
        if (before != 0) {
            prevSibling[before] = node;
        }
    }

    std::uint32_t capacity_;
    std::uint32_t top_ = 1;
};

} // namespace scn
