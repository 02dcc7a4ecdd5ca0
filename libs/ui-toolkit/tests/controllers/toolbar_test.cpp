// Toolbar configurations and the views a toolbar builds from them: deferred rebuilds, toggle groups, actions,
// shortcuts and the fonts of titles.

#include "support/help_fixture.h"
#include "sys/task_queue.h"
#include "ui/event.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/toggle_button.h"
#include "ui/toolbar.h"

#include <gtest/gtest.h>

namespace {

using namespace ui;

// Counts the rebuilds its configuration asks for.
class CountingToolbar final : public UIToolbar {
public:
    using UIToolbar::UIToolbar;
    void configurationChanged() override {
        ++rebuilds;
        UIToolbar::configurationChanged();
    }
    int rebuilds = 0;
};

class ToolbarTest : public testing_support::HelpFixture {
protected:
    void SetUp() override {
        HelpFixture::SetUp();
        queue = sys::createTaskQueueManaged(nullptr, 1 << 16, 128, nullptr);
        sys::setMainTaskQueue(queue);
        toolbar = makeSharedView<CountingToolbar>("toolba9-1#CountingToolbar", math::vec2{0, 0},
                                                  UISize{800, 48}, UIToolbar::kLight);
        content->addChild(toolbar);
    }
    void TearDown() override {
        toolbar->clear();
        configuration.reset();
        sys::setMainTaskQueue(nullptr);
        sys::destroyTaskQueueManaged(queue);
        HelpFixture::TearDown();
    }
    void runQueue() { sys::executeTaskQueue(queue, -1); }
    std::vector<UIView*> arranged() const {
        std::vector<UIView*> views;
        for (const auto& entry : toolbar->getArrangedViews()) {
            views.push_back(entry.view.get());
        }
        return views;
    }

    sys::TaskQueueManaged* queue = nullptr;
    std::shared_ptr<CountingToolbar> toolbar;
    std::shared_ptr<UIToolbarConfiguration> configuration = std::make_shared<UIToolbarConfiguration>();
};

TEST_F(ToolbarTest, AdditionsInARowRebuildOnceAndAnUnchangedTitleNotifiesNothing) {
    toolbar->setConfiguration(configuration.get());
    for (const char16_t* title : {u"Open", u"Save", u"Undo", u"Redo", u"Print"}) {
        configuration->addButton(title, 0);
    }
    EXPECT_TRUE(configuration->isNotificationPending());
    EXPECT_EQ(toolbar->rebuilds, 0);
    runQueue();
    EXPECT_EQ(toolbar->rebuilds, 1);
    EXPECT_EQ(arranged().size(), 5u);

    const std::uint32_t id = configuration->item(1).id;
    configuration->setItemTitle(id, u"Save");
    EXPECT_EQ(toolbar->rebuilds, 1);
    configuration->setItemTitle(id, u"Save as");
    EXPECT_EQ(toolbar->rebuilds, 2);
    configuration->setItemState(id, 1);
    EXPECT_EQ(toolbar->rebuilds, 3);
    EXPECT_FALSE(arranged()[1]->isEnabled());
}

TEST_F(ToolbarTest, ASegmentedGroupBecomesOneGroupViewAndSeparateStyleStaysSeparate) {
    configuration->beginToggleGroup(1);
    for (const char16_t* glyph : {u"\uE001", u"\uE002", u"\uE003"}) {
        configuration->addToggleButton(glyph);
    }
    configuration->endToggleGroup();
    configuration->addFixedSpace(20);
    configuration->beginToggleGroup(0);
    configuration->addToggleButton(u"\uE004");
    configuration->addToggleButton(u"\uE005");
    configuration->endToggleGroup();
    configuration->beginToggleGroup(1); // a group that ends the configuration is still shown
    configuration->addToggleButton(u"\uE006");
    configuration->endToggleGroup();
    toolbar->setConfiguration(configuration.get());

    const std::vector<UIView*> views = arranged();
    ASSERT_EQ(views.size(), 5u);
    auto* group = dynamic_cast<UIToolbarGroupView*>(views[0]);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getMembers().size(), 3u);
    EXPECT_EQ(group->getSize().width, 3 * 48 + 16);
    group->updateLayout(false);
    EXPECT_EQ(group->getMembers()[1]->getPosition().x, 8 + 48);
    EXPECT_EQ(group->getMembers()[1]->getSize().width, 48);
    EXPECT_NE(dynamic_cast<UIToggleButton*>(views[2]), nullptr);
    EXPECT_NE(dynamic_cast<UIToggleButton*>(views[3]), nullptr);
    auto* last = dynamic_cast<UIToolbarGroupView*>(views[4]);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->getMembers().size(), 1u);
}

