// Modal controllers over the content: dimming, full-screen presentation, what input still reaches the
// content, and shut-down.

#include "support/view_manager_fixture.h"
#include "ui/view_controller.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using testing_support::ProbeView;
using namespace ui;

// A controller whose view is a probe of the given frame.
class ProbeController final : public UIViewController {
public:
    ProbeController(std::vector<std::string>* log, const char* name) : log_(log), name_(name) {}
    std::shared_ptr<UIView> onLoadView() override {
        probe = std::make_shared<ProbeView>(100, 100, 300, 200, log_, name_);
        return probe;
    }
    void onUnloadView() override { probe.reset(); }
    void viewDidAppear() override { log_->push_back(std::string(name_) + ":didAppear"); }
    void viewDidDisappear() override { log_->push_back(std::string(name_) + ":didDisappear"); }
    int getPreferredWindowStyle() const override { return 7; }

    std::shared_ptr<ProbeView> probe;

private:
    std::vector<std::string>* log_;
    const char* name_;
};

// A controller whose view presents other controllers when pressed, as a drop-down over a dialog opens its
// list.
class PresentingController final : public UIViewController {
public:
    class PresentingView final : public UIView {
    public:
        explicit PresentingView(std::function<void()> onPress)
            : UIView({100, 100}, {300, 200}), onPress_(std::move(onPress)) {}
        bool onPointerDown(const UIEvent& event) override {
            if (!isEventInside(event, false)) {
                return false;
            }
            onPress_();
            return true;
        }

    private:
        std::function<void()> onPress_;
    };

    explicit PresentingController(std::function<void()> onPress) : onPress_(std::move(onPress)) {}
    std::shared_ptr<UIView> onLoadView() override { return std::make_shared<PresentingView>(onPress_); }

private:
    std::function<void()> onPress_;
};

class ViewManagerModalTest : public testing_support::ViewManagerFixture {
protected:
    std::shared_ptr<ProbeController> controller(const char* name) {
        return std::make_shared<ProbeController>(&log, name);
    }
    std::size_t liveChildren(UIView& view) const { return view.liveChildCount(); }
};

TEST_F(ViewManagerModalTest, DimmedControllersStackWithTheirOwnDimmingViews) {
    auto first = controller("first");
    auto second = controller("second");
    manager->presentModalViewController(first, nullptr, UIViewManagerImpl::MK_Dimmed, nullptr);
    manager->presentModalViewController(second, nullptr, UIViewManagerImpl::MK_Dimmed, nullptr);
    UIView& layer = *manager->getModalLayer();
    EXPECT_FALSE(layer.isHidden());
    ASSERT_EQ(liveChildren(layer), 4u); // dimming, view, dimming, view
    EXPECT_STREQ(layer.getChildren()[2].view->getIdentifier(), "viewma0-6#UIView");
    EXPECT_EQ(layer.getChildren()[3].view, second->probe);
    EXPECT_TRUE(manager->isTopModalViewController(second.get()));
    settleAnimations();
    EXPECT_EQ(layer.getChildren()[2].view->getAlpha(), 1);
    EXPECT_EQ(second->getCurrentState(), AS_DidAppear);

    EXPECT_TRUE(manager->dismissModalViewController(true));
    EXPECT_EQ(second->getCurrentState(), AS_WillDisappear);
    settleAnimations();
    EXPECT_EQ(second->getCurrentState(), AS_DidDisappear);
    EXPECT_EQ(liveChildren(layer), 2u);
    EXPECT_FALSE(layer.isHidden());
    EXPECT_TRUE(manager->isTopModalViewController(first.get()));

    EXPECT_TRUE(manager->dismissModalViewController(false));
    EXPECT_TRUE(layer.isHidden());
    EXPECT_FALSE(manager->dismissModalViewController(false));
}

TEST_F(ViewManagerModalTest, FullScreenHidesCaptionAtOnceAndContentWhenShown) {
    auto full = controller("full");
    manager->presentModalViewController(full, nullptr, UIViewManagerImpl::MK_FullScreen, nullptr);
    EXPECT_FALSE(window.captionVisible);
    EXPECT_FALSE(content->isHidden());
    settleAnimations();
    EXPECT_TRUE(content->isHidden());

    manager->dismissModalViewController(true);
    EXPECT_FALSE(content->isHidden()); // at once
    EXPECT_FALSE(window.captionVisible);
    settleAnimations();
    EXPECT_TRUE(window.captionVisible);

    manager->presentModalViewController(full, nullptr, UIViewManagerImpl::MK_FullScreen, nullptr);
    manager->dismissModalViewController(false); // before the fade-in ended
    EXPECT_TRUE(window.captionVisible);
    settleAnimations();
    EXPECT_FALSE(content->isHidden());
    EXPECT_EQ(full->getCurrentState(), AS_DidDisappear);
}

