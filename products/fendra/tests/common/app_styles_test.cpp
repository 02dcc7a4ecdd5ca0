// The application's button variants over the toolkit's: what each variant sets, and the variants it leaves
// to the toolkit; the form and dialog styles and a form built with them.

#include "common/app_styles.h"
#include "support/widget_fixture.h"
#include "ui/dialog.h"
#include "ui/form_layouter.h"
#include "ui/scroll_bar.h"
#include "ui/scroll_view.h"
#include "ui/style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class AppStylesRecorder final : public ui::IUIButtonStyleTarget {
public:
    void setBackgroundColor(const UIColor& c, uint32_t states) override { add("background", c, states); }
    void setTextColor(const UIColor& c, uint32_t states) override { add("text", c, states); }
    void setFont(int32_t style, float size, uint32_t states) override {
        calls.push_back("font " + std::to_string(style) + " " + std::to_string(size) + " " +
                        std::to_string(states));
    }
    void setBorderForStates(uint32_t states, const UIColor& c, uint32_t edges, float width) override {
        add("border " + std::to_string(edges) + " " + std::to_string(width), c, states);
    }
    void setTextAlignment(int32_t value) override { calls.push_back("align " + std::to_string(value)); }
    void setVerticalAlignment(int32_t value) override { calls.push_back("valign " + std::to_string(value)); }
    void setBorderFitsText(bool fits) override { calls.push_back(fits ? "fits" : "no fit"); }
    void setOpaqueBackground(bool opaque) override { calls.push_back(opaque ? "opaque" : "clear"); }

    std::vector<std::string> calls;

private:
    void add(const std::string& what, const UIColor& c, uint32_t states) {
        calls.push_back(what + " " + std::to_string(static_cast<int>(c.r * 255 + 0.5f)) + "," +
                        std::to_string(static_cast<int>(c.g * 255 + 0.5f)) + "," +
                        std::to_string(static_cast<int>(c.b * 255 + 0.5f)) + " " + std::to_string(states));
    }
};

bool appStylesSameColor(const UIColor& a, const UIColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Installs the application's styles and puts the toolkit's back afterwards.
class AppStylesFormTest : public testing_support::WidgetTest {
protected:
    void SetUp() override { installAppStyles(); }
    void TearDown() override {
        ui::UIFormLayouter::setStyle(savedForm_);
        ui::setDialogStyle(savedDialog_);
        ui::setScrollBarStyle(savedScrollBars_);
        ui::UIStyle::setStyleHooks(ui::UIStyle::getDefaultStyleHooks());
    }

    ui::UIFormStyle savedForm_ = ui::UIFormLayouter::getStyle();
    ui::UIDialogStyle savedDialog_ = ui::getDialogStyle();
    ui::UIScrollBarStyle savedScrollBars_ = ui::scrollBarStyle();
};

} // namespace

TEST(AppStylesTest, OtherVariantsLookExactlyLikeTheToolkitsAndVariantSevenGreysOutWhenDisabled) {
    for (std::int32_t variant : {0, 1, 5, 8}) {
        AppStylesRecorder ours;
        AppStylesRecorder toolkit;
        applyAppButtonStyle(&ours, variant, 7);
        ui::UIStyle::getDefaultStyleHooks().styleButton(&toolkit, variant, 7);
        EXPECT_EQ(ours.calls, toolkit.calls) << variant;
    }
    AppStylesRecorder filled;
    applyAppButtonStyle(&filled, 7, 0);
    EXPECT_EQ(filled.calls, (std::vector<std::string>{"font 8 0.000000 63", "text 255,255,255 63",
                                                      "background 57,192,255 63", "background 0,154,237 2",
                                                      "background 200,200,200 32", "text 151,156,164 32"}));
    AppStylesRecorder outlined;
    applyAppButtonStyle(&outlined, 3, 0);
    EXPECT_EQ(outlined.calls.at(3), "border 15 1.000000 57,192,255 63");
}

TEST_F(AppStylesFormTest, FormsAndDialogsTakeTheApplicationsLookAndKeepTheRestOfTheToolkits) {
    const ui::UIDialogStyle& dialog = ui::getDialogStyle();
    const ui::UIDialogStyle toolkit = ui::makeDefaultDialogStyle();
    EXPECT_EQ(dialog.titleBarBorderEdges, 0u);
    EXPECT_TRUE(appStylesSameColor(dialog.buttonBarBackground, UIColor{1, 1, 1, 1}));
    EXPECT_EQ(dialog.buttonBarBorderEdges, 0u);
    EXPECT_EQ(dialog.buttonBarHeight, 112);
    EXPECT_EQ(dialog.minimumButtonWidth, 100);
    EXPECT_EQ(dialog.buttonHeight, 48);
    EXPECT_EQ(dialog.titleBarHeight, toolkit.titleBarHeight);
    EXPECT_TRUE(appStylesSameColor(dialog.dialogBackground, toolkit.dialogBackground));
    EXPECT_TRUE(appStylesSameColor(dialog.titleBarBackground, toolkit.titleBarBackground));
    EXPECT_TRUE(
        appStylesSameColor(ui::UIFormLayouter::getStyle().headerTextColor, ui::UIStyle::getColor(37)));

    // The first header of a form has nothing above it and no border; the second gets a fixed spacer of 1.5
    // times the spacing with a separator line.
    ui::UIFormLayouter layouter(0);
    auto view = attach(layouter.begin({0, 0}, {400, 600}, UIRect{}, 0.382f, 0));
    auto first = layouter.addHeader(u"Network");
    auto text = layouter.addText(u"Addresses", false);
    auto second = layouter.addHeader(u"Time");
    layouter.end();
    manager.root->updateLayout(false);
    ui::UIView* column = view->getContentView()->getChildren()[0].view.get();
    ASSERT_EQ(column->liveChildCount(), 4u);
    EXPECT_EQ(column->getChildren()[0].view.get(), first.get());
    ui::UIView* spacer = column->getChildren()[2].view.get();
    EXPECT_EQ(column->getChildren()[3].view.get(), second.get());
    EXPECT_FLOAT_EQ(spacer->getSize().height, 15);
    EXPECT_TRUE(spacer->hasInnerDecoration());
    EXPECT_TRUE(appStylesSameColor(spacer->getBorderColor(), ui::colorFromRgb(0xE4E9EB)));
    EXPECT_FALSE(first->hasInnerDecoration()) << "headers have no border";
    EXPECT_FLOAT_EQ(first->getFontSize(), 18);
    EXPECT_TRUE(appStylesSameColor(text->getTextColor(), ui::colorFromRgb(0x7A7F88)));
}
