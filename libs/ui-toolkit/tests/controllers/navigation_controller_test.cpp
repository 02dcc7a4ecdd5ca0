// The navigation container: what its controllers go through when they are pushed and popped, and where
// their views go.

#include "ui/navigation_controller.h"
#include "ui/view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;

class LoggingController final : public UIViewController {
public:
    LoggingController(std::vector<std::string>* log, const char* name) : log_(log), name_(name) {}
    void viewWillAppear(UIViewController*, AnyData*) override { note("willAppear"); }
    void viewDidAppear() override { note("didAppear"); }
    void viewWillDisappear(UIViewController*) override { note("willDisappear"); }
    void viewDidDisappear() override { note("didDisappear"); }
    int getPreferredWindowStyle() const override { return 2; }

private:
    void note(const char* what) { log_->push_back(std::string(name_) + ":" + what); }
    std::vector<std::string>* log_;
    const char* name_;
};

class NavigationControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = makeSharedUIView("navcon9-1#UIView", {0, 0}, {640, 480});
        navigation->setContentInsets(UIInsets{10, 20, 30, 40});
        navigation->showInView(*host, nullptr);
    }
    std::shared_ptr<LoggingController> make(const char* name) {
        return std::make_shared<LoggingController>(&log, name);
    }

    std::vector<std::string> log;
    std::shared_ptr<UIView> host;
    std::shared_ptr<UINavigationController> navigation = std::make_shared<UINavigationController>(3);
};

TEST_F(NavigationControllerTest, PushAndPopStepTheTopControllersInTurn) {
    auto first = make("first");
    auto second = make("second");
    navigation->pushViewController(first, true, nullptr);
    navigation->pushViewController(second, true, nullptr);
    EXPECT_EQ((std::vector<std::string>{"first:willAppear", "first:didAppear", "first:willDisappear",
                                        "first:didDisappear", "second:willAppear", "second:didAppear"}),
              log);
    EXPECT_EQ(navigation->getTopViewController(), second.get());
    EXPECT_EQ(second->getNavigation(), navigation.get());
    EXPECT_EQ(first->getView()->getParent(), nullptr) << "only the top controller's view is shown";

    // The top view fills the container inside the content insets {left 10, top 20, right 30, bottom 40}.
    UIView& top = *second->getView();
    EXPECT_EQ(top.getParent(), navigation->getView().get());
    EXPECT_EQ(navigation->getView()->getSize().width, 640);
    EXPECT_EQ(top.getPosition().x, 10);
    EXPECT_EQ(top.getPosition().y, 20);
    EXPECT_EQ(top.getSize().width, 600);
    EXPECT_EQ(top.getSize().height, 420);

    log.clear();
    EXPECT_TRUE(second->popFromNavigation(true, nullptr));
    EXPECT_EQ((std::vector<std::string>{"second:willDisappear", "second:didDisappear", "first:willAppear",
                                        "first:didAppear"}),
              log);
    EXPECT_EQ(second->getNavigation(), nullptr);
    EXPECT_FALSE(second->isViewLoaded()) << "a popped controller lets go of its view";
    EXPECT_EQ(first->getView()->getParent(), navigation->getView().get());
}

TEST_F(NavigationControllerTest, PopAllEmptiesTheStackAndAnswersFalseWhenEmpty) {
    EXPECT_FALSE(navigation->popAllViewControllers(false));
    EXPECT_FALSE(navigation->popViewController(false, nullptr));
    EXPECT_EQ(navigation->getTopViewController(), nullptr);
    EXPECT_EQ(navigation->topViewController(), nullptr);
    auto first = make("first");
    auto second = make("second");
    navigation->pushViewController(first, false, nullptr);
    navigation->pushViewController(second, false, nullptr);
    EXPECT_TRUE(navigation->popAllViewControllers(false));
    EXPECT_EQ(navigation->getViewControllerCount(), 0u);
    EXPECT_EQ(first->getCurrentState(), AS_DidDisappear);
    EXPECT_EQ(second->getCurrentState(), AS_DidDisappear);
    EXPECT_EQ(first->getNavigation(), nullptr);
}

TEST_F(NavigationControllerTest, TheTopControllerFollowsTheContainer) {
    auto first = make("first");
    navigation->pushViewController(first, false, nullptr);
    log.clear();
    navigation->hideAndUnload();
    EXPECT_EQ((std::vector<std::string>{"first:willDisappear", "first:didDisappear"}), log);
    EXPECT_FALSE(first->isViewLoaded());
    // Still on the stack: shown again with the container.
    navigation->showInView(*host, nullptr);
    EXPECT_EQ(first->getCurrentState(), AS_DidAppear);
    EXPECT_EQ(first->getView()->getParent(), navigation->getView().get());
}

TEST_F(NavigationControllerTest, AControllerLeavingTheContainerForgetsIt) {
    auto first = make("first");
    navigation->pushViewController(first, false, nullptr);
    navigation.reset();
    EXPECT_EQ(first->getNavigation(), nullptr);
}

} // namespace
