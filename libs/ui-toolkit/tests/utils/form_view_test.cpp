// The form view's rows and groups and its layout pass, with the monospaced text context (8 x 16 per unit):
// the column values, the heights of each kind of row, the composition modes, group hiding with its
// animation and focus, vertical centring, the focus chain and the fatal checks.

#include "support/widget_fixture.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/callout.h"
#include "ui/checkbox.h"
#include "ui/drop_down_list.h"
#include "ui/form_view.h"
#include "ui/label.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace ui;

class FormViewTest : public testing_support::WidgetTest {
protected:
    void SetUp() override { UIAnimation::manager().stopAllAnimations(); }
    void TearDown() override { UIAnimation::manager().stopAllAnimations(); }
    std::shared_ptr<UIFormView> makeForm(UISize size) {
        auto form = makeSharedView<UIFormView>("formvt9-1#UIFormView", math::vec2{0, 0}, size);
        attach(form);
        return form;
    }
    void layout() { manager.root->updateLayout(false); }
    void settle() {
        for (int i = 0; i < 40 && UIAnimation::manager().needsUpdate(); ++i) {
            UIAnimation::manager().advance(0.05f);
            layout();
        }
        layout();
    }
    static const UIFormView::Row& row(const UIFormView& form, std::size_t i) { return form.getRows()[i]; }
};

TEST_F(FormViewTest, TheColumnIsCentredAndLimitedByTheItemAndContentWidths) {
    struct Case {
        float formWidth, itemWidth, maxContent;
        float wi, xi, wc, xc;
    };
    for (const Case c : {Case{600, 0, 0, 536, 32, 536, 32}, Case{1000, 350, 500, 350, 325, 500, 250},
                         Case{1000, 0, 500, 500, 250, 500, 250}}) {
        SCOPED_TRACE(c.formWidth + c.itemWidth);
        auto form = makeForm({c.formWidth, 400});
        form->setItemWidth(c.itemWidth);
        form->setMaxContentWidth(c.maxContent);
        form->addButton(u"OK");
        form->addLabel(u"Wide", 1);
        layout();
        EXPECT_FLOAT_EQ(row(*form, 0).x, c.xi);
        EXPECT_FLOAT_EQ(row(*form, 0).width, c.wi);
        EXPECT_FLOAT_EQ(row(*form, 1).x, c.xc) << "a full-width row spans the content column";
        EXPECT_FLOAT_EQ(row(*form, 1).width, c.wc);
        form->removeFromParent(true);
    }
}

TEST_F(FormViewTest, EachKindOfRowHasItsHeight) {
    auto form = makeForm({600, 400});
    form->addButton(u"One");          // 0: 8 + 48 + 16
    form->addButton(u"Two");          // 1
    form->addCheckbox(u"Check");      // 2: 48
    form->addToggle(u"Toggle");       // 3: 48
    form->addSeparator(4, 6);         // 4: 4 + 2 + 6
    form->addSpacing(0);              // 5: 0
    form->addSectionTitle(u"First");  // 6: 0 + 30 + 8
    form->addSectionTitle(u"Second"); // 7: 16 + 30 + 8
    auto view = makeSharedUIView("formvt9-2#UIView", {0, 0}, {100, 40});
    form->addView(view, {0, 5, 0, 7}); // 8: 5 + 40 + 7
    form->addCallout(60);              // 9: floats, 10: spacer of 60
    form->addLabel(u"Short", 0);       // 11: max(20, 16) + 8
    const char16_t* options[] = {u"A", u"B"};
    form->addDropDownList(nullptr, options, 2, 1); // 12: 72
    layout();
    const float expected[] = {72, 72, 48, 48, 12, 0, 38, 54, 52, 0, 60, 28, 72};
    ASSERT_EQ(form->getRows().size(), std::size(expected));
    float y = 10;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(row(*form, i).height, expected[i]);
        EXPECT_FLOAT_EQ(row(*form, i).y, y);
        if (i != 9) {
            y += expected[i];
        }
    }
    EXPECT_FLOAT_EQ(form->getFormContentHeight(), y + 10);
    EXPECT_FLOAT_EQ(form->getContentSize().height, y + 10);
    // The container and the button got their frames.
    EXPECT_FLOAT_EQ(row(*form, 0).container->getPosition().y, 10);
    EXPECT_FLOAT_EQ(row(*form, 0).items[0].view->getPosition().y, 8);
    EXPECT_FLOAT_EQ(row(*form, 0).items[0].view->getSize().width, 536);
    EXPECT_FLOAT_EQ(row(*form, 7).items[0].view->getPosition().y, 16);
    EXPECT_EQ(static_cast<UIDropDownList*>(row(*form, 12).items[0].view)->getSelectedIndex(), 1);
}

