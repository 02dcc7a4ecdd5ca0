// The toolkit's text layouter on the application's own text context and fonts: the truncating fallbacks
// must give layouts that respect the limits the widget set.

#include "support/app_text_context.h"
#include "support/cpu_text_target.h"

#include "ui/text_layouter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TextLayouterOnTextContextTest : public ::testing::Test {
protected:
    static std::string rowText(const TextLayout* layout, std::size_t row) {
        return std::string(layout->text.view().substr(layout->rows[row].start,
                                                      layout->rows[row].end - layout->rows[row].start));
    }

    testing_support::CpuTextTarget target{800, 200, 1.0f};
    testing_support::AppTextContext context{&target};
    const std::u16string title = u"Entrance camera at the north gate";
};

TEST_F(TextLayouterOnTextContextTest, SingleLineShrinksToAnEllipsisAndGrowsBack) {
    ui::UITextLayouter layouter(&context.context());
    ui::UITextLayoutRequest request;
    request.fontStyle = 1;
    const auto length = static_cast<std::uint32_t>(title.size());
    TextLayout* full = layouter.layout(title.data(), length, request);
    ASSERT_NE(full, nullptr);
    const float fullWidth = layouter.bounds().width();
    EXPECT_GT(fullWidth, 100.0f);
    EXPECT_EQ(layouter.lineCount(), 1u);
    EXPECT_FALSE(layouter.isTruncated());

    request.maxWidth = 100.0f;
    TextLayout* cut = layouter.layout(title.data(), length, request);
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(layouter.isTruncated());
    EXPECT_LE(layouter.bounds().width(), 101.0f); // whole pixels around at most 100 points of ink
    EXPECT_EQ(layouter.lineCount(), 1u);
    EXPECT_EQ(rowText(cut, 0).substr(rowText(cut, 0).size() - 3), "...") << rowText(cut, 0);

    request.maxWidth = 1000.0f;
    ASSERT_NE(layouter.layout(title.data(), length, request), nullptr);
    EXPECT_FALSE(layouter.isTruncated());
    EXPECT_EQ(layouter.bounds().width(), fullWidth);
}

TEST_F(TextLayouterOnTextContextTest, WrappedTextIsCutAtTheMaximumHeight) {
    ui::UITextLayouter layouter(&context.context());
    ui::UITextLayoutRequest request;
    request.fontStyle = 1;
    request.multiLine = true;
    request.maxWidth = 90.0f;
    const auto length = static_cast<std::uint32_t>(title.size());
    ASSERT_NE(layouter.layout(title.data(), length, request), nullptr);
    const uint32_t allRows = layouter.lineCount();
    ASSERT_GE(allRows, 3u);
    const float rowHeight = layouter.height() / static_cast<float>(allRows);

    request.maxHeight = rowHeight * 2.0f + 1.0f;
    request.force = true;
    ASSERT_NE(layouter.layout(title.data(), length, request), nullptr);
    EXPECT_TRUE(layouter.isTruncated());
    EXPECT_EQ(layouter.lineCount(), 2u);
    EXPECT_LE(layouter.height(), request.maxHeight);
}

} // namespace
