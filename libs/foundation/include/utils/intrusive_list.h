#pragma once

#include <cstddef>
#include <type_traits>

namespace utils {

// A circular doubly linked list whose links live inside the listed objects, so that linking and unlinking
// never allocate and an object removes itself in constant time without knowing its list. A list is a head
// node that is not an element; an empty list, and a node in no list, link to themselves. No locking: the
// owner of the list guards it.
//
// A listed object embeds the node, usually as a base class so that nodeOwner() finds it:
//   for (intrusive_list_node* n = head.next; n != &head; n = n->next) ...
//   for (intrusive_list_node* n = head.next; n != &head; n = n->next)
//       if (done(n)) n = n->unlink();   // continues from the former predecessor
struct intrusive_list_node {
    intrusive_list_node* next = this;
    intrusive_list_node* prev = this;

    intrusive_list_node() = default;
    // A copied object is in no list.
    intrusive_list_node(const intrusive_list_node&) : intrusive_list_node() {}
    intrusive_list_node& operator=(const intrusive_list_node&) { return *this; }

    // Links the node to itself, forgetting any list it was in.
    void init() {
        next = this;
        prev = this;
    }

    // Links `node` in front of `position`; with the list head as position this appends at the tail.
    static void insertBefore(intrusive_list_node* node, intrusive_list_node* position) {
        node->next = position;
        node->prev = position->prev;
        position->prev->next = node;
        position->prev = node;
    }

    // Removes the node from its list and returns its former predecessor (the head when it was first).
    // Unlinking a node that is in no list leaves it so and returns the node itself.
    intrusive_list_node* unlink() {
        intrusive_list_node* predecessor = prev;
        prev->next = next;
        next->prev = prev;
        init();
        return predecessor;
    }

    bool isLinked() const { return next != this; }

    // The number of element nodes; walks the whole ring.
    static std::size_t listSize(const intrusive_list_node* head) {
        std::size_t count = 0;
        for (const intrusive_list_node* node = head->next; node != head; node = node->next) {
            ++count;
        }
        return count;
    }
};

// The object that embeds `node` as its base.
template<class T>
T* nodeOwner(intrusive_list_node* node) {
    static_assert(std::is_base_of_v<intrusive_list_node, T>, "the listed type embeds the node as a base");
    return static_cast<T*>(node);
}

} // namespace utils
