// The navigation stack and controller: queued transitions, slides driven by advancing the animation clock by
// hand, re-entrant requests from appearance callbacks and completions, the bar's back button and layout.

#include "ui/animation.h"
#include "ui/any_data.h"
#include "ui/button.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/navigation_controller.h"
#include "ui/view.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;

class LoggingController final : public UIViewController {
public:
    LoggingController(std::vector<std::string>* log, const char* name) : log_(log), name_(name) {}
    void viewWillAppear(UIViewController*, AnyData* data) override {
        note(data != nullptr ? "willAppear+data" : "willAppear");
        if (onWillAppear) {
            onWillAppear();
        }
    }
    void viewDidAppear() override {
        note("didAppear");
        if (onDidAppear) {
            onDidAppear();
        }
    }
    void viewWillDisappear(UIViewController*) override { note("willDisappear"); }
    void viewDidDisappear() override { note("didDisappear"); }
    std::shared_ptr<UINavigationItem> getNavigationItem() const override { return item; }

    std::function<void()> onWillAppear;
    std::function<void()> onDidAppear;
    std::shared_ptr<UINavigationItem> item;

private:
    void note(const char* what) { log_->push_back(std::string(name_) + ":" + what); }
    std::vector<std::string>* log_;
    const char* name_;
};

class RecordingDelegate final : public IUINavigationControllerDelegate {
public:
    void transitionWillStart(UINavigationController*, UIViewController* incoming, int operation,
                             bool animated) override {
        started.push_back({incoming, operation, animated});
    }
    void transitionDidFinish(UINavigationController*, UIViewController* shown, bool) override {
        finished.push_back(shown);
    }
    struct Start {
        UIViewController* incoming;
        int operation;
        bool animated;
    };
    std::vector<Start> started;
    std::vector<UIViewController*> finished;
};

class NavigationControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        UIAnimation::manager().stopAllAnimations();
        host = makeSharedUIView("navtst9-1#UIView", {0, 0}, {640, 480});
        navigation->setDelegate(&delegate);
        navigation->showInView(*host, nullptr);
        host->updateLayout(false);
    }
    void TearDown() override { UIAnimation::manager().stopAllAnimations(); }
    std::shared_ptr<LoggingController> make(const char* name) {
        return std::make_shared<LoggingController>(&log, name);
    }
    // The injected clock: the animation manager advanced in frames of 1/20 s.
    static void advance(float seconds) {
        for (float t = 0; t < seconds - 1e-4f; t += 0.05f) {
            UIAnimation::manager().advance(0.05f);
        }
    }

    std::vector<std::string> log;
    RecordingDelegate delegate;
    std::shared_ptr<UIView> host;
    std::shared_ptr<UINavigationController> navigation = std::make_shared<UINavigationController>(3);
};

using Log = std::vector<std::string>;

TEST_F(NavigationControllerTest, ImmediatePushAndPopStepBothControllersAndPlaceTheView) {
    auto first = make("first");
    auto second = make("second");
    navigation->pushViewController(first, 0);
    navigation->pushViewController(second, 0, std::make_shared<AnyData>());
    EXPECT_EQ((Log{"first:willAppear", "first:didAppear", "first:willDisappear", "second:willAppear+data",
                   "first:didDisappear", "second:didAppear"}),
              log);
    EXPECT_EQ(navigation->getTopViewController(), second.get());
    EXPECT_EQ(second->getNavigation(), &navigation->getNavigationStack());
    EXPECT_EQ(first->getView()->getParent(), nullptr) << "only the top controller's view is shown";
    const std::shared_ptr<UIView>& container = navigation->getContentContainer();
    EXPECT_EQ(second->getView()->getParent(), container.get());
    EXPECT_EQ(second->getView()->getSize().width, container->getSize().width);
    // After the first layout the content starts below the bar (60), inside the side insets of 5.
    EXPECT_EQ(container->getPosition().y, 60);
    EXPECT_EQ(container->getPosition().x, 5);
    EXPECT_EQ(container->getSize().height, 480 - 60 - 50);

    log.clear();
    EXPECT_TRUE(second->popFromNavigation(0, nullptr));
    EXPECT_EQ((Log{"second:willDisappear", "first:willAppear", "second:didDisappear", "first:didAppear"}),
              log);
    EXPECT_EQ(second->getNavigation(), nullptr);
    EXPECT_EQ(first->getView()->getParent(), container.get());
    ASSERT_EQ(delegate.started.size(), 3u);
    EXPECT_EQ(delegate.started[2].operation, 2);
    EXPECT_FALSE(delegate.started[2].animated);
}