TEST_F(FormViewTest, CompositionModesPlaceTheSecondItem) {
    auto form = makeForm({1000, 600});
    form->setItemWidth(350);
    const int columns = form->beginRowComposition(0);
    form->addButton(u"A");
    form->addButton(u"B");
    form->addButton(u"C");
    form->endRowComposition();
    const int stacked = form->beginRowComposition(1);
    form->addButton(u"D");
    form->addButton(u"E");
    form->endRowComposition();
    form->setMaxContentWidth(500); // content column 500, item column 350: 75 of room on the right
    const int beside = form->beginRowComposition(2);
    form->addTextField(nullptr, nullptr, 0);
    auto narrow = form->addButton(u"Go"); // preferred width: its content + 20
    form->endRowComposition();
    layout();

    const auto& c = row(*form, static_cast<std::size_t>(columns));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(c.items[static_cast<std::size_t>(i)].width, 114);
        EXPECT_FLOAT_EQ(c.items[static_cast<std::size_t>(i)].x, 118.0f * static_cast<float>(i));
    }
    const auto& s = row(*form, static_cast<std::size_t>(stacked));
    EXPECT_FLOAT_EQ(s.items[1].y, 66);
    EXPECT_FLOAT_EQ(s.items[1].width, 350);
    EXPECT_FLOAT_EQ(s.height, 130);

    const auto& b = row(*form, static_cast<std::size_t>(beside));
    ASSERT_LE(b.items[1].preferredWidth, 70);
    EXPECT_FLOAT_EQ(b.items[1].width, 70) << "beside: the room right of the item column less 5";
    EXPECT_FLOAT_EQ(b.height, 72);
    form->setMaxContentWidth(360); // 5 of room: below
    layout();
    EXPECT_FLOAT_EQ(row(*form, static_cast<std::size_t>(beside)).items[1].y, 48 + 16 + 2);
    EXPECT_FLOAT_EQ(row(*form, static_cast<std::size_t>(beside)).height, 72 + 48 + 8 + 2);
    EXPECT_NE(narrow, nullptr);
}