TEST_F(ViewManagerModalTest, TheContentUnderTheModalLayerGetsNoInput) {
    auto field = addProbe(*content, 500, 500, 100, 30, "field");
    root->updateLayout(false);
    ASSERT_TRUE(manager->setFirstResponder(field));
    auto dialog = controller("dialog");
    manager->presentModalViewController(dialog, nullptr, UIViewManagerImpl::MK_Plain, nullptr);
    settleAnimations();                               // the dialog takes input once it appeared
    EXPECT_EQ(manager->getFirstResponder(), nullptr); // presenting resigned the field
    log.clear();
    key(UET_KeyDown, UIKeyCode::Enter); // without a first responder: the top content view
    EXPECT_FALSE(press(520, 510));      // under the modal layer
    EXPECT_EQ((std::vector<std::string>{"dialog:key"}), log);

    // Pass-through views of the top controller still receive presses.
    manager->setPassThroughViews(dialog.get(), {field});
    EXPECT_TRUE(press(520, 510));
    EXPECT_EQ(manager->getFirstResponder(), field.get());
    // Keys follow the first responder even under the modal layer.
    log.clear();
    key(UET_KeyDown, UIKeyCode::Enter);
    EXPECT_EQ((std::vector<std::string>{"field:key"}), log);

    EXPECT_TRUE(press(150, 150)); // the dialog's own view
    EXPECT_EQ(manager->getFirstResponder(), dialog->probe.get());
}

// The press that opens further modal controllers is routed to its end although the stack it was routed
// through has grown (and moved) meanwhile.
TEST_F(ViewManagerModalTest, APressThatPresentsMoreModalControllersEndsSafely) {
    std::vector<std::shared_ptr<UIViewController>> opened;
    auto dialog = std::make_shared<PresentingController>([&] {
        for (int i = 0; i < 8; ++i) {
            opened.push_back(controller("list"));
            manager->presentModalViewController(opened.back(), nullptr, UIViewManagerImpl::MK_Plain, nullptr);
        }
    });
    manager->presentModalViewController(dialog, nullptr, UIViewManagerImpl::MK_Plain, nullptr);
    manager->setPassThroughViews(dialog.get(), {content});
    settleAnimations();
    EXPECT_TRUE(press(150, 150));
    EXPECT_EQ(opened.size(), 8u);
    EXPECT_TRUE(manager->isTopModalViewController(opened.back().get()));
}

TEST_F(ViewManagerModalTest, ShutdownTakesEveryControllerDownAndPassesTheRootStyle) {
    auto root_controller = controller("root");
    manager->setRootViewController(root_controller);
    EXPECT_EQ(root_controller->getCurrentState(), AS_DidAppear);
    auto a = controller("a");
    auto b = controller("b");
    manager->presentModalViewController(a, nullptr, UIViewManagerImpl::MK_Dimmed, nullptr);
    manager->presentModalViewController(b, nullptr, UIViewManagerImpl::MK_FullScreen, nullptr);
    settleAnimations();
    log.clear();
    manager->shutdown();
    // The modal controllers go top first, then the root navigation stack is popped.
    EXPECT_EQ((std::vector<std::string>{"b:didDisappear", "a:didDisappear", "root:didDisappear"}), log);
    EXPECT_FALSE(manager->hasModalViewController());
    EXPECT_TRUE(manager->getModalLayer()->isHidden());
    EXPECT_TRUE(window.captionVisible);
    EXPECT_EQ(window.preferredStyle, 7);
    manager->teardown();
    EXPECT_EQ(root_controller->getCurrentState(), AS_DidDisappear);
    EXPECT_EQ(root_controller->getView()->getParent(), nullptr) << "its view left the window";
}

TEST_F(ViewManagerModalTest, TabStaysInsideTheTopModalController) {
    auto outside = addProbe(*content, 10, 10, 50, 20, "outside");
    outside->setSelfAsNextResponder();
    auto dialog = controller("dialog");
    manager->presentModalViewController(dialog, nullptr, UIViewManagerImpl::MK_Plain, nullptr);
    auto inside = addProbe(*dialog->probe, 10, 150, 50, 20, "inside");
    inside->setSelfAsNextResponder();
    inside->takesKeys = false;
    root->updateLayout(false);
    EXPECT_TRUE(key(UET_KeyDownUnhandled, UIKeyCode::Tab));
    EXPECT_EQ(manager->getFirstResponder(), inside.get());
}

} // namespace
