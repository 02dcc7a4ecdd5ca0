#include "rendering/vector-renderer/bitmap_names.h"

#include <gtest/gtest.h>

namespace {

TEST(BitmapNamesTest, SplitsNamesIntoBaseAndExtension) {
    struct Case {
        const char* name;
        const char* base;
        const char* extension;
    };
    const Case cases[] = {
        {"ui/button.png", "ui/button", ".png"},
        {"ui/button@200.png", "ui/button", ".png"}, // a suffix in the name is dropped
        {"ui/button", "ui/button", ".png"},         // no extension: PNG
        {"a.b@x", "a", ".b@x"},                     // an '@' after the last '.' belongs to the extension
    };
    for (const Case& c : cases) {
        const app::SharedBitmapName split = app::splitSharedBitmapName(c.name);
        EXPECT_EQ(split.base, c.base) << c.name;
        EXPECT_EQ(split.extension, c.extension) << c.name;
    }
    EXPECT_EQ(app::sharedBitmapPath(app::splitSharedBitmapName("base@100.png"), true, 150), "base@150.png");
    EXPECT_EQ(app::sharedBitmapPath(app::splitSharedBitmapName("base.png"), false, 150), "base.png");
}

TEST(BitmapNamesTest, ScaleSelectsTheNextPercentageWithFiles) {
    struct Case {
        float scale;
        int percentage;
    };
    for (const Case& c : {Case{0.5f, 100}, Case{1.0f, 100}, Case{1.1f, 125}, Case{1.5f, 150},
                          Case{1.76f, 200}, Case{2.5f, 300}, Case{3.0f, 300}, Case{9.0f, 400}}) {
        EXPECT_EQ(app::scalePercentageFor(c.scale), c.percentage) << c.scale;
    }
    EXPECT_STREQ(app::scaleSuffix(175), "@175");
    EXPECT_STREQ(app::scaleSuffix(111), "@100");
}

} // namespace
