// The camera view's picture: fitted into the view with its aspect ratio kept, centred, the scaled side
// rounded down to whole points; no picture without an image or a size; the badge only while the source
// shows something.

#include "stages/ca_basic_image_source_view.h"

#include <gtest/gtest.h>

namespace {

TEST(CaBasicImageSourceViewTest, ThePictureIsFittedCentredAndRoundedDown) {
    struct Case {
        UISize view;
        uint32_t image;
        uint32_t width;
        uint32_t height;
        UIRect expected;
    };
    const Case cases[] = {
        {{640, 480}, 7, 160, 120, {0, 0, 480, 640}}, // same aspect: the whole view
        {{640, 480}, 7, 2, 1, {80, 0, 400, 640}},    // wider: bands above and below
        {{640, 481}, 7, 2, 1, {80, 0, 400, 640}},    // the band 80.5 high: the top rounded down
        {{1000, 100}, 7, 4, 3, {0, 433, 100, 566}},  // taller: 133.3 wide rounded down, centred
        {{640, 480}, 0, 160, 120, {}},               // no image
        {{640, 480}, 7, 0, 120, {}},                 // no size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.view.width << "x" << c.view.height << " " << c.width << "x" << c.height);
        CaBasicImageSourceView view({0, 0}, c.view);
        view.setImage(c.image, c.width, c.height);
        const UIRect rect = view.imageRect();
        EXPECT_FLOAT_EQ(rect.top, c.expected.top);
        EXPECT_FLOAT_EQ(rect.left, c.expected.left);
        EXPECT_FLOAT_EQ(rect.bottom, c.expected.bottom);
        EXPECT_FLOAT_EQ(rect.right, c.expected.right);
    }
}

TEST(CaBasicImageSourceViewTest, TheBadgeShowsWhileTheSourceShowsSomething) {
    CaBasicImageSourceView view({0, 0}, {640, 480});
    EXPECT_EQ(view.badgeRect().width(), 0) << "nothing shown";
    for (int32_t mode : {CaImageSourceState::DisplayStill, CaImageSourceState::DisplayLive,
                         CaImageSourceState::DisplayReplay, CaImageSourceState::DisplayCapture}) {
        CaImageSourceState state;
        state.displayMode = mode;
        view.setState(state);
        EXPECT_GT(view.badgeRect().width(), 0) << mode;
    }
    CaImageSourceState none;
    none.displayMode = 9;
    view.setState(none);
    EXPECT_EQ(view.badgeRect().width(), 0) << "an unknown mode";
}

} // namespace
