// The document view drawn headless through the vector drawing and text contexts: headings, lists with
// labels, a rule, a link button and a long wrapped paragraph, compared with a golden and backed by pixel
// checks of where text, the rule and the link must (and must not) be.

#include "support/view_golden_fixture.h"
#include "ui/button.h"
#include "ui/document_view.h"
#include "ui/text_context_provider.h"

#include <gtest/gtest.h>

#include <memory>

namespace ui {
namespace {

using testing_support::Pixels;

constexpr UISize kDocGoldenSize{320, 420};

constexpr const char16_t* kDocGoldenText =
    u"# Commissioning\n"
    u"## Before you start\n"
    u"* Power the cameras\n"
    u"* Connect the laptop\n"
    u"    - to the same network\n"
    u"1. Scan\n"
    u"2. Add the cameras found\n"
    u"***\n"
    u"Every camera gets a name, a password and an address before it joins the project; the list shows what "
    u"is left to do and the summary what was written.\n"
    u"[Open the help pages](https://example.com/help)\n";

class DocumentViewGoldenTest : public testing_support::ViewGoldenTest {
protected:
    void SetUp() override {
        ViewGoldenTest::SetUp();
        setUITextContext(&textContext());
    }
    void TearDown() override {
        setUITextContext(nullptr);
        ViewGoldenTest::TearDown();
    }
    // Dark pixels (all channels below 128) in the band of rows [top, bottom) of the image.
    static int darkPixelsIn(const Pixels& pixels, std::uint32_t width, int top, int bottom, int left,
                            int right) {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const std::uint8_t* p = pixelAt(pixels, width, x, y);
                count += (p[0] < 128 && p[1] < 128 && p[2] < 128) ? 1 : 0;
            }
        }
        return count;
    }
};

TEST_F(DocumentViewGoldenTest, HeadingsListsRuleLinkAndLongText) {
    auto root = makeSharedUIView("docume0-G#UIView", {0, 0}, kDocGoldenSize);
    auto doc =
        makeSharedView<UIDocumentView>("docume0-H#UIDocumentView", nullptr, math::vec2{0, 0}, kDocGoldenSize);
    root->addChild(doc);
    ASSERT_EQ(doc->loadMarkdown(kDocGoldenText, -1, true, nullptr), -1);
    const Pixels pixels = expectViewGolden(*root, kDocGoldenSize, 1, "document_view_basic");
    const auto width = static_cast<std::uint32_t>(kDocGoldenSize.width);

    // Node tops in view points: the top inset, then the heights in order.
    std::vector<float> tops;
    float y = 20;
    for (std::size_t i = 0; i < doc->nodeCount(); ++i) {
        tops.push_back(y);
        y += doc->node(i).height;
    }
    ASSERT_EQ(doc->nodeCount(), 10u);
    const auto band = [&](std::size_t i) {
        return darkPixelsIn(pixels, width, static_cast<int>(tops[i]),
                            static_cast<int>(tops[i] + doc->node(i).height), 20, 300);
    };
    EXPECT_GT(band(0), 50) << "the heading is drawn";
    EXPECT_GT(band(2), 20) << "the first item is drawn";
    // The bullet sits left of the item's indented text, in the indentation.
    EXPECT_GT(darkPixelsIn(pixels, width, static_cast<int>(tops[2]), static_cast<int>(tops[3]), 20, 58), 0);
    EXPECT_EQ(darkPixelsIn(pixels, width, static_cast<int>(tops[2]), static_cast<int>(tops[3]), 0, 18), 0)
        << "nothing left of the inset";
    // The rule: one dark line across the text width.
    const UIDocumentView::Node& rule = doc->node(7);
    ASSERT_EQ(rule.kind, UIDocumentView::Rule);
    const int ruleY = static_cast<int>(tops[7] + rule.topSpacing);
    EXPECT_GT(darkPixelsIn(pixels, width, ruleY - 1, ruleY + 2, 20, 300), 200);
    EXPECT_GT(band(8), 200) << "the long paragraph wraps over several lines";
    // The link's title in the link colour.
    int blue = 0;
    for (int py = static_cast<int>(tops[9]); py < static_cast<int>(tops[9] + 44) && py < 420; ++py) {
        for (int px = 20; px < 300; ++px) {
            const std::uint8_t* p = pixelAt(pixels, width, px, py);
            blue += (p[2] > 150 && p[0] < 100) ? 1 : 0;
        }
    }
    EXPECT_GT(blue, 10);
}

TEST_F(DocumentViewGoldenTest, ScrollingMovesTheDrawnText) {
    auto root = makeSharedUIView("docume0-I#UIView", {0, 0}, {320, 160});
    auto doc = makeSharedView<UIDocumentView>("docume0-J#UIDocumentView", nullptr, math::vec2{0, 0},
                                              UISize{320, 160});
    root->addChild(doc);
    doc->loadMarkdown(kDocGoldenText, -1, true, nullptr);
    root->updateLayout(false);
    doc->setContentOffset({0, -60}, false, true);
    const Pixels pixels = expectViewGolden(*root, {320, 160}, 1, "document_view_scrolled");
    EXPECT_GT(darkPixelsIn(pixels, 320, 20, 140, 20, 300), 100) << "the items scrolled into the view";
    // The heading (60 points up, large letters) has left: its first line held the widest dark run.
    EXPECT_LT(darkPixelsIn(pixels, 320, 0, 12, 20, 300), darkPixelsIn(pixels, 320, 30, 50, 20, 300));
}

} // namespace
} // namespace ui
