#include "ui/text_box.h"

#include "support/widget_fixture.h"
#include "ui/label.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

constexpr const char* kTextBoxLongText =
    "A camera needs a name, a password and an address before it can join the project. "
    "The installer sets them here, one camera at a time, while the list shows what is left to do.";

class TextBoxTest : public testing_support::WidgetTest {
protected:
    std::shared_ptr<UITextBox> makeBox(UISize size, const char* text) {
        return attach(makeSharedView<UITextBox>("textbo0-9#UITextBox", math::vec2{0, 0}, size, text));
    }
    static float textHeight(const UITextBox& box) {
        return box.getLabel()
            ->measureContent(true, box.getSize().width - 2 * box.getHorizontalMargin())
            .height();
    }
};

TEST_F(TextBoxTest, ShortTextIsCentredAndDoesNotScroll) {
    auto box = makeBox({300, 400}, "Hello");
    const float h = textHeight(*box);
    ASSERT_GT(h, 0.0f);
    EXPECT_FLOAT_EQ(box->getLabel()->getPosition().y, (400 - h) / 2);
    EXPECT_EQ(box->getLabel()->getPosition().x, 20.0f);
    EXPECT_EQ(box->getContentViewSize().height, 400.0f);
}

TEST_F(TextBoxTest, AlmostFittingTextGetsMarginsAndScrolls) {
    auto probe = makeBox({300, 1000}, kTextBoxLongText);
    const float h = textHeight(*probe);
    auto box = makeBox({300, h + 3}, kTextBoxLongText);
    EXPECT_EQ(box->getLabel()->getPosition().y, 20.0f) << "3 units shorter is not centred";
    EXPECT_FLOAT_EQ(box->getContentViewSize().height - box->getSize().height, 37.0f);
}

TEST_F(TextBoxTest, ChangesScrollBackToTheTop) {
    auto box = makeBox({300, 60}, kTextBoxLongText);
    box->setContentOffset({0, -30}, false, true);
    ASSERT_EQ(box->getContentOffset().y, -30.0f);
    box->setText(
        "Another long text that wraps over several lines of the narrow box, again and again and again.");
    manager.root->updateLayout(false);
    EXPECT_EQ(box->getContentOffset().y, 0.0f);
    box->setContentOffset({0, -30}, false, true);
    box->setTextAlignment(2);
    EXPECT_EQ(box->getContentOffset().y, 0.0f);
}

TEST_F(TextBoxTest, LayoutWaitsForTheFirstPassAndTheMarginForTheNext) {
    auto box = makeBox({300, 400}, nullptr);
    EXPECT_EQ(box->getLabel()->getPosition().x, 0.0f) << "no text: laid out at the first pass";
    box->setText("Hello");
    manager.root->updateLayout(false);
    EXPECT_EQ(box->getLabel()->getPosition().x, 20.0f);
    box->setHorizontalMargin(40);
    EXPECT_EQ(box->getLabel()->getPosition().x, 20.0f);
    box->setNeedsLayout(false);
    manager.root->updateLayout(false);
    EXPECT_EQ(box->getLabel()->getPosition().x, 40.0f);
}

} // namespace
} // namespace ui
