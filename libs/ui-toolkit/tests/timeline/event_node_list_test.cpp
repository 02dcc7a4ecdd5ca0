#include "ui/timeline/event_list_set.h"
#include "ui/timeline/event_node_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace ui {
namespace {

struct NodeListCluster {
    Time64 start;
    Time64 end;
    bool single;
    bool operator==(const NodeListCluster&) const = default;
};

std::vector<NodeListCluster> nodeListVisit(const UIEventNodeList& list, Time64 vs, Time64 ve,
                                           double threshold) {
    std::vector<NodeListCluster> out;
    list.visitMerged(vs, ve, threshold, [&](const UIEventNode& node) {
        out.push_back({node.start, node.endTime(), node.isLeaf()});
    });
    return out;
}

// The clusters by their definition: maximal runs in start order in which every event starts less than the
// threshold after the largest end before it in the run, reported when the run touches the visible range.
std::vector<NodeListCluster> nodeListBruteClusters(std::vector<std::pair<Time64, Time64>> events, Time64 vs,
                                                   Time64 ve, double threshold) {
    std::sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<NodeListCluster> out;
    size_t i = 0;
    while (i < events.size()) {
        Time64 start = events[i].first;
        Time64 end = events[i].second;
        size_t j = i + 1;
        while (j < events.size() && static_cast<double>(static_cast<int64_t>(events[j].first) -
                                                        static_cast<int64_t>(end)) < threshold) {
            end = std::max(end, events[j].second);
            ++j;
        }
        if (!(end < vs || start > ve)) {
            out.push_back({start, end, j - i == 1});
        }
        i = j;
    }
    return out;
}

// Structure checks: the list is the in-order sequence of leaves, every internal node holds its subtree's
// extent and gap, and no positive gap sits below a smaller one. Returns the height.
int nodeListCheckNode(const UIEventNode* node, std::vector<const UIEventNode*>& leaves) {
    if (node->isLeaf()) {
        leaves.push_back(node);
        return 1;
    }
    EXPECT_EQ(node->left->parent, node);
    EXPECT_EQ(node->right->parent, node);
    EXPECT_EQ(node->start, std::min(node->left->start, node->right->start));
    EXPECT_EQ(node->endTime(), std::max(node->left->endTime(), node->right->endTime()));
    EXPECT_EQ(node->gap, timelineGapBetween(*node->left, *node->right));
    for (const UIEventNode* child : {node->left, node->right}) {
        if (!child->isLeaf() && child->gap > 0) {
            EXPECT_LE(child->gap, node->gap) << "gap ordering";
        }
    }
    const int left = nodeListCheckNode(node->left, leaves);
    const int right = nodeListCheckNode(node->right, leaves);
    return 1 + std::max(left, right);
}

int nodeListCheckStructure(const UIEventNodeList& list) {
    std::vector<const UIEventNode*> leaves;
    const int height = list.root() == nullptr ? 0 : nodeListCheckNode(list.root(), leaves);
    std::vector<const UIEventNode*> chain;
    for (const UIEventNode* leaf = list.head(); leaf != nullptr; leaf = leaf->next()) {
        chain.push_back(leaf);
        if (leaf->next() != nullptr) {
            EXPECT_EQ(leaf->next()->previous(), leaf);
            EXPECT_LE(leaf->start, leaf->next()->start);
        }
    }
    EXPECT_EQ(chain, leaves);
    EXPECT_EQ(chain.size(), list.leafCount());
    if (!chain.empty()) {
        EXPECT_EQ(list.tail(), chain.back());
    }
    return height;
}

TEST(EventNodeListTest, SmallCasesOfTheMergedVisit) {
    struct Case {
        const char* name;
        std::vector<std::pair<Time64, Time64>> events;
        double threshold;
        std::vector<NodeListCluster> expected;
    };
    const Case cases[] = {
        {"single event is the root", {{100, 200}}, 1.0, {{100, 200, true}}},
        {"10 ticks apart, threshold 100", {{0, 50}, {60, 90}}, 100.0, {{0, 90, false}}},
        {"10 ticks apart, threshold 5", {{0, 50}, {60, 90}}, 5.0, {{0, 50, true}, {60, 90, true}}},
        {"overlap always merges", {{0, 50}, {20, 30}}, 0.5, {{0, 50, false}}},
        {"reversed bounds are ordered", {{300, 100}}, 1.0, {{100, 300, true}}},
        {"a long event shadows later gaps",
         {{0, 1000}, {100, 110}, {500, 510}, {2000, 2010}},
         50.0,
         {{0, 1000, false}, {2000, 2010, true}}},
    };
    for (const Case& c : cases) {
        UIEventNodeList list(16);
        for (const auto& [a, b] : c.events) {
            ASSERT_NE(list.insert(a, b), nullptr) << c.name;
        }
        nodeListCheckStructure(list);
        EXPECT_EQ(nodeListVisit(list, 0, 100000, c.threshold), c.expected) << c.name;
    }
}

TEST(EventNodeListTest, CapacityAndAllocatorLimits) {
    UIEventNodeList list(3);
    EXPECT_NE(list.insert(1, 2), nullptr);
    EXPECT_NE(list.insert(3, 4), nullptr);
    EXPECT_NE(list.insert(5, 6), nullptr);
    EXPECT_EQ(list.insert(7, 8), nullptr);
    EXPECT_EQ(list.leafCount(), 3u);
    // Times with the top bit set cannot be told from the leaf mark.
    EXPECT_EQ(list.insert(1, UIEventNode::kLeafBit), nullptr);

    UIEventNodeList sized(16384);
    auto* owned = dynamic_cast<UIDefaultEventNodeAllocator*>(sized.allocator());
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->tableCapacity(), 2u);

