#include "support/fake_view_manager.h"
#include "ui/any_data.h"
#include "ui/event.h"
#include "ui/navigation_stack.h"
#include "ui/view.h"
#include "ui/view_controller.h"
#include "ui/view_controller_root_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
namespace {

using ControllerLog = std::vector<std::string>;

// Records its callbacks, with the view's interaction mode where it matters, into a shared log.
class RecordingViewController : public UIViewController {
public:
    RecordingViewController(std::string name, ControllerLog* log) : name_(std::move(name)), log_(log) {}

    void viewWillAppear(UIViewController* replaced, AnyData* data) override {
        lastReplaced = replaced;
        lastData = data;
        add("willAppear", true);
        if (onWillAppear) {
            onWillAppear();
        }
    }
    void viewDidAppear() override { add("didAppear", true); }
    void viewWillDisappear(UIViewController* replacing) override {
        lastReplaced = replacing;
        add("willDisappear", true);
    }
    void viewDidDisappear() override { add("didDisappear", true); }
    void onUnloadView() override {
        add("unload", false);
        UIViewController::onUnloadView();
    }
    void onViewLayout(UISize size, UISize previous) override { layouts.push_back({size, previous}); }
    void onScaleChanged(const UIEvent&) override { ++scaleChanges; }
    void onWindowResized() override { ++windowResizes; }
    void onRootViewNotification() override { ++rootNotifications; }
    void onTitleChanged(const utils::WString& title) override {
        titles.emplace_back(title.c_str(), static_cast<std::size_t>(title.length()));
    }

    std::function<void()> onWillAppear;
    UIViewController* lastReplaced = nullptr;
    AnyData* lastData = nullptr;
    std::vector<std::pair<UISize, UISize>> layouts;
    int scaleChanges = 0;
    int windowResizes = 0;
    int rootNotifications = 0;
    std::vector<std::u16string> titles;

private:
    void add(const char* what, bool withMode) {
        std::string entry = name_ + ":" + what;
        if (withMode && isViewLoaded()) {
            entry += "/" + std::to_string(getView()->getUserInteractionMode());
        }
        log_->push_back(entry);
    }