TEST_F(NavigationControllerTest, AnimatedPushesWaitForEachOtherAndSlideFromTheRight) {
    auto a = make("a");
    auto b = make("b");
    auto c = make("c");
    navigation->pushViewController(a, 2);
    navigation->pushViewController(b, 2);
    navigation->pushViewController(c, 2);
    EXPECT_EQ(navigation->getNavigationStack().getEffectiveCount(), 3u) << "counted at once";
    EXPECT_EQ(navigation->getNavigationStack().getCount(), 1u);
    EXPECT_EQ(a->getCurrentState(), AS_DidAppear) << "the incoming controller appears when the slide starts";
    const float width = navigation->getContentContainer()->getSize().width;
    const float x = navigation->getContentContainer()->getPosition().x;
    EXPECT_EQ(a->getView()->getPresentationPosition().x, width + x) << "starts one container to the right";

    advance(0.2f);
    EXPECT_GT(a->getView()->getPresentationPosition().x, 0);
    EXPECT_LT(a->getView()->getPresentationPosition().x, width + x);
    EXPECT_EQ(b->getCurrentState(), AS_DidDisappear) << "b waits";
    advance(0.2f);
    EXPECT_EQ(a->getView()->getPresentationPosition().x, 0);
    EXPECT_EQ(b->getCurrentState(), AS_DidAppear);
    EXPECT_EQ(a->getCurrentState(), AS_WillDisappear) << "leaves while b slides";
    advance(0.8f);
    EXPECT_EQ(navigation->getTopViewController(), c.get());
    EXPECT_EQ(a->getView()->getParent(), nullptr);
    EXPECT_EQ(b->getCurrentState(), AS_DidDisappear);
    EXPECT_EQ(navigation->getNavigationStack().getQueuedCount(), 0u);
    EXPECT_TRUE(navigation->getNavigationBar()->getBackButton()->isEnabled());
    EXPECT_FALSE(navigation->getNavigationBar()->getBackButton()->isHidden());
}

TEST_F(NavigationControllerTest, APopAskedForDuringTheAppearanceOfThePushedOneRunsAfterIt) {
    auto root = make("root");
    auto pushed = make("pushed");
    navigation->pushViewController(root, 0);
    bool popped = false;
    pushed->onWillAppear = [&] {
        if (!popped) {
            popped = true;
            EXPECT_TRUE(navigation->popViewController(2, nullptr));
        }
    };
    log.clear();
    navigation->pushViewController(pushed, 2);
    advance(1.0f);
    EXPECT_EQ((Log{"root:willDisappear", "pushed:willAppear", "pushed:didAppear", "root:didDisappear",
                   "pushed:willDisappear", "root:willAppear", "root:didAppear", "pushed:didDisappear"}),
              log);
    EXPECT_EQ(navigation->getTopViewController(), root.get());
    EXPECT_EQ(pushed->getNavigation(), nullptr);
    EXPECT_EQ(navigation->getNavigationStack().getQueuedCount(), 0u);
}

TEST_F(NavigationControllerTest, APushFromAFinishedTransitionAndFromAnAppearanceRunsInOrder) {
    auto a = make("a");
    auto b = make("b");
    auto c = make("c");
    // Pushed from inside b's did-appear (an animation step of its slide) and from the finish callback.
    bool pushed = false;
    b->onDidAppear = [&] {
        if (!pushed) {
            pushed = true;
            navigation->pushViewController(c, 2);
        }
    };
    navigation->pushViewController(a, 0);
    navigation->pushViewController(b, 2);
    advance(1.0f);
    EXPECT_EQ(navigation->getTopViewController(), c.get());
    EXPECT_EQ(navigation->getNavigationStack().getCount(), 3u);
    ASSERT_EQ(delegate.finished.size(), 3u);
    EXPECT_EQ(delegate.finished[2], c.get());
}

