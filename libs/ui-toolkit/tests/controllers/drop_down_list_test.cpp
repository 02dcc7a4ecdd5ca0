// The drop-down list and its flyout presented through the real view manager: opening out of the shown item,
// choosing by pointer and keys, dismissal, the order of the notifications, scrolling without choosing,
// placement inside the window, the item layout and the wheel.

#include "support/event_fixtures.h"
#include "support/view_manager_fixture.h"
#include "ui/button.h"
#include "ui/drop_down_list.h"
#include "ui/flyout.h"
#include "ui/label.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;
using testing_support::mouseEvent;

class DropDownListTest : public testing_support::ViewManagerFixture {
protected:
    std::shared_ptr<UIDropDownList> makeList(float x, float y, int count, float itemHeight = 48) {
        auto list =
            makeSharedView<UIDropDownList>("dropdt9-1#UIDropDownList", math::vec2{x, y}, UISize{300, 48});
        for (int i = 0; i < count; ++i) {
            const std::u16string text = u"Option " + std::u16string(1, char16_t(u'A' + i % 26));
            auto label = makeSharedView<UILabel>("dropdt9-2#UILabel", math::vec2{0, 0},
                                                 UISize{200, itemHeight}, text.c_str());
            label->setViewTag(100 + i);
            list->insertItem(label, -1);
            if (itemHeight != 48) {
                label->setSize({200, itemHeight});
            }
        }
        list->onSelectionChanged = [this](UIDropDownList* l, const std::shared_ptr<UIView>& item) {
            events.push_back("changed:" + std::to_string(item ? l->indexOfItem(item.get()) : -1));
        };
        list->onItemCommitted = [this](UIDropDownList* l, const std::shared_ptr<UIView>& item) {
            events.push_back("committed:" + std::to_string(l->indexOfItem(item.get())));
        };
        list->onFlyoutClosed = [this](UIDropDownList*) { events.push_back("closed"); };
        content->addChild(list);
        root->updateLayout(false);
        return list;
    }
    void open(UIDropDownList& list) {
        list.openFlyout();
        settleAnimations();
    }
    void pressKey(UIKeyCode code) {
        if (!key(ui::UET_KeyDown, code)) {
            key(ui::UET_KeyDownUnhandled, code);
        }
    }
    // The window point at the middle of the flyout item at an index.
    math::vec2 itemCentre(UIDropDownList& list, int index) {
        UIView* item = list.getItem(index);
        return item->convertToWindow({item->getSize().width / 2, item->getSize().height / 2});
    }
    void click(math::vec2 p) {
        press(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y));
        release(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y));
    }

    std::vector<std::string> events;
};

TEST_F(DropDownListTest, ChoosingAnItemNotifiesAtOnceAndCommitsAfterTheFlyoutClosed) {
    auto list = makeList(100, 200, 3);
    list->selectIndex(1);
    events.clear();
    root->updateLayout(false);
    const math::vec2 shownAt = list->getItem(1)->getAbsoluteOrigin();
    open(*list);
    UIFlyout& flyout = *list->getFlyout();
    ASSERT_TRUE(list->getModalFlyout()->isPresented());
    EXPECT_TRUE(flyout.isShown());
    EXPECT_EQ(list->getCurrentView(), nullptr) << "the shown item went back into the flyout";
    // A list that fits without scrolling opens with its items' text in line with the shown item, its top
    // at the place the shown item stood.
    EXPECT_NEAR(list->getItem(1)->getAbsoluteOrigin().x, shownAt.x, 1);
    EXPECT_NEAR(flyout.getAbsoluteOrigin().y, shownAt.y, 1);
    EXPECT_FLOAT_EQ(flyout.getSize().height, 10 + 3 * 58);

    click(itemCentre(*list, 2));
    EXPECT_EQ(events, (std::vector<std::string>{"changed:2"}));
    settleAnimations();
    EXPECT_EQ(events, (std::vector<std::string>{"changed:2", "committed:2", "closed"}));
    EXPECT_FALSE(manager->hasModalViewController());
    EXPECT_TRUE(flyout.isHidden());
    EXPECT_EQ(list->getSelectedIndex(), 2);
    EXPECT_EQ(list->getCurrentView().get(), list->getItem(2));
    EXPECT_EQ(list->getItem(2)->getParent(), list.get());
    EXPECT_EQ(manager->getFirstResponder(), list.get()) << "the list takes the focus back";
}

