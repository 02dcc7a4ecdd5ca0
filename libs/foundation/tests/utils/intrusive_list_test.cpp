#include "utils/intrusive_list.h"

#include <gtest/gtest.h>

#include <vector>

using utils::intrusive_list_node;

namespace {

struct Item : intrusive_list_node {
    explicit Item(int v) : value(v) {}
    int value;
};

std::vector<int> values(intrusive_list_node& head) {
    std::vector<int> result;
    for (intrusive_list_node* node = head.next; node != &head; node = node->next) {
        result.push_back(utils::nodeOwner<Item>(node)->value);
    }
    return result;
}

TEST(IntrusiveList, LinkingAndUnlinking) {
    intrusive_list_node head;
    EXPECT_EQ(intrusive_list_node::listSize(&head), 0u);

    Item a(1), b(2), c(3);
    for (Item* item : {&a, &b, &c}) {
        intrusive_list_node::insertBefore(item, &head);
    }
    EXPECT_EQ(values(head), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(intrusive_list_node::listSize(&head), 3u);

    EXPECT_EQ(b.unlink(), &a);
    EXPECT_EQ(values(head), (std::vector<int>{1, 3}));
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.prev, &a);

    // A second unlink finds the node linked to itself and leaves it so.
    EXPECT_EQ(b.unlink(), &b);
    EXPECT_FALSE(b.isLinked());
    EXPECT_EQ(values(head), (std::vector<int>{1, 3}));

    EXPECT_EQ(a.unlink(), &head) << "the first node's predecessor is the head";
    intrusive_list_node::insertBefore(&b, &c);
    EXPECT_EQ(values(head), (std::vector<int>{2, 3}));
}

TEST(IntrusiveList, RemovingWhileWalkingContinuesFromThePredecessor) {
    intrusive_list_node head;
    std::vector<Item> items;
    items.reserve(6);
    for (int i = 0; i < 6; ++i) {
        items.emplace_back(i);
        intrusive_list_node::insertBefore(&items.back(), &head);
    }
    for (intrusive_list_node* node = head.next; node != &head; node = node->next) {
        if (utils::nodeOwner<Item>(node)->value % 2 == 0) {
            node = node->unlink();
        }
    }
    EXPECT_EQ(values(head), (std::vector<int>{1, 3, 5}));
}

} // namespace
