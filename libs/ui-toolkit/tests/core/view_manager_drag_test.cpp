// Drag and drop inside the window: a source, an image that follows the pointer, drop targets with drop
// handlers; the phases each target receives are recorded.

#include "support/screenshot_window.h"
#include "support/view_golden_fixture.h"
#include "support/view_manager_fixture.h"
#include "ui/image_view.h"

#include <gtest/gtest.h>

namespace {

using testing_support::mouseEvent;
using testing_support::ProbeView;
using namespace ui;

class ViewManagerDragTest : public testing_support::ViewManagerFixture {
protected:
    void SetUp() override {
        ViewManagerFixture::SetUp();
        source = addProbe(*content, 10, 10, 100, 40, "source");
        left = addProbe(*content, 200, 200, 200, 200, "left");
        right = addProbe(*content, 500, 200, 200, 200, "right");
        for (ProbeView* target : {left.get(), right.get()}) {
            target->setDropHandler([this, target](void* payload) {
                handled.push_back(target);
                return payload == data.get() && refuse != target;
            });
        }
        root->updateLayout(false);
        data = std::make_shared<UIDragAndDropData>();
        data->source = source;
        data->image = makeSharedUIView("viewma9-4#UIView", {0, 0}, {100, 40});
        data->grabPoint = {20, 10};
        data->imageOffset = {-20, -10};
        data->onEnd = [this](bool animateBack) { ended.push_back(animateBack ? 1 : 0); };
        data->onDropped = [this](UIView* target) { dropped = target; };
    }

    bool begin() {
        UIEvent grab = mouseEvent(UIPointerPhase::Down, 30, 20, 30, 20, 0);
        return manager->beginDragAndDrop(data, &grab);
    }
    bool imageInTree() const { return data->image->getParent() == root.get(); }