TEST_F(DropDownListTest, DismissalsReportTheUnchangedSelectionAndCommitNothing) {
    struct Case {
        const char* name;
        int how; // 0 Escape, 1 press outside, 2 window deactivated
    };
    for (const Case c : {Case{"escape", 0}, Case{"outside", 1}, Case{"deactivated", 2}}) {
        SCOPED_TRACE(c.name);
        auto list = makeList(100, 200, 3);
        list->selectIndex(0);
        events.clear();
        open(*list);
        if (c.how == 0) {
            pressKey(UIKeyCode::Escape);
        } else if (c.how == 1) {
            click({900, 700});
        } else {
            UIEvent e = UIEvent::makeKey(ui::UET_WindowDeactivated, UIKeyCode::None, 0);
            send(e);
        }
        settleAnimations();
        EXPECT_EQ(events, (std::vector<std::string>{"changed:0", "closed"}));
        EXPECT_FALSE(manager->hasModalViewController());
        EXPECT_EQ(list->getCurrentView().get(), list->getItem(0));
        list->removeFromParent(true);
    }
}

TEST_F(DropDownListTest, ArrowKeysWrapAndEnterChooses) {
    auto list = makeList(100, 200, 3);
    list->selectIndex(0);
    list->becomeFirstResponder();
    pressKey(UIKeyCode::Down); // opens
    settleAnimations();
    ASSERT_TRUE(list->getModalFlyout()->isPresented());
    UIFlyout& flyout = *list->getFlyout();
    EXPECT_EQ(flyout.getHighlightedItem().get(), list->getItem(0));
    pressKey(UIKeyCode::Up);
    EXPECT_EQ(flyout.getHighlightedItem().get(), list->getItem(2)) << "Up from the first wraps to the last";
    pressKey(UIKeyCode::Down);
    EXPECT_EQ(flyout.getHighlightedItem().get(), list->getItem(0));
    pressKey(UIKeyCode::Down);
    events.clear();
    pressKey(UIKeyCode::Enter);
    settleAnimations();
    EXPECT_EQ(events, (std::vector<std::string>{"changed:1", "committed:1", "closed"}));
}

TEST_F(DropDownListTest, ALongListOpensFiveHundredHighAndADragChoosesNothing) {
    auto list = makeList(100, 100, 30);
    list->selectIndex(0);
    events.clear();
    open(*list);
    UIFlyout& flyout = *list->getFlyout();
    EXPECT_FLOAT_EQ(flyout.getSize().height, UIFlyout::kMaxListHeight);
    EXPECT_FLOAT_EQ(flyout.getScrollView()->getContentSize().height, 10 + 30 * 58);
    const math::vec2 p = itemCentre(*list, 3);
    const auto x = static_cast<int16_t>(p.x);
    auto y = static_cast<int16_t>(p.y);
    send(mouseEvent(UIPointerPhase::Down, x, y, x, y, 0));
    for (int i = 1; i <= 10; ++i) {
        const auto ny = static_cast<int16_t>(y - 12);
        send(mouseEvent(UIPointerPhase::MovedInContact, x, ny, x, y, 10 * i));
        y = ny;
    }
    send(mouseEvent(UIPointerPhase::Up, x, y, x, y, 120));
    EXPECT_TRUE(events.empty()) << "scrolling the list chose an item";
    EXPECT_TRUE(list->getModalFlyout()->isPresented());
    EXPECT_LT(flyout.getScrollView()->getContentOffset().y, 0);
}

