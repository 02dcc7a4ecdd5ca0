// The more control: its menu sized to the items, the five-item limit, the empty state, items destroyed
// elsewhere, the menu rectangle, and opening and closing the menu through the real view manager.

#include "support/view_manager_fixture.h"
#include "ui/button.h"
#include "ui/more_control.h"
#include "ui/popover_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace ui;

class MoreControlTest : public testing_support::ViewManagerFixture {
protected:
    std::shared_ptr<UIMoreControl> makeControl(float x, float y) {
        auto control = makeSharedView<UIMoreControl>("moreco9-1#UIMoreControl", math::vec2{x, y},
                                                     UISize{48, 48}, u"\uE5D4");
        content->addChild(control);
        return control;
    }
    // A view whose content (one child) is `width` wide.
    std::shared_ptr<UIView> makeItem(float width) {
        auto item = makeSharedUIView("moreco9-2#UIView", {0, 0}, {width, 48});
        item->addChild(makeSharedUIView("moreco9-3#UIView", {0, 0}, {width, 20}));
        return item;
    }
};

TEST_F(MoreControlTest, TheMenuStacksUpToFiveItemsAtTheWidestWidth) {
    auto control = makeControl(900, 100);
    std::vector<std::shared_ptr<UIView>> items;
    for (float w : {120.0f, 300.0f, 80.0f, 90.0f, 100.0f, 110.0f}) {
        items.push_back(makeItem(w));
    }
    control->setHideWhenEmpty(true);
    EXPECT_TRUE(control->isHidden());
    for (std::size_t i = 0; i < 5; ++i) {
        control->addItem(items[i], true);
    }
    control->setHidden(true);
    control->addItem(items[5], true);
    EXPECT_FALSE(control->isHidden()) << "a sixth item is ignored but still shows the control";
    EXPECT_EQ(control->getItemSlotCount(), 5);
    EXPECT_EQ(items[5]->getParent(), nullptr);
    // The widest (300) is cut to 230.
    EXPECT_FLOAT_EQ(control->getMenuSize().width, 250);
    EXPECT_FLOAT_EQ(control->getMenuSize().height, 5 * 53 + 5);
    EXPECT_FLOAT_EQ(items[4]->getPosition().y, 5 + 4 * 53);
    EXPECT_FLOAT_EQ(items[4]->getSize().width, 230);

    // An item inserted first goes to the top.
    control->removeItem(items[4]);
    control->addItem(items[5], false);
    EXPECT_FLOAT_EQ(items[5]->getPosition().y, 5);
    EXPECT_FLOAT_EQ(items[0]->getPosition().y, 58);
}

TEST_F(MoreControlTest, RemovingTheLastItemDisablesAndHidesOnlyWhenAsked) {
    for (bool hideWhenEmpty : {false, true}) {
        auto control = makeControl(900, 100);
        control->setHideWhenEmpty(hideWhenEmpty);
        auto item = makeItem(100);
        control->addItem(item, true);
        EXPECT_TRUE(control->isEnabled());
        control->removeItem(makeItem(50)); // not held: nothing changes in the menu
        EXPECT_EQ(control->getItemSlotCount(), 1);
        control->removeItem(item);
        EXPECT_FALSE(control->isEnabled());
        EXPECT_EQ(control->isHidden(), hideWhenEmpty);
        EXPECT_EQ(item->getParent(), nullptr);
    }
}

TEST_F(MoreControlTest, AnItemDestroyedElsewhereKeepsItsSlotButTakesNoRoom) {
    auto control = makeControl(900, 100);
    auto kept = makeItem(100);
    control->addItem(kept, true);
    {
        auto gone = makeItem(100);
        control->addItem(gone, true);
        gone->removeFromParent(true);
    }
    control->getMenuContentView()->compactChildren(false);
    control->addItem(makeItem(60), true); // relayout; the temporary is owned by the menu now
    EXPECT_EQ(control->getItemSlotCount(), 3);
    EXPECT_FLOAT_EQ(control->getMenuSize().height, 2 * 53 + 5);
}

TEST_F(MoreControlTest, TheMenuHangsBelowTheControlNeverAboveY32AndOpensAsAPopover) {
    auto control = makeControl(900, 0);
    control->addItem(makeItem(100), true);
    UIRect r = control->getMenuRect();
    EXPECT_FLOAT_EQ(r.top, 32);
    EXPECT_FLOAT_EQ(r.right, 900 + 48 - 5);
    EXPECT_FLOAT_EQ(r.width(), 120);
    control->setPosition({900, 100});
    r = control->getMenuRect();
    EXPECT_FLOAT_EQ(r.top, 105);

    control->showMenu();
    settleAnimations();
    ASSERT_TRUE(control->getPopover());
    EXPECT_TRUE(control->getPopover()->isPresented());
    EXPECT_EQ(control->getPopover()->getOptions().permittedArrows, Arrow::None);
    EXPECT_NEAR(control->getMenuContentView()->getAbsoluteOrigin().y, 105, 1);
    control->dismissMenu();
    settleAnimations();
    EXPECT_FALSE(control->getPopover()->isPresented());
    EXPECT_FALSE(manager->hasModalViewController());
}

} // namespace