TEST_F(NavigationControllerTest, RequestsWaitWhileTheControllerIsOffScreen) {
    navigation->hideAndUnload();
    auto a = make("a");
    auto b = make("b");
    navigation->pushViewController(a, 2);
    navigation->pushViewController(b, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(navigation->getNavigationStack().getEffectiveCount(), 2u);
    navigation->showInView(*host, nullptr);
    advance(0.5f);
    EXPECT_EQ(navigation->getTopViewController(), b.get());
    EXPECT_EQ(b->getCurrentState(), AS_DidAppear);
    EXPECT_EQ(a->getCurrentState(), AS_DidDisappear);
}

TEST_F(NavigationControllerTest, PopToRootPopAllAndReplace) {
    auto a = make("a");
    auto b = make("b");
    auto c = make("c");
    EXPECT_FALSE(navigation->popViewController(0));
    EXPECT_FALSE(navigation->popAllViewControllers(0));
    navigation->pushViewController(a, 0);
    EXPECT_FALSE(navigation->popToRootViewController(0)) << "one controller";
    navigation->pushViewController(b, 0);
    navigation->pushViewController(c, 0);
    delegate.started.clear();
    delegate.finished.clear();
    EXPECT_TRUE(navigation->popToRootViewController(2));
    advance(0.5f);
    EXPECT_EQ(navigation->getTopViewController(), a.get());
    EXPECT_EQ(b->getNavigation(), nullptr);
    ASSERT_EQ(delegate.started.size(), 1u);
    EXPECT_EQ(delegate.started[0].operation, 4);
    EXPECT_EQ(delegate.finished.size(), 1u);

    navigation->replaceTopViewController(b, 3); // animation 3 acts as none
    EXPECT_EQ(navigation->getTopViewController(), b.get()) << "replaced at once";
    EXPECT_EQ(a->getNavigation(), nullptr);
    navigation->replaceTopViewController(b, 2);
    EXPECT_EQ(navigation->getNavigationStack().getQueuedCount(), 0u)
        << "replacing the top by itself: nothing";

    delegate.started.clear();
    EXPECT_TRUE(navigation->popAllViewControllers(2));
    EXPECT_EQ(navigation->getNavigationStack().getCount(), 0u) << "pop-all never slides";
    ASSERT_EQ(delegate.started.size(), 1u);
    EXPECT_EQ(delegate.started[0].incoming, nullptr);
    EXPECT_EQ(delegate.started[0].operation, 5);
    EXPECT_EQ(b->getCurrentState(), AS_DidDisappear);
}

TEST_F(NavigationControllerTest, PushingAQueuedControllerAgainDrainsTheQueueFirst) {
    auto a = make("a");
    auto b = make("b");
    navigation->pushViewController(a, 2);
    navigation->pushViewController(b, 2);
    // A replace of the top by itself after the drain: both slides end at once, nothing else is queued.
    navigation->replaceTopViewController(b, 2);
    EXPECT_EQ(navigation->getTopViewController(), b.get());
    EXPECT_EQ(navigation->getNavigationStack().getQueuedCount(), 0u);
    EXPECT_EQ(b->getCurrentState(), AS_DidAppear);
    EXPECT_EQ(a->getView()->getParent(), nullptr);
    EXPECT_DEATH(navigation->pushViewController(a, 0), "isInNavigationStack == false");
}

TEST_F(NavigationControllerTest, AControllerOfAnotherStackIsRefused) {
    auto other = std::make_shared<UINavigationController>(0);
    auto a = make("a");
    other->pushViewController(a, 0);
    EXPECT_DEATH(navigation->pushViewController(a, 0), "getNavigation\\(\\) == NULL");
}

TEST_F(NavigationControllerTest, DestroyingTheControllerDuringASlideLeavesNothingBehind) {
    auto a = make("a");
    auto b = make("b");
    navigation->pushViewController(a, 0);
    navigation->pushViewController(b, 2);
    navigation->pushViewController(make("c"), 2);
    navigation->hideAndUnload();
    navigation.reset();
    EXPECT_EQ(a->getNavigation(), nullptr);
    EXPECT_EQ(b->getNavigation(), nullptr);
    advance(1.0f);
    EXPECT_EQ(UIAnimation::manager().activeTrackCount(), 0);
}

TEST_F(NavigationControllerTest, BackButtonPopsUnlessTheHandlerTakesThePress) {
    const std::shared_ptr<UINavigationBar>& bar = navigation->getNavigationBar();
    auto a = make("a");
    auto b = make("b");
    a->setTitle(u"Cameras");
    navigation->pushViewController(a, 0);
    EXPECT_TRUE(bar->getBackButton()->isHidden());
    EXPECT_FALSE(bar->getBackButton()->isEnabled());
    EXPECT_EQ(std::u16string(bar->getTitleLabel()->getText().c_str()), u"Cameras");
    navigation->pushViewController(b, 0);
    EXPECT_FALSE(bar->getBackButton()->isHidden());
    EXPECT_EQ(std::u16string(bar->getTitleLabel()->getText().c_str()), u"Cameras")
        << "an empty title leaves the previous one";
    b->setTitle(u"Camera 1");
    EXPECT_EQ(std::u16string(bar->getTitleLabel()->getText().c_str()), u"Camera 1");
    host->updateLayout(false);
    EXPECT_EQ(bar->getTitleLabel()->getPosition().x, 64) << "after a visible back button";

    bool handled = true;
    navigation->backHandler = [&handled](UINavigationController*, bool* out, int) { *out = handled; };
    navigation->onBackButtonPressed();
    EXPECT_EQ(navigation->getTopViewController(), b.get());
    handled = false;
    navigation->onBackButtonPressed();
    advance(0.5f);
    EXPECT_EQ(navigation->getTopViewController(), a.get());
    EXPECT_TRUE(bar->getBackButton()->isHidden());

    bar->setBackButtonAlwaysVisible(true);
    EXPECT_FALSE(bar->getBackButton()->isHidden());
    navigation->onBackButtonPressed();
    EXPECT_EQ(navigation->getTopViewController(), a.get()) << "the root stays";
}

TEST_F(NavigationControllerTest, BarComponentsStripAndAccessory) {
    const std::shared_ptr<UINavigationBar> bar = navigation->getNavigationBar();
    navigation->setNavigationBarComponents(0);
    EXPECT_EQ(bar->getParent(), nullptr);
    EXPECT_EQ(bar->getBackButton(), nullptr);
    navigation->setNavigationBarComponents(UINavigationBar::Components::BackButton |
                                           UINavigationBar::Components::Title |
                                           UINavigationBar::Components::BottomStrip);
    EXPECT_EQ(bar->getParent(), navigation->getView().get());
    ASSERT_NE(bar->getStrip(), nullptr);
    host->updateLayout(false);
    EXPECT_EQ(bar->getSize().height, 68) << "bar height and the strip";
    EXPECT_EQ(bar->getStrip()->getPosition().y, 60);
    host->updateLayout(false); // the bar's new height reaches the controller on the next frame
    EXPECT_EQ(navigation->getContentContainer()->getPosition().y, 68);

    navigation->setShowsTopStrip(true);
    host->updateLayout(false);
    ASSERT_NE(navigation->getTopStrip(), nullptr);
    EXPECT_EQ(navigation->getContentContainer()->getPosition().y, 8) << "the strip decides the top";

    auto a = make("a");
    a->item = std::make_shared<UINavigationItem>();
    a->item->accessoryView = makeSharedUIView("navtst9-2#UIView", {0, 0}, {100, 20});
    navigation->pushViewController(a, 0);
    EXPECT_EQ(a->item->accessoryView->getParent(), bar.get());
    EXPECT_EQ(a->item->accessoryView->getSize().height, 58);
    EXPECT_EQ(a->item->accessoryView->getPosition().x, bar->getSize().width - 120);
    navigation->popAllViewControllers(0);
    EXPECT_EQ(a->item->accessoryView->getParent(), nullptr);
}

TEST_F(NavigationControllerTest, ConfiguringTheBackButtonMustNotMoveIt) {
    const std::shared_ptr<UINavigationBar>& bar = navigation->getNavigationBar();
    bar->configureBackButton([](UIButton* button) { button->setTextColor(UIColor{1, 0, 0, 1}, 63); });
    EXPECT_DEATH(bar->configureBackButton([](UIButton* button) {
        button->setPosition({3, 0});
    }),
                 "posBefore == posAfter");
    auto bare = makeSharedView<UINavigationBar>("navtst9-3#UINavigationBar", math::vec2{0, 0},
                                                UISize{300, 60}, nullptr);
    bare->setComponents(UINavigationBar::Components::Title);
    EXPECT_DEATH(bare->setBackButtonAlwaysVisible(true), "has_flag");
    EXPECT_DEATH(bare->setIconText(u"x"), "iconLbl_");
}

} // namespace

