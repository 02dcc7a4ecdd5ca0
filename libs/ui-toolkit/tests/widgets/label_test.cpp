#include "support/widget_fixture.h"
#include "ui/label.h"
#include "ui/style.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

using testing_support::WidgetTest;

class CountingLabel final : public UILabel {
public:
    using UILabel::UILabel;
    void onTextChanged() override { ++textChanges; }
    void onTextLayoutChanged() override { ++layoutChanges; }
    int textChanges = 0;
    int layoutChanges = 0;
};

class LabelTest : public WidgetTest {
protected:
    std::shared_ptr<CountingLabel> makeLabel(const char16_t* text, UISize size = {200, 40}) {
        return attach(makeSharedView<CountingLabel>("labelt0-1#UILabel", math::vec2{0, 0}, size, text));
    }
};

TEST_F(LabelTest, DefaultsComeFromTheDefaultStyleAndTheLabelTakesNoInput) {
    auto label = makeLabel(u"Name");
    EXPECT_EQ(label->getUserInteractionMode(), UIM_UserInteractionDisabledForViewOnly);
    EXPECT_EQ(label->getFontStyle(), 1);
    const UIColor expected = UIStyle::getColor(37);
    EXPECT_FLOAT_EQ(label->getTextColor().r, expected.r);
    draw();
    ASSERT_EQ(text.drawings.size(), 1u);
    EXPECT_EQ(text.drawings[0].text, u"Name");
    EXPECT_FLOAT_EQ(text.drawings[0].color[0], expected.r);
}

// "abcde" is 40 wide and 16 high in a 200 x 40 label with insets 10 left and right.
TEST_F(LabelTest, AlignmentPlacesTheTextInsideTheInsets) {
    struct Case {
        int horizontal;
        int vertical;
        float x;
        float y;
    };
    const Case cases[] = {{0, 0, 10, 0}, {1, 0, 150, 0}, {2, 0, 80, 0}, {0, 1, 10, 24}, {0, 2, 10, 12}};
    for (const Case& c : cases) {
        auto label = makeLabel(u"abcde");
        label->setInsets({0, 10, 0, 10});
        label->setTextAlignment(c.horizontal);
        label->setVerticalAlignment(c.vertical);
        draw();
        const auto drawn = text.drawingsOf(u"abcde");
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_FLOAT_EQ(drawn[0].x, c.x) << c.horizontal << "/" << c.vertical;
        EXPECT_FLOAT_EQ(drawn[0].y, c.y) << c.horizontal << "/" << c.vertical;
        label->removeFromParent(true);
    }
}

TEST_F(LabelTest, TheSameTextDoesNothingANewTextLaysOutAgain) {
    auto label = makeLabel(u"same");
    draw();
    const int created = text.created;
    label->setText(u"same");
    draw();
    EXPECT_EQ(text.created, created);
    EXPECT_EQ(label->textChanges, 0);
    label->setText(u"other");
    draw();
    EXPECT_GT(text.created, created);
    EXPECT_EQ(label->textChanges, 1);
    EXPECT_EQ(text.drawingsOf(u"other").size(), 1u);
}

TEST_F(LabelTest, ATextLongerThanItsBoxIsTruncatedAndInsetsLargerThanTheViewDrawNothing) {
    auto label = makeLabel(u"a text that is far too long for eighty units", {80, 20});
    draw();
    ASSERT_EQ(text.drawings.size(), 1u);
    EXPECT_EQ(text.drawings[0].text, u"a text th\u2026"); // ten units of 8 fit, the last is the ellipsis
    EXPECT_TRUE(label->isTruncated());
    label->setInsets({0, 50, 0, 50});
    draw();
    EXPECT_TRUE(text.drawings.empty());
}

TEST_F(LabelTest, MarqueeRunsOnceForTheFullWidthAndGapThenStops) {
    // 37 units of 8 = 296 wide: (296 + 20) / 50 = 6.32 s.
    auto label = makeLabel(std::u16string(37, u'x').c_str(), {100, 20});
    label->setMarqueeEnabled(true);
    EXPECT_EQ(label->getCacheRenderModeRaw(), CRM_None);
    label->startMarquee();
    EXPECT_EQ(label->getMarqueeState(), UILabel::kMarqueeRequested);
    draw(1.0f);
    EXPECT_EQ(label->getMarqueeState(), UILabel::kMarqueeScrolling);
    EXPECT_FLOAT_EQ(label->getMarqueeRemaining(), 316 - 50);
    ASSERT_EQ(context.clips.size(), 1u);
    for (int second = 2; second <= 6; ++second) {
        draw(1.0f);
        EXPECT_EQ(label->getMarqueeState(), UILabel::kMarqueeScrolling) << second;
        EXPECT_TRUE(label->needsDisplay(false));
    }
    draw(1.0f);
    EXPECT_EQ(label->getMarqueeState(), UILabel::kMarqueeIdle);
    EXPECT_EQ(label->getMarqueeRemaining(), 0);
}