    std::string name_;
    ControllerLog* log_;
};

std::pair<float, float> sizePair(UISize size) {
    return {size.width, size.height};
}

std::shared_ptr<RecordingViewController> makeViewController(const char* name, ControllerLog& log) {
    return std::make_shared<RecordingViewController>(name, &log);
}

TEST(ViewControllerTest, AppearanceStepsThroughTheCycleWithChildrenInLockStep) {
    ControllerLog log;
    auto parent = makeViewController("P", log);
    auto child = makeViewController("C", log);
    parent->addChildViewController(child);
    parent->getView()->setUserInteractionMode(UIM_UserInteractionBlocking);

    struct Payload : AnyData {};
    Payload payload;
    RecordingViewController presenter("X", &log);
    parent->setAppearanceState(AS_DidAppear, &presenter, &payload);
    // Between will-appear and did-appear the views take no input (mode 16); the saved mode comes back.
    EXPECT_EQ(log, (ControllerLog{"P:willAppear/16", "C:willAppear/16", "P:didAppear/3", "C:didAppear/1"}));
    EXPECT_EQ(child->lastReplaced, &presenter);
    EXPECT_EQ(child->lastData, &payload);
    EXPECT_TRUE(child->isViewLoaded()) << "stepping away from did-disappear loads the children's views";

    // From will-appear to did-disappear passes through did-appear and will-disappear.
    auto single = makeViewController("S", log);
    single->setAppearanceState(AS_WillAppear, nullptr, nullptr);
    log.clear();
    single->setAppearanceState(AS_DidDisappear, nullptr, nullptr);
    EXPECT_EQ(log, (ControllerLog{"S:didAppear/1", "S:willDisappear/16", "S:didDisappear/1"}));
    log.clear();
    single->setAppearanceState(AS_DidDisappear, nullptr, nullptr);
    EXPECT_TRUE(log.empty()) << "the current state again does nothing";
}

TEST(ViewControllerTest, DefaultRootViewForwardsOnlyWhileLoaded) {
    ControllerLog log;
    auto controller = makeViewController("P", log);
    EXPECT_FALSE(controller->isViewLoaded());
    const std::shared_ptr<UIView> view = controller->getView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(controller->getView(), view) << "built once";
    EXPECT_STREQ(view->getIdentifier(), "viewco0-1#UIViewControllerRootView");
    EXPECT_EQ(sizePair(view->getSize()), sizePair({800, 600}));
    EXPECT_EQ(view->getPosition().x, 0);
    EXPECT_EQ(view->getPosition().y, 0);
    auto* root = dynamic_cast<UIViewControllerRootView*>(view.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getController(), controller.get());

    auto window = makeSharedUIView("viewco0-2#UIView", {0, 0}, {800, 600});
    window->addChild(view);
    window->updateLayout(false);
    controller->layouts.clear();
    view->setSize({640, 480});
    window->updateLayout(false);
    ASSERT_EQ(controller->layouts.size(), 1u);
    EXPECT_EQ(sizePair(controller->layouts[0].first), sizePair({640, 480}));
    EXPECT_EQ(sizePair(controller->layouts[0].second), sizePair({800, 600}));

    UIEvent scale;
    scale.type = UET_ScaleChanged;
    view->handleBroadcastEvent(scale);
    view->onWindowResized();
    view->onRootNotification();
    EXPECT_EQ(controller->scaleChanges, 1);
    EXPECT_EQ(controller->windowResizes, 1);
    EXPECT_EQ(controller->rootNotifications, 1);

    // Unloaded, the view stays in the window but forwards nothing.
    controller->unloadView();
    EXPECT_FALSE(controller->isViewLoaded());
    EXPECT_EQ(root->getController(), nullptr);
    view->setSize({320, 240});
    window->updateLayout(false);
    view->onWindowResized();
    EXPECT_EQ(controller->layouts.size(), 1u);
    EXPECT_EQ(controller->windowResizes, 1);
}

// A root view left in the window, or a child controller held elsewhere, must not reach back into a
// controller that died.
TEST(ViewControllerTest, DestroyedControllersLeaveNoPointersToThemselves) {
    ControllerLog log;
    auto window = makeSharedUIView("viewco0-3#UIView", {0, 0}, {800, 600});
    std::shared_ptr<UIView> view;
    auto child = makeViewController("C", log);
    {
        auto controller = makeViewController("P", log);
        controller->addChildViewController(child);
        view = controller->getView();
        window->addChild(view);
        window->updateLayout(false);
    }
    EXPECT_EQ(child->getParentViewController(), nullptr);
    auto* root = dynamic_cast<UIViewControllerRootView*>(view.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getController(), nullptr);
    view->setSize({100, 100});
    window->updateLayout(false);
    view->onWindowResized();
    child.reset();
    EXPECT_EQ(UIViewController::liveCount(), 0);
}

TEST(ViewControllerTest, ChildControllersAreAddedOnceAndLeaveInDidDisappear) {
    ControllerLog log;
    auto parent = makeViewController("P", log);
    auto child = makeViewController("C", log);
    auto other = makeViewController("O", log);
    parent->addChildViewController(child);
    parent->addChildViewController(child);
    EXPECT_EQ(parent->getChildViewControllers().size(), 1u);
    EXPECT_EQ(child->getParentViewController(), parent.get());
    EXPECT_FALSE(child->isViewLoaded()) << "a child added in did-disappear stays unloaded";

    parent->setAppearanceState(AS_DidAppear, nullptr, nullptr);
    log.clear();
    parent->addChildViewController(other);
    EXPECT_EQ(other->getCurrentState(), AS_DidAppear) << "brought to the parent's state";
    EXPECT_EQ(log, (ControllerLog{"O:willAppear/16", "O:didAppear/1"}));
    parent->removeChildViewController(other.get());

    log.clear();
    auto stranger = makeViewController("X", log);
    parent->removeChildViewController(stranger.get());
    parent->removeChildViewController(nullptr);
    EXPECT_TRUE(log.empty());
    parent->removeChildViewController(child.get());
    EXPECT_EQ(log, (ControllerLog{"C:willDisappear/16", "C:didDisappear/1"}));
    EXPECT_TRUE(parent->getChildViewControllers().empty());
    EXPECT_EQ(child->getParentViewController(), nullptr);
    EXPECT_TRUE(child->isViewLoaded()) << "removing does not unload";
}

// Callbacks may change the child list and drop every other reference to the controller being stepped.
TEST(ViewControllerTest, AppearanceCallbacksMayChangeTheTree) {
    ControllerLog log;
    auto parent = makeViewController("P", log);
    auto first = makeViewController("A", log);
    auto second = makeViewController("B", log);
    parent->addChildViewController(first);
    parent->addChildViewController(second);
    first->onWillAppear = [&] { parent->removeChildViewController(second.get()); };
    parent->setAppearanceState(AS_DidAppear, nullptr, nullptr);
    EXPECT_EQ(parent->getChildViewControllers().size(), 1u);
    EXPECT_EQ(second->getCurrentState(), AS_DidDisappear);
    EXPECT_EQ(first->getCurrentState(), AS_DidAppear);

    auto doomed = makeViewController("D", log);
    std::weak_ptr<RecordingViewController> watch = doomed;
    doomed->onWillAppear = [&] { doomed.reset(); };
    watch.lock()->setAppearanceState(AS_DidAppear, nullptr, nullptr);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(log.back(), "D:didAppear/1");
}

TEST(ViewControllerTest, UnloadingUnloadsLoadedChildrenFirst) {
    ControllerLog log;
    auto parent = makeViewController("P", log);
    auto loaded = makeViewController("L", log);
    auto never = makeViewController("N", log);
    parent->unloadView();
    EXPECT_TRUE(log.empty()) << "nothing to unload";

    parent->addChildViewController(loaded);
    parent->getView();
    parent->addChildViewController(never);
    EXPECT_TRUE(loaded->isViewLoaded()) << "loading the parent loads its children";
    EXPECT_FALSE(never->isViewLoaded());
    parent->unloadView();
    EXPECT_EQ(log, (ControllerLog{"L:unload", "P:unload"}));
    EXPECT_FALSE(parent->isViewLoaded());

    // hideAndUnload steps out of the cycle first.
    log.clear();
    auto shown = makeViewController("S", log);
    auto window = makeSharedUIView("viewco0-4#UIView", {0, 0}, {800, 600});
    EXPECT_TRUE(shown->showInView(*window, nullptr));
    EXPECT_EQ(window->liveChildCount(), 1u);
    shown->hideAndUnload();
    EXPECT_EQ(log, (ControllerLog{"S:willAppear/16", "S:didAppear/1", "S:willDisappear/16",
                                  "S:didDisappear/1", "S:unload"}));
}

TEST(ViewControllerTest, TitleAndNavigation) {
    ControllerLog log;
    auto controller = makeViewController("P", log);
    UINavigationStack stack;
    std::vector<std::pair<UINavigationStack*, UIViewController*>> changed;
    stack.setTitleChangedCallback(
        [&changed](UINavigationStack* s, UIViewController* c) { changed.emplace_back(s, c); });

    controller->setTitle(u"Kamera 1");
    controller->setNavigation(&stack);
    controller->setTitle(u"Kamera 1");
    EXPECT_TRUE(changed.empty()) << "an unchanged title tells nobody";
    controller->setTitle(u"Kamera 2");
    EXPECT_EQ(controller->titles, (std::vector<std::u16string>{u"Kamera 1", u"Kamera 2"}));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].first, &stack);
    EXPECT_EQ(changed[0].second, controller.get());
    EXPECT_EQ(std::u16string(controller->getTitle().c_str()), u"Kamera 2");

    // Only the top entry pops its stack.
    EXPECT_FALSE(controller->popFromNavigation(1, nullptr));
    EXPECT_EQ(stack.getQueuedCount(), 0u);
    stack.pushViewController(controller, 0, nullptr, false);
    stack.setTransitionsEnabled(true);
    ASSERT_EQ(stack.getTopViewController(), controller);
    EXPECT_TRUE(controller->popFromNavigation(0, nullptr));
    EXPECT_EQ(stack.getCount(), 0u);
    EXPECT_EQ(controller->getNavigation(), nullptr) << "a popped controller leaves the stack";
    EXPECT_FALSE(controller->popFromNavigation(1, nullptr));
}

