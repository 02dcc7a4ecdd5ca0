// A push and a pop of a screen of 200 views through a navigation controller, frame by frame at 60 frames a
// second: each frame advances the animation clock by 1/60 s, runs the layout pass and draws the whole window.
// Ours goes through the navigation stack (queued transitions, appearance steps, the bar's updates); the
// baseline slides the same two screens in the same container with one animation block per slide and nothing
// else. Both must end with the first screen back in place after the same number of frames, which is compared
// once. The counter "msPerFrame" is the CPU time per frame of the transition (goal: under 2 ms).

#include "support/null_draw_context.h"
#include "support/peer_compare.h"
#include "ui/animation.h"
#include "ui/navigation_controller.h"
#include "ui/view.h"
#include "ui/view_controller.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace ui {
namespace {

KV_BENCH_BASELINE("/NavigationStack", "/HandSlide");

constexpr UISize kNavBenchWindow{1280, 800};
constexpr int kNavBenchViews = 200;
constexpr float kNavBenchFrame = 1.0f / 60.0f;

class NavBenchDrawContext final : public bench_support::NullDrawContext {
public:
    NavBenchDrawContext() : NullDrawContext(nullptr) {}
    void fillRect(const UIRect&) override { ++fills; }
    std::uint64_t fills = 0;
};

// 200 views: a root and 199 coloured cells in rows of 10, stretching with the root.
std::shared_ptr<UIView> navBenchScreen(UISize size) {
    auto root = makeSharedUIView("navben0-1#UIView", {0, 0}, size);
    root->setBackgroundColor({1, 1, 1, 1});
    for (int i = 0; i < kNavBenchViews - 1; ++i) {
        auto cell = makeSharedUIView(
            "navben0-2#UIView",
            {static_cast<float>((i % 10) * 120 + 10), static_cast<float>((i / 10) * 36 + 10)}, {110, 30});
        cell->setBackgroundColor(
            {static_cast<float>(i % 7) / 7.0f, 0.4f, static_cast<float>(i % 3) / 3.0f, 1});
        cell->setAutoresizingMask(i % 2 == 0 ? 3 : 5);
        root->addChild(cell);
    }
    return root;
}

class NavBenchScreen final : public UIViewController {
public:
    std::shared_ptr<UIView> onLoadView() override { return navBenchScreen({1000, 700}); }
};

int navBenchRunFrames(UIView& window, NavBenchDrawContext& context) {
    int frames = 0;
    while (UIAnimation::manager().needsUpdate() && frames < 600) {
        UIAnimation::manager().advance(kNavBenchFrame);
        window.updateLayout(false);
        window.renderRoot(context, {0, 0});
        ++frames;
    }
    return frames;
}

// msPerFrame: the time of the cycles over their frames in milliseconds (a rate of frames per 1,000 seconds,
// inverted); framesPerCycle: the frames of one push and pop.
void reportFrames(benchmark::State& state, std::int64_t frames) {
    state.counters["msPerFrame"] = benchmark::Counter(
        static_cast<double>(frames) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["framesPerCycle"] =
        static_cast<double>(frames) /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_NavigationStack(benchmark::State& state) {
    UIAnimation::manager().stopAllAnimations();
    auto window = makeSharedUIView("navben0-3#UIView", {0, 0}, kNavBenchWindow);
    auto navigation = std::make_shared<UINavigationController>(UINavigationBar::Components::BackButton |
                                                               UINavigationBar::Components::Title);
    navigation->showInView(*window, nullptr);
    auto first = std::make_shared<NavBenchScreen>();
    auto second = std::make_shared<NavBenchScreen>();
    navigation->pushViewController(first, 0);
    NavBenchDrawContext context;
    context.prepareFrame(0, kNavBenchWindow.width, kNavBenchWindow.height, 1);
    window->updateLayout(false);
    std::int64_t frames = 0;
    for (auto _ : state) {
        navigation->pushViewController(second, 2);
        int n = navBenchRunFrames(*window, context);
        navigation->popViewController(1);
        n += navBenchRunFrames(*window, context);
        frames += n;
        const bool back = first->getView()->getPosition().x == 0 && second->getView()->getParent() == nullptr;
        bench_support::checkSameResult(state, "cycle", std::to_string(n) + (back ? " back" : " moved"));
    }
    reportFrames(state, frames);
    navigation->hideAndUnload();
}

void BM_HandSlide(benchmark::State& state) {
    UIAnimation::manager().stopAllAnimations();
    auto window = makeSharedUIView("navben0-4#UIView", {0, 0}, kNavBenchWindow);
    auto container = makeSharedUIView("navben0-5#UIView", {0, 60}, {kNavBenchWindow.width, 740});
    container->setClipsToBounds(true);
    window->addChild(container);
    auto first = navBenchScreen({1000, 700});
    auto second = navBenchScreen({1000, 700});
    first->setSize(container->getSize());
    second->setSize(container->getSize());
    container->addChild(first);
    NavBenchDrawContext context;
    context.prepareFrame(0, kNavBenchWindow.width, kNavBenchWindow.height, 1);
    window->updateLayout(false);
    const float width = container->getSize().width;
    auto slide = [&](const std::shared_ptr<UIView>& in, const std::shared_ptr<UIView>& out, float from) {
        in->setPosition({from, 0});
        container->addChild(in);
        UIAnimation::animate(
            UIAnimation::manager(), 0.35f,
            [&in, &out, from](UIAnimationController*) {
                in->setPosition({0, 0});
                out->setPosition({-from, 0});
            },
            [out](UIAnimationResult, UIAnimationTrack*) { out->removeFromParent(false); },
            UIEasing::CubicOut);
    };
    std::int64_t frames = 0;
    for (auto _ : state) {
        slide(second, first, width);
        int n = navBenchRunFrames(*window, context);
        slide(first, second, -width);
        n += navBenchRunFrames(*window, context);
        frames += n;
        const bool back = first->getPosition().x == 0 && second->getParent() == nullptr;
        bench_support::checkSameResult(state, "cycle", std::to_string(n) + (back ? " back" : " moved"));
    }
    reportFrames(state, frames);
}

} // namespace
} // namespace ui

BENCHMARK(ui::BM_NavigationStack)->Name("Transition/NavigationStack")->Unit(benchmark::kMillisecond);
BENCHMARK(ui::BM_HandSlide)->Name("Transition/HandSlide")->Unit(benchmark::kMillisecond);