TEST_F(LabelTest, AMarqueeRequestOnAFittingTextWaitsAndANewTextDropsIt) {
    auto label = makeLabel(u"fits", {100, 20});
    label->setMarqueeEnabled(true);
    label->startMarquee();
    draw(1.0f);
    EXPECT_EQ(label->getMarqueeState(), UILabel::kMarqueeRequested);
    EXPECT_TRUE(context.clips.empty());
    label->setText(u"changed");
    EXPECT_EQ(label->getMarqueeState(), UILabel::kMarqueeIdle);
}

TEST_F(LabelTest, MeasureContent) {
    auto label = makeLabel(u"", {50, 20});
    auto child = makeSharedUIView("labelt0-2#UIView", {5, 5}, {30, 10});
    label->addChild(child);
    const UIRect empty = label->measureContent(false, 0);
    EXPECT_FLOAT_EQ(empty.right, 35);
    EXPECT_FLOAT_EQ(empty.bottom, 15);

    label->setText(u"one two three four"); // 18 units: 144 wide on one line
    label->setInsets({2, 3, 4, 5});
    const UIRect line = label->measureContent(false, 0);
    EXPECT_FLOAT_EQ(line.right, 144 + 8);
    EXPECT_FLOAT_EQ(line.bottom, 16 + 6);
    // Constrained with a width limit of 100: wrapped at 100 whatever the view's width.
    const UIRect wrapped = label->measureContent(true, 100);
    EXPECT_FLOAT_EQ(wrapped.bottom, 2 * 16 + 6);
    EXPECT_LE(wrapped.right, 100 + 8);
}

// A label told to break after colons asks for that rule in the layouts it draws and in those it measures;
// a plain label asks for none, and setting the rule lays the text out again.
TEST_F(LabelTest, TheColonBreakRuleReachesEveryLayoutOfTheLabelOnly) {
    auto plain = makeLabel(u"AB:CD:EF", {40, 40});
    plain->setMultiline(true);
    auto colons = makeLabel(u"AB:CD:EF", {40, 40});
    colons->setMultiline(true);
    colons->setBreaksAfterColons(true);
    EXPECT_TRUE(colons->breaksAfterColons());
    EXPECT_FALSE(plain->breaksAfterColons());
    const auto ruled = [&] {
        int count = 0;
        for (const TextLayoutParams& params : text.requests) {
            count += (params.flags & TextLayoutFlags::BreakAfterColons) != 0 ? 1 : 0;
        }
        return count;
    };
    draw();
    const int drawn = ruled();
    EXPECT_GE(drawn, 1);
    EXPECT_LT(drawn, static_cast<int>(text.requests.size())) << "the plain label asked for the rule";
    (void)colons->measureContent(true, 20);
    EXPECT_EQ(ruled(), drawn + 1);
    (void)plain->measureContent(true, 20);
    EXPECT_EQ(ruled(), drawn + 1);

    plain->setBreaksAfterColons(true);
    draw();
    EXPECT_EQ(ruled(), drawn + 2) << "the rule set lays the text out again";
}

TEST_F(LabelTest, ColourSetInsideAnAnimationBlockAnimates) {
    auto label = makeLabel(u"fade");
    const UIColor red{1, 0, 0, 1};
    UIAnimation::animate(
        UIAnimation::manager(), 1.0f, [&](UIAnimationController*) { label->setTextColor(red); }, {},
        UIEasing::Linear);
    UIAnimation::manager().advance(0.5f);
    draw();
    ASSERT_EQ(text.drawings.size(), 1u);
    EXPECT_GT(text.drawings[0].color[0], UIStyle::getColor(37).r);
    EXPECT_LT(text.drawings[0].color[0], 1.0f);
    UIAnimation::manager().stopAllAnimations();
}

} // namespace
} // namespace ui
