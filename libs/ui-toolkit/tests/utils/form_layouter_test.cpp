// The form layouter and its panels with the monospaced text context: the title column and its move above
// the controls, line breaking and placement of a row's elements, empty rows, the form's first width, header
// spacers, animated hiding and the fatal checks of the building order.

#include "support/widget_fixture.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/drop_down_list.h"
#include "ui/form_layouter.h"
#include "ui/scroll_view.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace ui;
using Row = UIFormLayouter::UIRowPanel;

class FormLayouterTest : public testing_support::WidgetTest {
protected:
    void SetUp() override { UIAnimation::manager().stopAllAnimations(); }
    void TearDown() override {
        UIAnimation::manager().stopAllAnimations();
        UIFormLayouter::setStyle(saved_);
    }
    std::shared_ptr<UIScrollView> begin(UIFormLayouter& layouter, float width) {
        auto view = layouter.begin({0, 0}, {width, 600}, UIRect{}, 0.382f, 0);
        attach(view);
        return view;
    }
    std::shared_ptr<UIView> box(float w, float h = 40) {
        return makeSharedUIView("formlt9-1#UIView", {0, 0}, {w, h});
    }
    void layout() { manager.root->updateLayout(false); }

    UIFormStyle saved_ = UIFormLayouter::getStyle();
};

TEST_F(FormLayouterTest, TheTitleMovesAboveTheControlsWhenTheRowGetsNarrow) {
    UIFormLayouter layouter(CL_Fill - 1);
    auto view = begin(layouter, 500);
    auto row = layouter.addRow(u"Name", 0, {}, box(100));
    layouter.end();
    EXPECT_FLOAT_EQ(row->getTitleColumnWidth(), 191);
    EXPECT_FLOAT_EQ(row->getElementAreaWidth(), 299);
    layout();
    const UIView* element = row->getElements()[0].view.get();
    EXPECT_FLOAT_EQ(element->getPosition().x, 201) << "beside the title";
    EXPECT_FLOAT_EQ(element->getSize().width, 299);
    EXPECT_FLOAT_EQ(row->getTitleLabel()->getPosition().y, 0);

    view->setSize({400, 600});
    layout();
    EXPECT_FLOAT_EQ(element->getPosition().x, 0) << "152 + 10 < 191: the title goes above";
    EXPECT_FLOAT_EQ(row->getTitleLabel()->getPosition().y, 7.5f);
    EXPECT_FLOAT_EQ(element->getPosition().y, 16 + 10);
    EXPECT_FLOAT_EQ(row->getSize().height, 16 + 10 + 40);
}

