#include "support/widget_fixture.h"
#include "ui/callout.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

using testing_support::WidgetTest;

class CalloutTest : public WidgetTest {
protected:
    std::shared_ptr<UICallout> make(int32_t kind) {
        return attach(makeSharedView<UICallout>("callou0-3#UICallout", kind));
    }
};

TEST_F(CalloutTest, KindsSetGlyphColoursAndTint) {
    struct Case {
        int32_t kind;
        char16_t glyph;
        float red;
    };
    for (const Case& c : {Case{0, u'\uEB0A', 0.471f}, Case{1, u'\uEB0C', 0.988f}, Case{2, u'\uEB08', 0.918f},
                          Case{3, u'\uEB0E', 0}}) {
        auto callout = make(c.kind);
        EXPECT_EQ(callout->getIconLabel()->getText().c_str()[0], c.glyph) << c.kind;
        EXPECT_FLOAT_EQ(callout->getTextLabel()->getTextColor().r, c.red) << c.kind;
        EXPECT_FLOAT_EQ(callout->getBackgroundColor(false).a, 0.15f) << c.kind;
    }
    auto callout = make(2);
    callout->setKind(7);
    EXPECT_EQ(callout->getIconLabel()->getText().c_str()[0], u'\uEB08'); // the glyph stays
    EXPECT_EQ(callout->getTextLabel()->getTextColor().a, 0);
    EXPECT_EQ(callout->getBackgroundColor(false).a, 0);
}

TEST_F(CalloutTest, PreferredHeightFollowsTheWrappedMessage) {
    auto callout = make(UICallout::kInformation);
    EXPECT_EQ(callout->getPreferredSize(400).height(), 0); // an empty message
    callout->setText(u"One line");
    EXPECT_FLOAT_EQ(callout->getPreferredSize(400).height(), 44);
    // 100 units of 8 = 800 wide: at 400 the limit is 356 (44 units), three rows of 16 = 48, plus 16.
    callout->setText(std::u16string(100, u'x').c_str());
    EXPECT_FLOAT_EQ(callout->getPreferredSize(400).height(), 48 + 16);
    // An offered width of 1000 still wraps at 518 (64 units): two rows, while the width reported is 1000.
    const UIRect wide = callout->getPreferredSize(1000);
    EXPECT_FLOAT_EQ(wide.height(), 32 + 16);
    EXPECT_FLOAT_EQ(wide.width(), 1000);
    callout->setHidden(true);
    EXPECT_FLOAT_EQ(callout->getPreferredSize(1000).width(), 562);
    EXPECT_EQ(callout->getPreferredSize(1000).height(), 0);
}

} // namespace
} // namespace ui
