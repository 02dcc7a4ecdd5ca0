// The side navigation in a real view manager: sliding in and out of its host on the animation clock, the
// presenter's notifications, items and their actions, and what the dimming layer lets through.

#include "support/view_manager_fixture.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/form_view.h"
#include "ui/icon_button.h"
#include "ui/side_navigation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;

class SideNavigationTest : public testing_support::ViewManagerFixture {
protected:
    void SetUp() override {
        ViewManagerFixture::SetUp();
        presenter = std::make_unique<SideNavigationPresenter>();
        presenter->onWillShow = [this] { notes.push_back("willShow"); };
        presenter->onDidShow = [this] { notes.push_back("didShow"); };
        presenter->onWillHide = [this] { notes.push_back("willHide"); };
        presenter->onDidHide = [this] { notes.push_back("didHide"); };
    }
    void TearDown() override {
        presenter.reset();
        ViewManagerFixture::TearDown();
    }
    SideNavigationItem item(const char16_t* title, int id, const char* note) {
        SideNavigationItem entry;
        entry.title = title;
        entry.glyph = u"\uE234";
        entry.id = id;
        entry.action = [this, note](UIButton*, const UIEvent&) { notes.push_back(note); };
        return entry;
    }
    void clickAt(float x, float y) {
        root->updateLayout(false);
        press(static_cast<int16_t>(x), static_cast<int16_t>(y));
        release(static_cast<int16_t>(x), static_cast<int16_t>(y));
    }
    void clickOn(const UIView& view) {
        root->updateLayout(false);
        const UIRect frame = view.getWindowFrame();
        clickAt((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
    }

    // Whether the probe behind took a press.
    bool pressed() const { return std::find(log.begin(), log.end(), "behind:down") != log.end(); }

    std::unique_ptr<SideNavigationPresenter> presenter;
    std::vector<std::string> notes;
};

TEST_F(SideNavigationTest, ItSlidesInOverItsHostAndOutAgain) {
    presenter->setHostView(content);
    presenter->show(true, true);
    EXPECT_EQ(notes, (std::vector<std::string>{"willShow"}));
    const auto& panel = presenter->getPanel();
    EXPECT_EQ(panel->getParent(), content.get());
    EXPECT_FLOAT_EQ(panel->getPresentationPosition().x, -240);
    EXPECT_FLOAT_EQ(panel->getSize().height, 800);
    EXPECT_FALSE(presenter->isShown());
    UIAnimation::manager().advance(0.1f);
    EXPECT_GT(panel->getPresentationPosition().x, -240);
    EXPECT_LT(panel->getPresentationPosition().x, 0);
    settleAnimations();
    EXPECT_TRUE(presenter->isShown());
    EXPECT_FLOAT_EQ(panel->getPresentationPosition().x, 0);
    EXPECT_FLOAT_EQ(presenter->getDimmingLayer()->getPresentationAlpha(), 1);
    EXPECT_EQ(notes, (std::vector<std::string>{"willShow", "didShow"}));
    presenter->show(true, true); // already in: nothing
    EXPECT_EQ(notes.size(), 2u);

    // The menu button closes it.
    clickOn(*panel->getMenuButton());
    EXPECT_FALSE(presenter->isShown());
    settleAnimations();
    EXPECT_EQ(notes, (std::vector<std::string>{"willShow", "didShow", "willHide", "didHide"}));
    EXPECT_EQ(panel->getParent(), nullptr);
    EXPECT_EQ(presenter->getDimmingLayer()->getParent(), nullptr);
}

TEST_F(SideNavigationTest, WithoutAHostNothingIsInsertedButTheStateStillComesIn) {
    presenter->show(true, false);
    settleAnimations();
    EXPECT_EQ(notes, (std::vector<std::string>{"didShow"}));
    EXPECT_TRUE(presenter->isShown());
    EXPECT_EQ(presenter->getPanel()->getParent(), nullptr);
    // A host that went away counts as none.
    presenter->hide();
    settleAnimations();
    auto host = makeSharedUIView("sidnte9-1#UIView", {0, 0}, {300, 300});
    presenter->setHostView(host);
    host.reset();
    notes.clear();
    presenter->show(false, false);
    settleAnimations();
    EXPECT_EQ(notes, (std::vector<std::string>{"didShow"}));
}

TEST_F(SideNavigationTest, ItemsRunTheirActionsAndOnlyPrimaryOnesAreEnabledById) {
    presenter->setPrimaryItems({item(u"Devices", 1, "devices"), item(u"Map", 2, "map")});
    presenter->setSecondaryItems({item(u"Help", 3, "help")});
    presenter->setHostView(content);
    presenter->show(true, true);
    settleAnimations();
    const auto& panel = presenter->getPanel();
    ASSERT_EQ(panel->getPrimaryItems().size(), 2u);
    const auto map = panel->getPrimaryItems()[1].button;
    EXPECT_FLOAT_EQ(map->getWindowFrame().top, 160 + 48);
    EXPECT_FLOAT_EQ(map->getWindowFrame().left, 12);
    clickOn(*map);
    clickOn(*panel->getSecondaryItems()[0].button);
    EXPECT_EQ(notes.back(), "help");
    EXPECT_EQ(notes[notes.size() - 2], "map");

    presenter->setItemEnabled(3, false); // only a secondary item has it
    EXPECT_TRUE(panel->getSecondaryItems()[0].button->isEnabled());
    presenter->setItemEnabled(2, false);
    EXPECT_FALSE(map->isEnabled());

    // Replacing a group drops the old buttons.
    const std::shared_ptr<UIFormView> oldForm = panel->getPrimaryForm();
    presenter->setPrimaryItems({item(u"Only", 4, "only")});
    EXPECT_EQ(oldForm->getParent(), nullptr);
    EXPECT_NE(panel->getPrimaryForm(), oldForm);
    EXPECT_EQ(panel->getPrimaryItems().size(), 1u);
    presenter->setPrimaryItems({});
    EXPECT_EQ(panel->getPrimaryForm(), nullptr);
}

TEST_F(SideNavigationTest, TheDimmingLayerSwallowsTouchesOnlyWhenShown) {
    addProbe(*content, 0, 0, 1000, 800, "behind");
    presenter->setHostView(content);
    presenter->show(false, false);
    settleAnimations();
    clickAt(600, 400);
    EXPECT_TRUE(pressed()) << "without dimming the rest of the host stays usable";
    log.clear();
    clickAt(100, 400);
    EXPECT_FALSE(pressed()) << "the panel covers the left 240 units";
    presenter->hide();
    settleAnimations();

    presenter->show(true, false);
    settleAnimations();
    log.clear();
    clickAt(600, 400);
    EXPECT_FALSE(pressed());
    EXPECT_TRUE(presenter->isShown()) << "a touch on the layer does not close the panel";
}

} // namespace