TEST_F(FormViewTest, ACheckboxGroupHidesItsRowsWithAnAnimationAndTakesTheFocusAway) {
    auto form = makeForm({600, 800});
    std::vector<std::pair<int, bool>> toggled;
    form->onCheckboxGroupToggled = [&toggled](int group, bool visible) {
        toggled.emplace_back(group, visible);
    };
    form->addButton(u"Before");
    const UIFormView::GroupHandle group = form->addCheckboxGroup(u"Hide details", nullptr, 1);
    auto field = form->addTextField(u"Name", nullptr, 0);
    const UIFormView::GroupHandle nested = form->pushGroup();
    form->addButton(u"Nested");
    form->addSpacing(12);
    form->popGroup();
    form->popGroup();
    auto after = form->addButton(u"After");
    layout();
    auto* checkbox = static_cast<UICheckbox*>(row(*form, 1).items[0].view);
    EXPECT_FALSE(checkbox->isChecked()) << "inverted: unchecked while the group shows";
    const float afterY = after->getParent()->getPosition().y;
    field->becomeFirstResponder();
    ASSERT_TRUE(manager.isFirstResponder(field.get()));

    checkbox->setChecked(true, true);
    EXPECT_EQ(toggled, (std::vector<std::pair<int, bool>>{{group.data, false}}));
    EXPECT_FALSE(form->isGroupVisible(group));
    EXPECT_TRUE(form->isGroupVisible(nested)) << "a nested group keeps its own flag";
    layout();
    EXPECT_FALSE(manager.isFirstResponder(field.get())) << "a hidden field gives up the focus";
    EXPECT_TRUE(row(*form, 3).hidden) << "the nested group follows its parent";
    UIAnimation::manager().advance(0.15f);
    const float midway = after->getParent()->getPresentationPosition().y;
    EXPECT_LT(midway, afterY);
    settle();
    EXPECT_FLOAT_EQ(row(*form, 2).height, 0);
    EXPECT_FLOAT_EQ(row(*form, 2).container->getPresentationAlpha(), 0);
    EXPECT_FLOAT_EQ(row(*form, 4).height, 12) << "a spacer row keeps its height in a hidden group";
    EXPECT_FLOAT_EQ(after->getParent()->getPosition().y, afterY - 72 - 72);

    // The same visibility again: nothing happens.
    form->setGroupVisible(group, false, true);
    EXPECT_FALSE(form->subtreeNeedsLayout());
    // Shown from the screen: the checkbox follows without notifying.
    form->setGroupVisible(group, true, false);
    EXPECT_FALSE(checkbox->isChecked());
    EXPECT_EQ(toggled.size(), 1u);
    form->setGroupEnabled(nested, false);
    layout();
    EXPECT_FALSE(row(*form, 3).container->isEnabled());
}

TEST_F(FormViewTest, VerticalCentringMovesTheItemsNotTheRows) {
    auto form = makeForm({600, 500});
    auto view = makeSharedUIView("formvt9-3#UIView", {0, 0}, {100, 200});
    form->addView(view, {});
    form->setVerticalAlignment(1);
    layout();
    EXPECT_FLOAT_EQ(view->getPosition().y, 140);
    EXPECT_FLOAT_EQ(row(*form, 0).y, 10);
    view->setSize({100, 900});
    form->addSpacing(1);
    layout();
}

TEST_F(FormViewTest, TheFocusChainFollowsTheOrderOfAdding) {
    auto form = makeForm({600, 500});
    auto field = form->addTextField(u"Name", u"x", 0);
    form->addLabel(u"Not focusable", 0);
    auto checkbox = form->addCheckbox(u"Check");
    auto button = form->addButton(u"Go");
    std::shared_ptr<UIView> v = field;
    while (v->getNextFirstResponder() && v->getNextFirstResponder() != checkbox) {
        v = v->getNextFirstResponder();
    }
    EXPECT_EQ(v->getNextFirstResponder(), checkbox) << "after the field's own chain";
    EXPECT_EQ(checkbox->getNextFirstResponder(), button);
}

TEST_F(FormViewTest, MisuseIsFatal) {
    auto form = makeForm({600, 500});
    form->beginRowComposition(0);
    EXPECT_DEATH(form->beginRowComposition(0), "Cannot compose nested Rows!");
    form->endRowComposition();
    EXPECT_DEATH(form->endRowComposition(), "Cannot end row composition");
    EXPECT_DEATH(form->pushGroup(UIFormView::GroupHandle{7}), "logical group that does not exist");
    UIFormTextFieldEntry entry = form->addTextFieldWithMessage(u"IP", nullptr);
    EXPECT_FALSE(entry.validate().valid) << "no validator: all zero";
    EXPECT_TRUE(entry.isEmpty());
    form->popGroup();
    form->popGroup(); // the root group stays
    form->addButton(u"Still fine");
    layout();
}

} // namespace
