// Routing pointer events through the window's view manager: a 20-level view tree with three siblings beside
// every level, overlay banners above the content, 84 views in all, one hover event per
// iteration at points spread over the tree. Ours is UIViewManagerImpl::handleEvent (hit-test route, hover
// tracking, pointer capture bookkeeping); the baseline is a plain recursive hit test over structs with the
// same rectangles. The views that took the first 256 events are compared once.

#include "support/peer_compare.h"
#include "ui/event.h"
#include "ui/view_manager_impl.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ui {
namespace {

KV_BENCH_BASELINE("/ViewManager", "/PlainHitTest");

constexpr int kRoutingLevels = 20;
constexpr int kRoutingSiblings = 3;
constexpr int kRoutingOverlays = 4;
constexpr int kRoutingPoints = 256;

// Takes hovers inside itself; numbered so that both sides name the same view.
class RoutingView final : public UIView {
public:
    RoutingView(math::vec2 position, UISize size, int number) : UIView(position, size), number(number) {
        setClipsToBounds(true); // children lie inside: the dispatch skips what the point misses
    }
    bool onPointerHover(const UIEvent& event) override { return isEventInside(event, false); }
    const int number;
};

struct PlainNode {
    float left, top, right, bottom; // window points
    int number;
    std::vector<PlainNode> children;
};

// The same geometry for both sides: level l is inset by 18 points from level l - 1; its three siblings
// sit in the band the inset leaves at the top.
struct RoutingTree {
    std::shared_ptr<UIView> root;
    std::unique_ptr<UIViewManagerImpl> manager;
    PlainNode plain{0, 0, 1000, 800, -1, {}};
    int count = 0;

    RoutingTree() {
        root = makeSharedUIView("uievbe0-1#UIView", {0, 0}, {1000, 800});
        manager = std::make_unique<UIViewManagerImpl>(root, UIRect{0, 0, 0, 0});
        UIView* parent = manager->getContentView();
        PlainNode* plainParent = &plain;
        float left = 0, top = 0, width = 1000, height = 800;
        for (int level = 0; level < kRoutingLevels; ++level) {
            const float sw = (width - 20) / kRoutingSiblings;
            for (int s = 0; s < kRoutingSiblings; ++s) {
                add(*parent, *plainParent, {2 + s * sw, 2}, {sw - 4, 12}, left, top);
            }
            UIView& next = add(*parent, *plainParent, {9, 18}, {width - 18, height - 27}, left, top);
            PlainNode& plainNext = plainParent->children.back();
            left += 9;
            top += 18;
            width -= 18;
            height -= 27;
            parent = &next;
            plainParent = &plainNext;
        }
        // Banners in the overlay layer, above everything in the content: the baseline looks at them first
        // too.
        PlainNode overlays{0, 0, 1000, 800, -1, {}};
        for (int b = 0; b < kRoutingOverlays; ++b) {
            add(*manager->getOverlayLayer(), overlays, {700, 20 + b * 50.0f}, {290, 40}, 0, 0);
        }
        plain.children.push_back(std::move(overlays)); // last child: tried first
        root->updateLayout(false);
    }

    UIView& add(UIView& parent, PlainNode& plainParent, math::vec2 at, UISize size, float left, float top) {
        auto view = std::make_shared<RoutingView>(at, size, count);
        parent.addChild(view);
        plainParent.children.push_back(PlainNode{
            left + at.x, top + at.y, left + at.x + size.width, top + at.y + size.height, count, {}});
        ++count;
        return *view;
    }
};

const PlainNode* plainHitTest(const PlainNode& node, float x, float y) {
    if (x < node.left || x > node.right || y < node.top || y > node.bottom) {
        return nullptr;
    }
    for (std::size_t i = node.children.size(); i-- > 0;) {
        if (const PlainNode* hit = plainHitTest(node.children[i], x, y)) {
            return hit;
        }
    }
    return node.number >= 0 ? &node : nullptr;
}

std::vector<UIEvent> routingEvents() {
    std::vector<UIEvent> events;
    std::uint32_t seed = 21;
    for (int i = 0; i < kRoutingPoints; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Half the points deep inside the nest, half anywhere.
        const bool deep = (i & 1) == 0;
        const auto x = static_cast<std::int16_t>(deep ? 170 + (seed >> 8) % 660 : (seed >> 8) % 1000);
        const auto y = static_cast<std::int16_t>(deep ? 350 + (seed >> 20) % 150 : (seed >> 20) % 800);
        const UIPointerEntry entry{1, UIPointerPhase::MovedWithoutContact, x, y, x, y, 1, 1, 0, 0};
        events.push_back(UIEvent::makePointer(UET_PointerHover, UIPointerDevice::Mouse, &entry, 1));
    }
    return events;
}

std::uint64_t routingHash(std::uint64_t hash, int number) {
    return (hash ^ static_cast<std::uint64_t>(number + 1)) * 0x100000001b3ull;
}

int routeThroughManager(RoutingTree& tree, const UIEvent& source) {
    UIEvent event = source;
    UIEventDispatch dispatch(&event);
    tree.manager->handleEvent(dispatch);
    const auto* view = static_cast<const RoutingView*>(dispatch.handlerView.get());
    return view != nullptr ? view->number : -1;
}

int routeThroughPlainTree(const RoutingTree& tree, const UIEvent& event) {
    const PlainNode* hit = plainHitTest(tree.plain, event.firstPointer().x, event.firstPointer().y);
    return hit != nullptr ? hit->number : -1;
}

template<class Route>
void runRouting(benchmark::State& state, Route route) {
    RoutingTree tree;
    const std::vector<UIEvent> events = routingEvents();
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const UIEvent& event : events) {
        hash = routingHash(hash, route(tree, event));
    }
    bench_support::checkSameResult(state, "routing", hash);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(route(tree, events[i++ % events.size()]));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["views"] = tree.count;
}

void BM_ViewManager(benchmark::State& state) {
    runRouting(state, routeThroughManager);
}
BENCHMARK(BM_ViewManager)->Name("HoverRouting20Levels/ViewManager");

void BM_PlainHitTest(benchmark::State& state) {
    runRouting(state, routeThroughPlainTree);
}
BENCHMARK(BM_PlainHitTest)->Name("HoverRouting20Levels/PlainHitTest");

} // namespace
} // namespace ui
