#include "platform/autoupdater_dialog_content.h"

#include "ui/document_view.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(UpdateDialogContent, TitleAndHighlights) {
    EXPECT_EQ(app::makeUpdateDialogTitle(u"2.2.0.1"), u"Update 2.2.0.1");

    auto document =
        std::make_shared<ui::UIDocumentView>(utils::defaultHeap(), math::vec2{0, 0}, UISize{500, 300});
    EXPECT_FALSE(app::fillUpdateHighlights(*document, {}));
    EXPECT_EQ(document->nodeCount(), 0u);

    ASSERT_TRUE(app::fillUpdateHighlights(*document, {u" Faster scans", u"", u"Cameras"}));
    ASSERT_EQ(document->nodeCount(), 3u);
    EXPECT_EQ(document->nodeText(0), u"Highlights");
    EXPECT_EQ(document->nodeText(1), u"Faster scans");
    EXPECT_NE(document->listRecord(document->node(1)), nullptr);
    EXPECT_EQ(document->nodeText(2), u"Cameras");
    EXPECT_EQ(document->listRecord(document->node(2)), nullptr);

    // Filling again starts afresh.
    ASSERT_TRUE(app::fillUpdateHighlights(*document, {u"Only"}));
    EXPECT_EQ(document->nodeCount(), 2u);
}

} // namespace