class ModalViewManager final : public testing_support::FakeViewManager {
public:
    void presentModalViewController(const std::shared_ptr<UIViewController>& controller,
                                    UIViewController* presenting, int kind, AnyData* data) override {
        presented = controller;
        presenter = presenting;
        presentedKind = kind;
        presentedData = data;
    }
    bool dismissModalViewController(bool animated) override {
        dismissedAnimated = animated;
        return presented != nullptr;
    }
    std::shared_ptr<UIViewController> presented;
    UIViewController* presenter = nullptr;
    int presentedKind = -1;
    AnyData* presentedData = nullptr;
    bool dismissedAnimated = false;
};

TEST(ViewControllerTest, ModalPresentationGoesThroughTheViewManager) {
    ControllerLog log;
    auto controller = makeViewController("P", log);
    auto dialog = makeViewController("D", log);
    EXPECT_FALSE(controller->dismissModalViewController(1)) << "no view manager";
    controller->presentModalViewController(dialog, 1, nullptr);
    {
        testing_support::FakeViewManager plain;
        EXPECT_FALSE(controller->dismissModalViewController(1)) << "a manager without a modal layer";
    }
    ModalViewManager manager;
    struct Payload : AnyData {};
    Payload payload;
    controller->presentModalViewController(dialog, 2, &payload);
    EXPECT_EQ(manager.presented, dialog);
    EXPECT_EQ(manager.presenter, controller.get());
    EXPECT_EQ(manager.presentedKind, 2);
    EXPECT_EQ(manager.presentedData, &payload);
    EXPECT_TRUE(controller->dismissModalViewController(1));
    EXPECT_TRUE(manager.dismissedAnimated);
}

TEST(ViewControllerDeathTest, MisusedChildrenAndStatesAreFatal) {
    ControllerLog log;
    auto parent = makeViewController("P", log);
    auto shown = makeViewController("S", log);
    shown->setAppearanceState(AS_DidAppear, nullptr, nullptr);
    EXPECT_DEATH(parent->addChildViewController(shown),
                 "controller->getCurrentState\\(\\) == AS_DidDisappear");
    auto owned = makeViewController("O", log);
    auto otherParent = makeViewController("Q", log);
    otherParent->addChildViewController(owned);
    EXPECT_DEATH(parent->addChildViewController(owned), "controller->parentController_ == NULL");
    EXPECT_DEATH(parent->setAppearanceState(7, nullptr, nullptr), "Unknown state");
}

} // namespace
} // namespace ui