namespace {

// A navigation controller shown directly in a view fills it; one that is the child of another controller
// keeps the place its parent gave its view, also when the parent appears again after a push and a pop.
TEST_F(NavigationControllerTest, AChildControllersViewKeepsThePlaceItsParentGaveIt) {
    EXPECT_EQ(navigation->getView()->getSize().width, host->getSize().width);
    EXPECT_EQ(navigation->getView()->getSize().height, host->getSize().height);
    auto parent = make("parent");
    auto child = std::make_shared<UINavigationController>(3);
    parent->addChildViewController(child);
    parent->getView()->addChild(child->getView());
    // Placed by the parent alone, as a workspace places its panes.
    child->getView()->setAutoresizingMask(ui::kResizeNone);
    child->getView()->setPosition({320, 10});
    child->getView()->setSize({300, 200});
    const auto expectPlaced = [&child](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(child->getView()->getPosition().x, 320);
        EXPECT_EQ(child->getView()->getPosition().y, 10);
        EXPECT_EQ(child->getView()->getSize().width, 300);
        EXPECT_EQ(child->getView()->getSize().height, 200);
    };
    navigation->pushViewController(parent, 0);
    ASSERT_EQ(child->getCurrentState(), AS_DidAppear);
    expectPlaced("first shown");
    navigation->pushViewController(make("over"), 0);
    EXPECT_TRUE(navigation->getTopViewController()->popFromNavigation(0, nullptr));
    ASSERT_EQ(child->getCurrentState(), AS_DidAppear);
    expectPlaced("shown again");
}

} // namespace