    std::shared_ptr<ProbeView> source, left, right;
    std::shared_ptr<UIDragAndDropData> data;
    std::vector<ProbeView*> handled;
    std::vector<int> ended;
    UIView* dropped = nullptr;
    ProbeView* refuse = nullptr;
};

TEST_F(ViewManagerDragTest, DropOnATargetThatTakesIt) {
    ASSERT_TRUE(manager->setFirstResponder(source));
    ASSERT_TRUE(begin());
    EXPECT_NE(manager->getFirstResponder(), source.get()); // the source lost the focus to the image
    EXPECT_TRUE(imageInTree());
    EXPECT_EQ(data->image->getPosition().x, 10); // covers the source where it was grabbed
    EXPECT_EQ(data->image->getPosition().y, 10);

    move(300, 300);
    EXPECT_EQ(manager->getDropTarget(), left.get());
    EXPECT_EQ(data->image->getPosition().x, 280);
    move(310, 300);
    EXPECT_EQ((std::vector<int>{0, 3, 1}), left->drops); // query, then probe and still-over
}

TEST_F(ViewManagerDragTest, ReleaseOnATargetDeliversThePayload) {
    ASSERT_TRUE(begin());
    move(300, 300);
    EXPECT_TRUE(release(300, 300));
    EXPECT_EQ((std::vector<ProbeView*>{left.get()}), handled);
    EXPECT_EQ(dropped, left.get());
    EXPECT_TRUE(ended.empty());
    EXPECT_EQ(manager->getDragOperation(), nullptr);
    EXPECT_FALSE(imageInTree()); // dropPoint (0, 0): gone at once
    EXPECT_EQ(left->drops.back(), 4);
}

TEST_F(ViewManagerDragTest, ALandingAnimationKeepsTheOperationUntilItEnds) {
    data->dropPoint = {50, 50};
    ASSERT_TRUE(begin());
    move(300, 300);
    release(300, 300);
    EXPECT_EQ(manager->getDragOperation(), data);
    EXPECT_TRUE(imageInTree());
    settleAnimations();
    EXPECT_EQ(manager->getDragOperation(), nullptr);
    EXPECT_FALSE(imageInTree());
    EXPECT_TRUE(ended.empty());
}

TEST_F(ViewManagerDragTest, RefusedOrVetoedDropsFlyBack) {
    refuse = left.get();
    ASSERT_TRUE(begin());
    move(300, 300);
    release(300, 300);
    EXPECT_EQ((std::vector<ProbeView*>{left.get()}), handled);
    EXPECT_EQ((std::vector<int>{1}), ended);
    EXPECT_EQ(dropped, nullptr);

    data->acceptTarget = [](UIView*) { return false; };
    handled.clear();
    ended.clear();
    ASSERT_TRUE(begin());
    move(600, 300);
    release(600, 300);
    EXPECT_TRUE(handled.empty()); // the veto comes before the drop handler
    EXPECT_EQ((std::vector<int>{1}), ended);
}

TEST_F(ViewManagerDragTest, ReleaseOverNothingFliesHomeAndFades) {
    ASSERT_TRUE(begin());
    move(900, 100);
    release(900, 100);
    EXPECT_EQ((std::vector<int>{1}), ended);
    EXPECT_EQ(manager->getDragOperation(), nullptr);
    EXPECT_TRUE(imageInTree()); // still flying
    settleAnimations();
    EXPECT_FALSE(imageInTree());
    EXPECT_EQ(data->image->getPosition().x, 10);
    EXPECT_EQ(data->image->getAlpha(), 0);
}

TEST_F(ViewManagerDragTest, MovingBetweenTargetsTellsTheOldOne) {
    ASSERT_TRUE(begin());
    move(300, 300);
    move(600, 300); // right claims it in the probe
    EXPECT_EQ(left->drops.back(), 5);
    EXPECT_EQ(manager->getDropTarget(), right.get());
    right->drops.clear();
    move(900, 100); // nobody: right lost it without successor, then nobody takes the query
    EXPECT_EQ((std::vector<int>{3, 1, 2, 0}), right->drops);
    EXPECT_EQ(manager->getDropTarget(), nullptr);
}

TEST_F(ViewManagerDragTest, ThePositionIsClampedAndLockedAxesStay) {
    data->lockY = true;
    ASSERT_TRUE(begin());
    move(1500, 2000); // outside the content view
    EXPECT_EQ(data->position.x, 1000);
    EXPECT_EQ(data->position.y, 800);
    EXPECT_EQ(data->image->getPosition().x, 1000 - 20);
    EXPECT_EQ(data->image->getPosition().y, 10);
}

TEST_F(ViewManagerDragTest, EscapeAPressOrUntrackedTargetsEndIt) {
    ASSERT_TRUE(begin());
    EXPECT_TRUE(key(UET_KeyDown, UIKeyCode::Enter)); // swallowed
    EXPECT_EQ(manager->getDragOperation(), data);
    key(UET_KeyDown, UIKeyCode::Escape);
    EXPECT_EQ(manager->getDragOperation(), nullptr);

    ASSERT_TRUE(begin());
    press(300, 300);
    EXPECT_EQ(manager->getDragOperation(), nullptr);
    EXPECT_EQ((std::vector<int>{1, 1}), ended);

    data->trackTargets = false;
    left->drops.clear();
    ASSERT_TRUE(begin());
    move(300, 300);
    release(300, 300);
    EXPECT_EQ((std::vector<int>{1, 1, 1}), ended);
    for (int phase : left->drops) {
        EXPECT_EQ(phase, 5);
    }
}

TEST_F(ViewManagerDragTest, AnOutsideDragLeavingTheWindowEndsWithoutAnimation) {
    data->source = root;
    data->grabPoint = {0, 0};
    data->imageOffset = {-16, -16};
    ASSERT_TRUE(manager->beginDragAndDrop(data, nullptr));
    move(300, 300);
    EXPECT_FALSE(manager->endDragAndDrop(false));
    EXPECT_FALSE(imageInTree());
    EXPECT_EQ((std::vector<int>{0}), ended);
    EXPECT_EQ(left->drops.back(), 5);
}

// A drag that brings no image of its own shows a screenshot of its source, drawn headless (EGL, llvmpipe).
class ViewManagerDragImageTest : public testing_support::ViewGoldenTest {
protected:
    bool loadsBitmaps() const override { return true; }
};

TEST_F(ViewManagerDragImageTest, ADragWithoutAnImageShowsTheSourcesScreenshot) {
    testing_support::ScreenshotWindow window(renderer, &drawContext());
    const UISize size{200, 120};
    auto root = makeSharedUIView("viewma9-5#UIView", {0, 0}, size);
    root->setBackgroundColor(UIColor{0.95f, 0.95f, 0.95f, 1});
    UIViewManagerImpl manager(root, UIRect{0, 0, 0, 0});
    manager.attach(nullptr, nullptr, &window);
    auto source = makeSharedUIView("viewma9-6#UIView", {30, 20}, {80, 50});
    source->setBackgroundColor(UIColor{1, 0.9f, 0.5f, 1});
    source->setBorder(UIColor{0.2f, 0.2f, 0.6f, 1}, 15, 2);
    auto mark = makeSharedUIView("viewma9-7#UIView", {50, 10}, {20, 30});
    mark->setBackgroundColor(UIColor{0.1f, 0.5f, 0.2f, 1});
    source->addChild(mark);
    manager.getContentViewShared()->addChild(source);
    root->updateLayout(false);
    const testing_support::Pixels before = renderViewTree(*root, size, 1.0f);

    auto data = std::make_shared<UIDragAndDropData>();
    data->source = source;
    const UIEvent grab = mouseEvent(UIPointerPhase::Down, 50, 40, 50, 40, 0);
    ASSERT_TRUE(manager.beginDragAndDrop(data, &grab));
    EXPECT_EQ(window.screenshots, 1);
    EXPECT_EQ(window.lastFlags, 0u);
    auto* image = dynamic_cast<UIImageView*>(data->image.get());
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(image->getIdentifier(), "viewma0-7#UIImageView");
    ASSERT_NE(image->getImage().bitmap(), nullptr);
    EXPECT_EQ(image->getPosition().x, 30); // over the source, the grab point under the pointer
    EXPECT_EQ(image->getPosition().y, 20);

    // With the source hidden, the image alone shows it where it was.
    source->setHidden(true);
    const testing_support::Pixels dragging = renderViewTree(*root, size, 1.0f);
    expectSamePixels(cropPixels(before, 200, 30, 20, 80, 50), cropPixels(dragging, 200, 30, 20, 80, 50));
    manager.endDragAndDrop(false);
}

} // namespace