TEST_F(DropDownListTest, TheOpenListStaysInsideTheWindow) {
    // Near the bottom: the list moves up so that it ends 37 above the bottom of the top-level layer.
    auto low = makeList(100, 740, 6);
    low->selectIndex(5);
    open(*low);
    const UIRect f = low->getFlyout()->getWindowFrame();
    EXPECT_LE(f.bottom, 800 - 37 + 0.5f);
    EXPECT_GE(f.top, 0);
    pressKey(UIKeyCode::Escape);
    settleAnimations();

    // Taller than the window: placed 16 from the top with the window's height less 32.
    auto tall = makeList(100, 300, 30);
    tall->selectIndex(20);
    root->setSize({1000, 400});
    manager->getContentViewShared()->setSize({1000, 400});
    root->updateLayout(false);
    open(*tall);
    const UIRect g = tall->getFlyout()->getWindowFrame();
    EXPECT_FLOAT_EQ(g.top, 16);
    EXPECT_FLOAT_EQ(g.height(), 400 - 32);
    pressKey(UIKeyCode::Escape);
    settleAnimations();

    // Right edge: kept 5 inside.
    root->setSize({1000, 800});
    manager->getContentViewShared()->setSize({1000, 800});
    auto right = makeList(900, 300, 3);
    right->selectIndex(0);
    open(*right);
    EXPECT_LE(right->getFlyout()->getWindowFrame().right, 1000 - 5 + 0.5f);
}

TEST_F(DropDownListTest, EveryOpenListStaysInsideTheWindowAtEverySize) {
    struct WindowSize {
        float w, h;
    };
    const WindowSize sizes[] = {{1000, 800}, {768, 560}, {480, 320}};
    const math::vec2 places[] = {{0, 0}, {0.5f, 0.5f}, {1, 1}, {0, 1}, {1, 0}, {0.2f, 0.9f}};
    for (const WindowSize ws : sizes) {
        for (const math::vec2 place : places) {
            for (int count : {3, 30}) {
                for (int selected : {0, count - 1}) {
                    SCOPED_TRACE(testing::Message()
                                 << ws.w << "x" << ws.h << " at " << place.x << "," << place.y << " items "
                                 << count << " selected " << selected);
                    root->setSize({ws.w, ws.h});
                    root->updateLayout(false);
                    auto list = makeList((ws.w - 300) * place.x, (ws.h - 48) * place.y, count);
                    list->selectIndex(selected);
                    open(*list);
                    const UIRect f = list->getFlyout()->getWindowFrame();
                    EXPECT_GE(f.left, 0);
                    EXPECT_GE(f.top, 0);
                    EXPECT_LE(f.right, ws.w + 0.5f);
                    EXPECT_LE(f.bottom, ws.h + 0.5f);
                    pressKey(UIKeyCode::Escape);
                    settleAnimations();
                    EXPECT_FALSE(manager->hasModalViewController());
                    list->removeFromParent(true);
                }
            }
        }
    }
}

TEST_F(DropDownListTest, ItemLayoutSkipsHiddenItemsButKeepsTheirSeparators) {
    auto list = makeList(100, 200, 2);
    list->addSeparator();
    auto third = makeSharedView<UILabel>("dropdt9-3#UILabel", math::vec2{0, 0}, UISize{200, 48}, u"Third");
    list->insertItem(third, -1);
    third->setHidden(true);
    UIFlyout& flyout = *list->getFlyout();
    flyout.setNeedsItemLayout();
    flyout.layoutItems();
    ASSERT_EQ(flyout.getSeparatorCount(), 1);
    EXPECT_EQ(flyout.getSeparator(0).itemIndex, 2);
    EXPECT_FLOAT_EQ(flyout.getSeparator(0).y, 10 + 2 * 58);
    EXPECT_FLOAT_EQ(flyout.getScrollView()->getContentSize().height, 10 + 2 * 58 + 11)
        << "the hidden item takes no room, its separator does";
    EXPECT_FLOAT_EQ(list->getItem(1)->getPosition().y, 68);
    EXPECT_FLOAT_EQ(list->getItem(1)->getPosition().x, 10);
}

