#include "support/font_files.h"
#include "vg/text_stash.h"
#include "vg_rs/text_queries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

// Text scale 2 (a device pixel ratio of 2): results must still come back in logical units.
class TextQueriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        stash = vg::TextStash::create(vg::TextStashParams{});
        sans = testing_support::readAppFont("VarnethSans-Regular.ttf");
        cjk = testing_support::sharedAppFont("noto-sans-cjk-regular.ttc");
        ASSERT_EQ(stash->addFontFromMemory("sans", sans.data(), static_cast<int>(sans.size()), 0, false), 0);
        ASSERT_EQ(stash->addFontFromMemory("cjk", cjk.data(), static_cast<int>(cjk.size()), 0, false), 1);
        context = {stash.get(), 2.0f};
        ASSERT_TRUE(vg_rs::addFallbackFont(context, 0, 1, 1.35f, 75.0f));
    }

    float width(const std::string& text) {
        return vg_rs::measureText(context, 0, kSize, 0, 0, text.c_str(), nullptr, nullptr);
    }

    std::vector<std::string> rows(const std::string& text, float maxWidth, int maxRows = 16,
                                  std::uint32_t flags = 0) {
        std::vector<vg_rs::TextRow> out(static_cast<std::size_t>(maxRows));
        const int n = vg_rs::breakLines(context, 0, kSize, text.c_str(), text.c_str() + text.size(), maxWidth,
                                        out.data(), maxRows, flags);
        std::vector<std::string> result;
        for (int i = 0; i < n; ++i) {
            result.emplace_back(out[static_cast<std::size_t>(i)].start, out[static_cast<std::size_t>(i)].end);
        }
        return result;
    }

    static constexpr float kSize = 20.0f;
    std::unique_ptr<vg::TextStash> stash;
    std::vector<std::uint8_t> sans;
    std::span<const std::uint8_t> cjk;
    vg_rs::TextQueryContext context;
};

TEST_F(TextQueriesTest, MeasuresInLogicalUnits) {
    float bounds[4];
    const float advance = vg_rs::measureText(context, 0, kSize, 0, 0, "Hello", nullptr, bounds);
    context.textScale = 1.0f;
    const float atScaleOne = vg_rs::measureText(context, 0, kSize, 0, 0, "Hello", nullptr, nullptr);
    EXPECT_NEAR(advance, atScaleOne, 1.0f);
    float ascender = 0;
    float descender = 0;
    float lineHeight = 0;
    context.textScale = 2.0f;
    vg_rs::verticalMetrics(context, 0, kSize, &ascender, &descender, &lineHeight);
    EXPECT_NEAR(ascender - descender, kSize, 0.05f);
    // The bounds' vertical extent is the line's: top at y, bottom one line height lower.
    EXPECT_NEAR(bounds[1], 0, 0.05f);
    EXPECT_NEAR(bounds[3], lineHeight, 0.05f);
    EXPECT_GE(advance, bounds[2]);
}

TEST_F(TextQueriesTest, BreaksLinesAtTheRightPlaces) {
    struct Case {
        std::string text;
        std::string widthOf; // the maximum width is the measured width of this text
        std::vector<std::string> expected;
        const char* fault;
    };
    const Case cases[] = {
        {"alpha beta", "alpha b", {"alpha", "beta"}, "two words: the first row ends before the space"},
        {"abcdefgh", "abcd", {"abcd", "efgh"}, "a long word breaks between glyphs"},
        {"a\r\nb", "abcdef", {"a", "\nb"}, "CR LF ends one line (the LF is a leading space)"},
        {"a\n\nb", "abcdef", {"a", "", "b"}, "two LFs leave an empty row"},
        {"  ab cd", "  ab c", {"  ab", "cd"}, "leading spaces belong to the first row"},
        {"well-known", "well-kn", {"well-", "known"}, "a hyphen between letters offers a break after it"},
        {"ab -12345", "-123456", {"ab", "-12345"}, "a hyphen at the start of a word offers none"},
        {"\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97",
         "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2",
         {"\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2", "\xE5\xAD\x97"},
         "ideographs break between any two"},
        {"xx a\xE6\xBC\xA2", "xx a", {"xx", "a\xE6\xBC\xA2"}, "no break between a letter and an ideograph"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(rows(c.text, width(c.widthOf)), c.expected);
    }
}

// Colons break only when asked: a fingerprint then wraps after a colon and keeps each byte whole, and
// without the rule it breaks between glyphs as before.
TEST_F(TextQueriesTest, ColonsOfferABreakOnlyWhenAsked) {
    const std::string fingerprint = "AB:CD:EF:01";
    const float width = this->width("AB:CD:E");
    EXPECT_EQ(rows(fingerprint, width, 16, vg_rs::BreakFlags::BreakAfterColons),
              (std::vector<std::string>{"AB:CD:", "EF:01"}));
    EXPECT_EQ(rows(fingerprint, width), (std::vector<std::string>{"AB:CD:E", "F:01"}));
    EXPECT_EQ(rows("a :b", this->width("a :"), 16, vg_rs::BreakFlags::BreakAfterColons),
              (std::vector<std::string>{"a", ":b"}))
        << "a colon at the start of a word offers none";
}

TEST_F(TextQueriesTest, RowPointersAndLimits) {
    const std::string text = "alpha beta";
    vg_rs::TextRow out[4];
    ASSERT_EQ(vg_rs::breakLines(context, 0, kSize, text.c_str(), nullptr, width("alpha b"), out, 4), 2);
    EXPECT_EQ(out[0].next, text.c_str() + 6); // the second word's first byte
    EXPECT_EQ(out[1].next, text.c_str() + text.size());
    EXPECT_NEAR(out[0].width, width("alpha"), 1.0f);

    const std::string word = "abcdefgh";
    ASSERT_EQ(vg_rs::breakLines(context, 0, kSize, word.c_str(), nullptr, width("abcd"), out, 4), 2);
    EXPECT_EQ(out[0].end, out[0].next);

    EXPECT_EQ(vg_rs::breakLines(context, 0, kSize, text.c_str(), nullptr, 10, out, 0), 0);
    EXPECT_EQ(vg_rs::breakLines(context, 0, kSize, "", nullptr, 10, out, 4), 0);
    EXPECT_EQ(vg_rs::breakLines(context, 0, kSize, "a\nb\nc", nullptr, 100, out, 2), 2);
}

TEST_F(TextQueriesTest, GlyphPositionsFollowThePen) {
    const std::string text = "Wave \xE6\xBC\xA2";
    vg_rs::GlyphPosition positions[8];
    const int n = vg_rs::glyphPositions(context, 0, kSize, 10, 0, text.c_str(), nullptr, positions, 8);
    ASSERT_EQ(n, 6);
    EXPECT_FLOAT_EQ(positions[0].x, 10);
    EXPECT_EQ(positions[0].str, text.c_str());
    EXPECT_EQ(positions[5].str, text.c_str() + 5);
    EXPECT_EQ(positions[5].next, text.c_str() + text.size());
    for (int i = 1; i < n; ++i) {
        EXPECT_GE(positions[i].x, positions[i - 1].x);
        EXPECT_EQ(positions[i].str, positions[i - 1].next);
    }
    EXPECT_EQ(vg_rs::glyphPositions(context, 0, kSize, 0, 0, text.c_str(), nullptr, positions, 2), 2);
    EXPECT_EQ(vg_rs::glyphPositions(context, 0, kSize, 0, 0, "", nullptr, positions, 2), 0);
}

} // namespace