TEST_F(ToolbarTest, AGroupedToggleSelectsAloneAndALoneToggleRunsItsActionAndOffAction) {
    std::vector<std::string> ran;
    configuration->beginToggleGroup(0);
    for (const char* name : {"a", "b", "c"}) {
        UIToolbarItem& item = configuration->addToggleButton(u"\uE010");
        item.action = [&ran, name] { ran.push_back(name); };
    }
    configuration->endToggleGroup();
    UIToolbarItem& lone = configuration->addToggleButton(u"Grid");
    lone.action = [&ran] { ran.push_back("on"); };
    lone.offAction = [&ran] { ran.push_back("off"); };
    configuration->item(0).selected = true;
    toolbar->setConfiguration(configuration.get());

    auto* second = dynamic_cast<UIToggleButton*>(arranged()[1]);
    ASSERT_NE(second, nullptr);
    second->setSelected(true, true);
    EXPECT_EQ(ran, std::vector<std::string>{"b"});
    for (std::size_t i = 0; i < configuration->itemCount(); ++i) {
        EXPECT_EQ(configuration->item(i).selected, i == 1) << i;
    }
    EXPECT_FALSE(dynamic_cast<UIToggleButton*>(arranged()[0])->isSelected());

    auto* toggle = dynamic_cast<UIToggleButton*>(arranged()[3]);
    ASSERT_NE(toggle, nullptr);
    toggle->setSelected(true, true);
    toggle->setSelected(false, true);
    EXPECT_EQ(ran, (std::vector<std::string>{"b", "on", "off"}));
    EXPECT_FALSE(configuration->item(3).selected) << "a lone toggle's stored flag stays";
}

TEST_F(ToolbarTest, ShortcutsMatchKeyAndModifiersExactly) {
    int undo = 0;
    int other = 0;
    for (int* counter : {&undo, &other}) {
        UIToolbarItem& item = configuration->addButton(u"Undo", 0);
        item.shortcutKey = 90;
        item.shortcutModifiers = 2;
        item.action = [counter] { ++*counter; };
    }
    toolbar->setConfiguration(configuration.get());
    UIEvent wrong = UIEvent::makeKey(UET_KeyDownUnhandled, static_cast<UIKeyCode>(90), 6);
    EXPECT_FALSE(toolbar->onEvent(wrong));
    UIEvent right = UIEvent::makeKey(UET_KeyDownUnhandled, static_cast<UIKeyCode>(90), 2);
    EXPECT_TRUE(toolbar->onEvent(right));
    EXPECT_EQ(undo, 1);
    EXPECT_EQ(other, 1) << "both items with the shortcut run";
}

TEST_F(ToolbarTest, OneUnitTitlesUseTheGlyphFontAndLongerOnesTheTextFont) {
    configuration->addButton(u"\uE020", 0);
    configuration->addButton(u"Undo", 0);
    configuration->addToggleButton(u"Undo");
    UIToolbarItem& tipped = configuration->addButton(u"Redo", 1);
    tipped.tooltipText = u"Redo the last change";
    toolbar->setConfiguration(configuration.get());
    const std::vector<UIView*> views = arranged();
    auto font = [](UIView* view) {
        const auto& attributes = static_cast<UIButton*>(view)->getTextAttributes(kButtonStateNormal);
        return std::make_pair(attributes.fontStyle, attributes.fontSize);
    };
    EXPECT_EQ(font(views[0]), std::make_pair(kFontIcon20, 0.0f));
    EXPECT_EQ(font(views[1]), std::make_pair(kFontMedium, 14.0f));
    EXPECT_EQ(font(views[2]), std::make_pair(kFontMedium, 12.0f));
    EXPECT_GE(views[1]->getSize().width, 44);
    EXPECT_NE(dynamic_cast<UIToolbarButton*>(views[3]), nullptr);
    UIHelpAnnotation annotation;
    ASSERT_EQ(views[3]->getHelpAnnotations(&annotation, 1), 1);
    EXPECT_EQ(std::u16string(annotation.title), u"Redo the last change");
}

TEST_F(ToolbarTest, LabelsAreTheEntriesThatCollapseAndTitlesAreCutAt32Units) {
    configuration->addButton(u"Open", 0);
    configuration->addLabel(u"Status", 0);
    configuration->addSeparator(nullptr);
    const std::u16string longTitle(40, u'x');
    UIToolbarItem& item = configuration->addButton(longTitle.c_str(), 0);
    EXPECT_EQ(item.titleLength(), 32);
    toolbar->setConfiguration(configuration.get());
    const auto& entries = toolbar->getArrangedViews();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].flags & UIStackView::kEntryCollapsible, 0);
    EXPECT_NE(entries[1].flags & UIStackView::kEntryCollapsible, 0);
    EXPECT_NE(dynamic_cast<UIToolbarSeparator*>(entries[2].view.get()), nullptr);
    EXPECT_EQ(entries[2].view->getSize().width, 4);
}

} // namespace