TEST_F(DropDownListTest, AButtonInTheListIsNeverChosenByThePointerAndEnterOnlyFocusesIt) {
    auto list = makeList(100, 200, 1);
    list->selectIndex(0);
    auto button = makeSharedView<UIButton>("dropdt9-4#UIButton", math::vec2{0, 0}, UISize{200, 48}, u"Edit");
    list->insertItem(button, -1);
    events.clear();
    open(*list);
    UIFlyout& flyout = *list->getFlyout();
    EXPECT_EQ(flyout.itemAtPoint(button->getPosition()).item, nullptr);
    EXPECT_EQ(flyout.getHighlightedItem().get(), list->getItem(0));
    pressKey(UIKeyCode::Down);
    ASSERT_EQ(flyout.getHighlightedItem(), button);
    pressKey(UIKeyCode::Enter);
    EXPECT_EQ(flyout.getHighlightedItem(), nullptr);
    EXPECT_TRUE(list->getModalFlyout()->isPresented());
    EXPECT_TRUE(events.empty());
}

// A colour sample among the items (a plain view that takes no taps of its own) keeps its colour in the list
// and is chosen by a click as a text item is.
TEST_F(DropDownListTest, AColourSampleKeepsItsColourAndIsChosenByAClick) {
    auto list = makeList(100, 200, 1);
    list->selectIndex(0);
    const UIColor red{0.9f, 0.1f, 0.1f, 1};
    auto sample = makeSharedUIView("dropdt9-5#UIView", {0, 0}, {60, 32});
    sample->setBackgroundColor(red);
    sample->setUserInteractionMode(UIM_UserInteractionDisabledForViewOnly);
    list->insertItem(sample, -1);
    EXPECT_EQ(sample->getBackgroundColor(true).r, red.r);
    EXPECT_EQ(sample->getBackgroundColor(true).a, red.a);
    events.clear();
    open(*list);
    click(itemCentre(*list, 1));
    settleAnimations();
    EXPECT_EQ(events, (std::vector<std::string>{"changed:1", "committed:1", "closed"}));
    EXPECT_EQ(list->getSelectedIndex(), 1);
    EXPECT_EQ(sample->getBackgroundColor(true).r, red.r);
}

TEST_F(DropDownListTest, ACloseReplacedByANewOpeningNeitherHidesNorReports) {
    auto list = makeList(100, 200, 3);
    list->selectIndex(0);
    UIFlyout& flyout = *list->getFlyout();
    int hidden = 0;
    flyout.onDidHide = [&hidden](UIFlyout*, const std::shared_ptr<UIView>&, UIAnimationResult) { ++hidden; };
    content->addChild(list->getFlyout());
    flyout.show(UIRect{200, 100, 200, 100}, nullptr);
    settleAnimations();
    flyout.hide();
    UIAnimation::manager().advance(0.1f);
    flyout.setHidden(true); // a new opening starts while the old close still runs
    flyout.show(UIRect{200, 100, 200, 100}, nullptr);
    settleAnimations();
    EXPECT_EQ(hidden, 0);
    EXPECT_FALSE(flyout.isHidden());
    EXPECT_TRUE(flyout.isShown());
}