TEST_F(FormLayouterTest, ElementsShareALineOrWrapIntoSeveral) {
    struct Case {
        const char* name;
        float area;
        int count;
        float minimum, natural;
        int alignment;
        float x0, w0, y1; // first element's x and width, second element's y (-1: none)
    };
    const Case cases[] = {
        {"three wrap into two lines", 300, 3, 120, 120, 0, 0, 120, 0},
        {"narrow single element fills", 300, 1, 200, 400, 0, 0, 300, -1},
        {"right-aligned centred in its share", 300, 1, 200, 250, CL_Right, 25, 250, -1},
        {"two fit on one line", 300, 2, 100, 100, 0, 0, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIFormLayouter layouter(0);
        begin(layouter, c.area);
        std::shared_ptr<Row> row = layouter.beginRow(nullptr, 0, {}, UIRect{});
        row->setDefaultElementAlignment(0); // untitled rows centre their elements by default
        for (int i = 0; i < c.count; ++i) {
            layouter.addRowElement(box(c.natural, 40), c.minimum, c.alignment, false);
        }
        EXPECT_FLOAT_EQ(layouter.getRowElementSize().width, c.area);
        layouter.endRow();
        layouter.end();
        layout();
        ASSERT_TRUE(row);
        const auto& e = row->getElements();
        EXPECT_FLOAT_EQ(e[0].view->getPosition().x, c.x0);
        EXPECT_FLOAT_EQ(e[0].view->getSize().width, c.w0);
        if (c.count == 3) {
            EXPECT_FLOAT_EQ(e[1].view->getPosition().x, 130);
            EXPECT_FLOAT_EQ(e[2].view->getPosition().x, 0);
            EXPECT_FLOAT_EQ(e[2].view->getPosition().y, 50) << "second line: 40 + 10 lower";
            EXPECT_FLOAT_EQ(row->getSize().height, 90);
        } else if (c.count == 2) {
            EXPECT_FLOAT_EQ(e[1].view->getPosition().x, 110);
            EXPECT_FLOAT_EQ(row->getSize().height, 40);
        }
        manager.root->removeAllChildren(false);
    }
}

TEST_F(FormLayouterTest, ARowWithoutVisibleElementsCollapsesUnlessAlwaysShown) {
    for (bool always : {false, true}) {
        UIFormLayouter layouter(0);
        begin(layouter, 400);
        layouter.beginRow(nullptr, 0, {}, UIRect{});
        auto element = box(100);
        layouter.addRowElement(element, -1, 0, always);
        layouter.endRow();
        auto below = box(100);
        layouter.addView(below, 0.0f);
        layouter.end();
        element->setHidden(true);
        layout();
        EXPECT_FLOAT_EQ(below->getParent()->getPosition().y, always ? 40 + 10 : 10);
        manager.root->removeAllChildren(false);
    }
}

TEST_F(FormLayouterTest, BeginFormBuildsAtTheTitleWidthThenTakesItsSize) {
    UIFormLayouter layouter(0);
    auto view = layouter.beginForm({0, 0}, {700, 50}, 191, 0, UIRect{});
    attach(view);
    auto row = layouter.addRow(u"Title", 0, {}, box(50));
    EXPECT_FLOAT_EQ(row->getSize().width, 500);
    EXPECT_FLOAT_EQ(row->getTitleColumnWidth(), 191);
    layouter.end();
    EXPECT_FLOAT_EQ(view->getSize().width, 700);
    layout();
    EXPECT_FLOAT_EQ(row->getSize().width, 700);
    EXPECT_FLOAT_EQ(view->getContentSize().height, row->getSize().height);
}

TEST_F(FormLayouterTest, OnlyLaterHeadersGetASpacerWhenTheStyleAsks) {
    UIFormStyle style = UIFormLayouter::getStyle();
    style.spacerBeforeHeaders = true;
    UIFormLayouter::setStyle(style);
    UIFormLayouter layouter(0);
    auto view = begin(layouter, 400);
    layouter.addHeader(u"First");
    layouter.addHeader(u"Second");
    layouter.end();
    layout();
    UIView* column = view->getContentView()->getChildren()[0].view.get();
    ASSERT_EQ(column->liveChildCount(), 3u);
    EXPECT_FLOAT_EQ(column->getChildren()[1].view->getSize().height, 15);
}

TEST_F(FormLayouterTest, HidingARowMovesTheRowsBelowUpAndHidesItAtTheEnd) {
    UIFormLayouter layouter(0);
    begin(layouter, 400);
    auto first = layouter.addRow(
        nullptr, 0, {},
        makeSharedView<UIButton>("formlt9-2#UIButton", math::vec2{0, 0}, UISize{100, 40}, u"Go"));
    auto second = layouter.addRow(nullptr, 0, {}, box(100));
    const char16_t* options[] = {u"One", u"Two"};
    auto list = layouter.addDropDownRow(u"Mode", 0, {}, options, 2, 1);
    layouter.end();
    layout();
    EXPECT_EQ(list->getSelectedIndex(), 1);
    EXPECT_FLOAT_EQ(second->getPosition().y, 50);
    const std::shared_ptr<UIView> focused = first->getElements()[0].view;
    ASSERT_TRUE(manager.setFirstResponder(focused));
    UIFormLayouter::setPanelHidden(first, true, true);
    EXPECT_FALSE(manager.isFirstResponder(focused.get())) << "the hidden row's control gives up the focus";
    EXPECT_FLOAT_EQ(second->getPosition().y, 0) << "the target position moves at once";
    EXPECT_FALSE(first->isHidden()) << "it fades while it takes no room";
    UIAnimation::manager().advance(0.15f);
    const float midway = second->getPresentationPosition().y;
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 50);
    for (int i = 0; i < 10; ++i) {
        UIAnimation::manager().advance(0.05f);
    }
    EXPECT_TRUE(first->isHidden());
    layout();
    EXPECT_FLOAT_EQ(second->getPosition().y, 0);
}