    // An allocator with room for one block: the first event needs only a leaf, the second an internal node
    // block too, which is refused without changing the list.
    UIDefaultEventNodeAllocator tiny(1);
    UIEventNodeList starved(100, &tiny);
    EXPECT_NE(starved.insert(10, 20), nullptr);
    EXPECT_EQ(starved.insert(30, 40), nullptr);
    EXPECT_EQ(starved.leafCount(), 1u);
    nodeListCheckStructure(starved);
}

TEST(EventNodeListTest, FirstLeafAfter) {
    UIEventNodeList empty(4);
    EXPECT_EQ(empty.firstLeafAfter(5), nullptr);
    UIEventNodeList list(8);
    list.insert(10, 11);
    const UIEventNode* a = list.insert(20, 21);
    const UIEventNode* b = list.insert(20, 25);
    list.insert(30, 31);
    EXPECT_EQ(list.firstLeafAfter(15), a) << "the first of equal starts";
    EXPECT_EQ(list.firstLeafAfter(20)->start, 30u);
    EXPECT_EQ(list.firstLeafAfter(99), list.tail()) << "after every start: the tail";
    EXPECT_EQ(a->next(), b);
}

// Random inserts (spread, clustered, overlapping, touching and equal events, in random and in time order),
// whole lists dropped and refilled over one shared allocator, and random merged visits, all against the
// brute-force model; the merged cursor is walked against the sorted union of the lists.
TEST(EventNodeListTest, MatchesTheBruteForceModel) {
    std::mt19937_64 random(54);
    for (int round = 0; round < 24; ++round) {
        UIDefaultEventNodeAllocator shared(64);
        constexpr int kLists = 3;
        std::vector<std::unique_ptr<UIEventNodeList>> lists;
        std::vector<std::vector<std::pair<Time64, Time64>>> model(kLists);
        std::vector<std::vector<const UIEventNode*>> leaves(kLists);
        for (int i = 0; i < kLists; ++i) {
            lists.push_back(std::make_unique<UIEventNodeList>(4000, &shared));
        }
        const int style = round % 4;
        const Time64 span = style == 0 ? 1000000 : 5000;
        Time64 clock = 0;
        for (int step = 0; step < 1500; ++step) {
            const int which = static_cast<int>(random() % kLists);
            if (random() % 400 == 0) {
                // Drop a whole list: its blocks go back, the others keep theirs.
                lists[which] = std::make_unique<UIEventNodeList>(4000, &shared);
                model[which].clear();
                leaves[which].clear();
                continue;
            }
            Time64 a;
            Time64 length;
            if (style == 3) {
                // In time order, touching or a little apart, sometimes all equally spaced.
                clock += (random() % 3 == 0) ? 0 : 7;
                a = clock;
                length = 5;
                clock += length;
            } else {
                a = random() % span;
                length = style == 2 ? random() % 400 : random() % 40;
            }
            const UIEventNode* leaf =
                random() % 2 ? lists[which]->insert(a, a + length) : lists[which]->insert(a + length, a);
            ASSERT_NE(leaf, nullptr);
            EXPECT_EQ(leaf->start, a);
            EXPECT_EQ(leaf->endTime(), a + length);
            model[which].push_back({a, a + length});
            leaves[which].push_back(leaf);
        }
        for (int i = 0; i < kLists; ++i) {
            const int height = nodeListCheckStructure(*lists[i]);
            EXPECT_LT(height, 64) << "round " << round << " list " << i;
            for (int q = 0; q < 30; ++q) {
                Time64 vs = random() % (span + 2000);
                Time64 ve = vs + random() % (span / 4 + 1);
                const double threshold = 0.5 + static_cast<double>(random() % 200);
                ASSERT_EQ(nodeListVisit(*lists[i], vs, ve, threshold),
                          nodeListBruteClusters(model[i], vs, ve, threshold))
                    << "round " << round << " list " << i << " range " << vs << ".." << ve << " threshold "
                    << threshold;
            }
        }

        // Merged cursor: (start, list, insertion order) is the merged order.
        UIEventListSet set;
        std::vector<std::tuple<Time64, int, size_t, const UIEventNode*>> merged;
        for (int i = 0; i < kLists; ++i) {
            EXPECT_EQ(set.addList(lists[i].get()), i);
            for (size_t k = 0; k < leaves[i].size(); ++k) {
                merged.emplace_back(leaves[i][k]->start, i, k, leaves[i][k]);
            }
        }
        std::sort(merged.begin(), merged.end());
        if (merged.empty()) {
            continue;
        }
        for (int q = 0; q < 10; ++q) {
            const Time64 t = random() % (span + 100);
            auto it = std::lower_bound(merged.begin(), merged.end(), t,
                                       [](const auto& e, Time64 v) { return std::get<0>(e) < v; });
            if (it == merged.end()) {
                const Time64 latest = std::get<0>(merged.back());
                it = std::lower_bound(merged.begin(), merged.end(), latest,
                                      [](const auto& e, Time64 v) { return std::get<0>(e) < v; });
            }
            UIEventListSet::Event e = set.seek(t);
            ASSERT_EQ(e.leaf, std::get<3>(*it)) << "seek " << t;
            EXPECT_EQ(e.list, std::get<1>(*it));
            const bool forward = q % 2 == 0;
            for (int s = 0; s < 40; ++s) {
                if (forward) {
                    ++it;
                    e = set.nextEvent();
                    if (it == merged.end()) {
                        EXPECT_FALSE(e);
                        break;
                    }
                } else {
                    e = set.previousEvent();
                    if (it == merged.begin()) {
                        EXPECT_FALSE(e);
                        break;
                    }
                    --it;
                }
                ASSERT_EQ(e.leaf, std::get<3>(*it)) << "step " << s << (forward ? " forward" : " backward");
                EXPECT_EQ(e.list, std::get<1>(*it));
            }
        }
        lists.clear();
        EXPECT_EQ(shared.usedEntries(), 0u);
    }
}

TEST(EventNodeListTest, ListSetLimitsAndBounds) {
    std::vector<std::unique_ptr<UIEventNodeList>> lists;
    UIEventListSet set;
    for (int i = 0; i < 17; ++i) {
        lists.push_back(std::make_unique<UIEventNodeList>(4));
        EXPECT_EQ(set.addList(lists.back().get()), i < 16 ? i : -1);
    }
    Time64 start = 0;
    Time64 end = 0;
    EXPECT_FALSE(set.timeBounds(start, end));
    EXPECT_FALSE(set.seek(5));
    lists[3]->insert(100, 200);
    lists[9]->insert(50, 80);
    EXPECT_TRUE(set.timeBounds(start, end));
    EXPECT_EQ(start, 50u);
    EXPECT_EQ(end, 200u);
    EXPECT_EQ(set.latestStart(), 100u);
    EXPECT_EQ(set.totalEvents(), 2u);
    EXPECT_EQ(set.removeList(lists[3].get()), 3);
    EXPECT_EQ(set.listCount(), 15);
    EXPECT_EQ(set.seek(0).list, 8) << "later lists moved down";
}

} // namespace
} // namespace ui