TEST_F(DropDownListTest, ABareFlyoutWithoutHandlersSelectsButStaysOpen) {
    auto flyout = makeSharedView<UIFlyout>("dropdt9-5#UIFlyout", math::vec2{0, 0}, UISize{200, 48});
    for (int i = 0; i < 3; ++i) {
        flyout->insertItem(
            makeSharedView<UILabel>("dropdt9-6#UILabel", math::vec2{0, 0}, UISize{180, 40}, u"Item"), -1);
    }
    content->addChild(flyout);
    flyout->show(UIRect{300, 300, 300, 300}, nullptr);
    settleAnimations();
    ASSERT_TRUE(flyout->isShown());
    EXPECT_EQ(manager->getFirstResponder(), flyout.get()) << "nothing selected: the flyout takes the keys";
    pressKey(UIKeyCode::Escape);
    EXPECT_TRUE(flyout->isShown()) << "Escape without a dismiss handler does nothing";
    pressKey(UIKeyCode::Down);
    pressKey(UIKeyCode::Enter);
    EXPECT_EQ(flyout->getSelectedItem(), flyout->itemAtIndex(0));
    settleAnimations();
    EXPECT_FALSE(flyout->isHidden()) << "Enter without handlers selects and leaves it open";
    EXPECT_FALSE(flyout->chooseItem(nullptr));
    EXPECT_EQ(flyout->itemAtIndex(-1), nullptr);
    EXPECT_EQ(flyout->itemAtIndex(3), nullptr);
    flyout->hide();
    settleAnimations();
    EXPECT_TRUE(flyout->isHidden());
}

TEST_F(DropDownListTest, SelectionWheelAndRemoval) {
    auto list = makeList(100, 200, 3);
    EXPECT_EQ(list->getSelectedIndex(), -1) << "labels are not selected by insertion";
    EXPECT_EQ(list->getCurrentView().get(), list->getPlaceholderLabel());
    list->setScrollWheelSelection(true);
    UIEvent wheel = UIEvent::makeKey(ui::UET_Wheel, UIKeyCode::None, 0);
    wheel.wheel = UIWheelPayload{-1, 150, 220, 1.0f / 3, 0, 0};
    send(wheel);
    EXPECT_EQ(list->getSelectedIndex(), -1) << "wheel up with nothing selected does nothing";
    wheel.wheel.deltaY = -1.0f / 3;
    send(wheel);
    EXPECT_EQ(list->getSelectedIndex(), 0);
    EXPECT_EQ(events.back(), "committed:0");
    list->selectItemWithTag(102);
    EXPECT_EQ(list->getSelectedIndex(), 2);
    list->selectIndex(-1);
    EXPECT_EQ(list->getSelectedIndex(), -1);
    EXPECT_EQ(events.back(), "changed:-1");
    EXPECT_EQ(list->getCurrentView().get(), list->getPlaceholderLabel());
    list->selectIndex(1);
    list->removeAllItems();
    EXPECT_EQ(list->getItemCount(), 0);
    EXPECT_EQ(list->getSelectedIndex(), -1);
    EXPECT_EQ(list->getCurrentView().get(), list->getPlaceholderLabel());
    EXPECT_EQ(list->getPlaceholderLabel()->getParent(), list.get());
    list->openFlyout();
    EXPECT_FALSE(list->getModalFlyout()->isPresented()) << "an empty list does not open";
}

TEST_F(DropDownListTest, TheBoxSitsBelowATitleAboveOrRightOfATitleLeft) {
    auto list = makeList(100, 200, 2);
    list->setSize({300, 60});
    list->setTitle(u"Mode", 0);
    list->selectIndex(0);
    root->updateLayout(false);
    UIView* shown = list->getCurrentView().get();
    EXPECT_FLOAT_EQ(shown->getPosition().x, 16);
    EXPECT_FLOAT_EQ(shown->getPosition().y, (60 - 12 - 48) / 2.0f + 12);
    list->setTitlePlacement(UIDropDownList::kTitleLeft);
    list->setTitle(u"Mode", 80);
    root->updateLayout(false);
    EXPECT_FLOAT_EQ(shown->getPosition().x, 85);
    EXPECT_FLOAT_EQ(shown->getPosition().y, 6);
}

} // namespace