TEST_F(FormLayouterTest, WrappersFitTheirViewsAndANestedColumnHidesAsAWhole) {
    UIFormLayouter layouter(0);
    begin(layouter, 400);
    auto picture = box(300, 150);
    layouter.addView(picture, 2.0f); // 300 wide at most, half as high
    auto placed = box(10, 10);
    layouter.addView(placed, [](UIView*, float width) { return UIRect{0, 20, 30, width - 20}; });
    auto nested = layouter.beginColumn(UIRect{0, 15, 0, 15});
    EXPECT_FLOAT_EQ(layouter.getWidth(), 370);
    layouter.addRow(nullptr, 0, {}, box(100));
    layouter.addRow(nullptr, 0, {}, box(100));
    layouter.endColumn();
    EXPECT_FLOAT_EQ(layouter.getWidth(), 400);
    auto after = layouter.addRow(nullptr, 0, {}, box(100));
    layouter.end();
    layout();
    EXPECT_FLOAT_EQ(picture->getSize().width, 300);
    EXPECT_FLOAT_EQ(picture->getSize().height, 150);
    EXPECT_FLOAT_EQ(picture->getPosition().x, 50) << "centred in the 400 wide wrapper";
    EXPECT_FLOAT_EQ(placed->getPosition().x, 20);
    EXPECT_FLOAT_EQ(placed->getSize().width, 360);
    EXPECT_FLOAT_EQ(nested->getSize().width, 400) << "a nested column's children fill its full width";
    EXPECT_FLOAT_EQ(nested->getSize().height, 40 + 10 + 40);
    const float afterY = after->getPosition().y;

    int calls = 0;
    nested->onVisibilityChanged = [&calls](UIFormLayouter::UIColumnPanel*, bool visible) {
        EXPECT_FALSE(visible);
        ++calls;
    };
    UIFormLayouter::setColumnVisible(nested, false, true, true);
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(after->getPosition().y, afterY - 100) << "the column and its spacing no longer count";
    for (int i = 0; i < 10; ++i) {
        UIAnimation::manager().advance(0.05f);
    }
    EXPECT_TRUE(nested->isHidden());
    UIFormLayouter::setColumnVisible(nested, false, true, true);
    EXPECT_EQ(calls, 1) << "already hidden: nothing happens";
    UIFormLayouter::setColumnVisible(nested, true, false, false);
    layout();
    EXPECT_FALSE(nested->isHidden());
    EXPECT_FLOAT_EQ(after->getPosition().y, afterY);
}

TEST_F(FormLayouterTest, MisuseOfTheBuildingOrderIsFatal) {
    UIFormLayouter layouter(0);
    EXPECT_DEATH(layouter.end(), "view_");
    EXPECT_DEATH(layouter.setAlignment(CL_Fill), "alignment != CL_Fill");
    begin(layouter, 400);
    EXPECT_DEATH(layouter.begin({0, 0}, {10, 10}, UIRect{}, 0.382f, 0), "!view_");
    EXPECT_DEATH(layouter.setAlignment(0), "panelStack_.empty");
    EXPECT_DEATH(layouter.endRow(), "column.element");
    EXPECT_DEATH(layouter.getRowElementSize(), "element");
    layouter.beginRow(nullptr, 0, {}, UIRect{});
    EXPECT_DEATH(layouter.beginRow(nullptr, 0, {}, UIRect{}), "column.element == nullptr");
    layouter.endRow();
    layouter.beginColumn(UIRect{});
    EXPECT_DEATH(layouter.end(), "panelStack_.empty");
    layouter.endColumn();
    layouter.end();
}

} // namespace
