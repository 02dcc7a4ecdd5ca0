// The document view drawn headless through the vector drawing and text contexts: headings, lists with
// labels, a rule, a link button, a long wrapped paragraph and an image loaded from the documents folder,
// compared with goldens and backed by pixel checks of where text, the rule, the link and the image must
// (and must not) be.

#include "support/view_golden_fixture.h"
#include "ui/button.h"
#include "ui/document_view.h"
#include "ui/text_context_provider.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

// The documents draw their images through the application's graphics context, from its data folder.
class DocumentViewImageGoldenTest : public DocumentViewGoldenTest {
protected:
    bool loadsBitmaps() const override { return true; }
};

// The swatch is 48 x 32 pixels of one colour.
constexpr std::uint8_t kDocSwatchColour[3] = {20, 160, 60};

bool docIsSwatch(const std::uint8_t* p) {
    return std::abs(p[0] - kDocSwatchColour[0]) <= 2 && std::abs(p[1] - kDocSwatchColour[1]) <= 2 &&
           std::abs(p[2] - kDocSwatchColour[2]) <= 2;
}

TEST_F(DocumentViewImageGoldenTest, ImageBetweenHeadingAndText) {
    ASSERT_TRUE(addResource("manual/document_swatch.png", "images/document_swatch.png"));
    constexpr UISize kSize{320, 240};
    auto root = makeSharedUIView("docume0-K#UIView", {0, 0}, kSize);
    auto doc = makeSharedView<UIDocumentView>("docume0-L#UIDocumentView", nullptr, math::vec2{0, 0}, kSize);
    root->addChild(doc);
    ASSERT_EQ(doc->loadMarkdown(u"# Mounting\n"
                                u"![The bracket seen from below](document_swatch.png)\n"
                                u"Fix the bracket with the four screws before the camera goes on.\n",
                                -1, true, "manual/"),
              -1);
    ASSERT_EQ(doc->nodeCount(), 3u);
    const UIDocumentView::Node& image = doc->node(1);
    ASSERT_EQ(image.kind, UIDocumentView::Image);
    const Pixels pixels = expectViewGolden(*root, kSize, 1, "document_view_image");
    // Laid out at the image's pixel size (scale 1).
    ASSERT_EQ(image.imageRect.width(), 48);
    ASSERT_EQ(image.imageRect.height(), 32);
    const auto width = static_cast<std::uint32_t>(kSize.width);

    // The image sits below the heading, centred; its caption and the paragraph follow it.
    const float imageTop = 20 + doc->node(0).height + image.imageRect.top;
    const int left = static_cast<int>(image.imageRect.left);
    const int top = static_cast<int>(imageTop);
    EXPECT_EQ(left, (320 - 48) / 2);
    int inside = 0;
    for (int y = top + 2; y < top + 30; ++y) {
        for (int x = left + 2; x < left + 46; ++x) {
            inside += docIsSwatch(pixelAt(pixels, width, x, y)) ? 1 : 0;
        }
    }
    EXPECT_EQ(inside, 44 * 28) << "the whole image is drawn in its colour";
    int outside = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool inImage = x >= left - 1 && x <= left + 48 && y >= top - 1 && y <= top + 32;
            outside += !inImage && docIsSwatch(pixelAt(pixels, width, x, y)) ? 1 : 0;
        }
    }
    EXPECT_EQ(outside, 0) << "the image colour appears nowhere else";
    EXPECT_GT(darkPixelsIn(pixels, width, 20, static_cast<int>(20 + doc->node(0).height), 20, 300), 50)
        << "the heading is drawn above the image";
    const int captionTop = top + 32;
    EXPECT_GT(darkPixelsIn(pixels, width, captionTop,
                           static_cast<int>(20 + doc->node(0).height + image.height), 20, 300),
              10)
        << "the caption is drawn below the image";
    EXPECT_GT(
        darkPixelsIn(pixels, width, static_cast<int>(20 + doc->node(0).height + image.height), 240, 20, 300),
        100)
        << "the paragraph follows";
}

TEST_F(DocumentViewImageGoldenTest, MissingOrRefusedImagesLeaveOnlyTheirCaptions) {
    ASSERT_TRUE(addResource("document_swatch.png", "images/document_swatch.png"));
    constexpr UISize kSize{320, 160};
    auto root = makeSharedUIView("docume0-M#UIView", {0, 0}, kSize);
    auto doc = makeSharedView<UIDocumentView>("docume0-N#UIDocumentView", nullptr, math::vec2{0, 0}, kSize);
    root->addChild(doc);
    // The swatch lies in the data folder above the documents folder: neither path may reach it.
    doc->loadMarkdown(
        u"![Up](../document_swatch.png)\n![Absolute](/document_swatch.png)\n![Gone](nothere.png)\n", -1, true,
        "manual/");
    ASSERT_EQ(doc->nodeCount(), 3u);
    const Pixels pixels = renderViewTree(*root, kSize, 1);
    int swatch = 0;
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 320; ++x) {
            swatch += docIsSwatch(pixelAt(pixels, 320, x, y)) ? 1 : 0;
        }
    }
    EXPECT_EQ(swatch, 0);
    EXPECT_GT(darkPixelsIn(pixels, 320, 20, 140, 20, 300), 30) << "the captions are drawn";
}

} // namespace
} // namespace ui
