#include "timeline/recording_canvas.h"
#include "ui/timeline/multi_event_item.h"
#include "ui/timeline/timeline_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ui {
namespace {

constexpr uint64_t kCardsMinute = 60 * 90000;
constexpr Time64 kCardsOrigin = 90000ULL * 3600 * 24 * 7000;

struct CardsFixture {
    UITimelineModel model{kCardsOrigin + 30 * kCardsMinute, 60};
    test::RecordingTimelineCanvas canvas;
    UIMultiEventTimelineItem item;
    UIEventNodeList list{100};
    explicit CardsFixture(UIMultiEventTimelineItem::Mode mode) : item(mode) {
        model.setFollowPlayhead(false);
        model.attachCanvas(&canvas);
        model.setViewSize(800, 300);
        model.addItem(&item, 1, 10);
        model.setVisibleRange(kCardsOrigin, kCardsOrigin + 60 * kCardsMinute, true);
    }
    ~CardsFixture() { model.removeAllItems(); }
    void frame() {
        canvas.calls.clear();
        model.updateFrame(1, true);
    }
    // x of each card's picture placeholder in the last frame.
    std::vector<float> cardXs() const {
        std::vector<float> xs;
        for (const std::string& call : canvas.only("icon 1 ")) {
            xs.push_back(std::stof(call.substr(7)));
        }
        return xs;
    }
};

TEST(MultiEventItemTest, ListsAreLimitedToSixteen) {
    UIMultiEventTimelineItem item(UIMultiEventTimelineItem::Mode::Events);
    std::vector<std::unique_ptr<UIEventNodeList>> lists;
    for (int i = 0; i < 17; ++i) {
        lists.push_back(std::make_unique<UIEventNodeList>(4));
        EXPECT_EQ(item.addList(lists.back().get()), i < 16 ? i : -1);
    }
    EXPECT_TRUE(item.setListMarker(15, 99));
    EXPECT_FALSE(item.setListMarker(16, 99));
    EXPECT_TRUE(item.setListEnabled(3, false));
    EXPECT_EQ(item.removeList(lists[1].get()), 1);
    EXPECT_FALSE(item.listEnabled(2)) << "later lists' flags moved down";
    EXPECT_FALSE(item.listEnabled(16));
}

TEST(MultiEventItemTest, RecordingsStripAndClusters) {
    CardsFixture f(UIMultiEventTimelineItem::Mode::Recordings);
    f.frame();
    EXPECT_EQ(f.canvas.only("rect").size(), 1u) << "without lists only the strip background";
    f.item.addList(&f.list);
    f.list.insert(kCardsOrigin + 5 * kCardsMinute, kCardsOrigin + 10 * kCardsMinute);
    f.list.insert(kCardsOrigin + 10 * kCardsMinute + 90000,
                  kCardsOrigin + 12 * kCardsMinute); // 1 s later: under a pixel
    f.list.insert(kCardsOrigin + 40 * kCardsMinute, kCardsOrigin + 41 * kCardsMinute);
    f.frame();
    const auto rects = f.canvas.only("rect");
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[1].substr(0, rects[1].find(" 0 ")),
              "rect " + std::to_string(kCardsOrigin + 5 * kCardsMinute) + " " +
                  std::to_string(kCardsOrigin + 12 * kCardsMinute));
}

TEST(MultiEventItemTest, TappingCardsSelectsEvents) {
    CardsFixture f(UIMultiEventTimelineItem::Mode::Events);
    f.item.addList(&f.list);
    const UIEventNode* a = f.list.insert(kCardsOrigin + 20 * kCardsMinute, kCardsOrigin + 21 * kCardsMinute);
    const UIEventNode* b = f.list.insert(kCardsOrigin + 30 * kCardsMinute, kCardsOrigin + 31 * kCardsMinute);
    f.list.insert(kCardsOrigin + 40 * kCardsMinute, kCardsOrigin + 41 * kCardsMinute);
    f.frame();
    const std::vector<float> xs = f.cardXs();
    ASSERT_EQ(xs.size(), 3u);
    // The centre event's card is centred on the axis.
    EXPECT_NEAR(xs[0], 400 - 108 / 2.0, 1);

    const auto tap = [&](float x) {
        const Time64 t = f.model.xToTime(x);
        f.item.handlePointer(t, 40, kTimelinePointerPress, false);
        f.item.handlePointer(t, 40, kTimelinePointerRelease, false);
        f.frame();
    };
    tap(xs[0] + 10);
    EXPECT_EQ(f.item.selectedEvent().leaf, b);
    EXPECT_EQ(f.item.selectedEvent().tapCount, 0);
    tap(xs[0] + 10);
    EXPECT_EQ(f.item.selectedEvent().tapCount, 1) << "a second tap on the selected card";
    tap(xs[1] + 10);
    EXPECT_EQ(f.item.selectedEvent().leaf, a);
    EXPECT_EQ(f.item.selectedEvent().tapCount, 0);

    // A drag with the long-press selection active is not the cards' business.
    f.item.handlePointer(f.model.xToTime(xs[0] + 10), 40, kTimelinePointerSelecting | kTimelinePointerMove,
                         false);
    f.frame();
    EXPECT_EQ(f.item.selectedEvent().leaf, a);
}

TEST(MultiEventItemTest, SelectedCardShowsItsThumbnail) {
    CardsFixture f(UIMultiEventTimelineItem::Mode::Events);
    UIEventThumbnailCache cache(8);
    cache.setCanvas(&f.canvas);
    std::vector<UIThumbnailRequest> requests;
    cache.setRequestCallback([&](const UIThumbnailRequest& r) { requests.push_back(r); });
    f.item.setThumbnailCache(&cache);
    f.item.addList(&f.list);
    const UIEventNode* b = f.list.insert(kCardsOrigin + 30 * kCardsMinute, kCardsOrigin + 31 * kCardsMinute);
    f.item.setSelectedEvent(b, 0);
    f.frame();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].eventKey, b->start);
    EXPECT_GT(requests[0].size, 0);
    static const uint8_t kPixels[16] = {};
    ASSERT_TRUE(cache.storeImage(b->start, kPixels, 8, 2, 2, 0, 1, 0));
    f.frame();
    EXPECT_EQ(f.canvas.only("bitmap").size(), 1u);
    EXPECT_TRUE(f.cardXs().empty());
    cache.clear();
}

TEST(MultiEventItemTest, DraggingOneCardPitchCrossesOneGap) {
    CardsFixture f(UIMultiEventTimelineItem::Mode::Events);
    f.item.addList(&f.list);
    f.list.insert(kCardsOrigin + 30 * kCardsMinute, kCardsOrigin + 31 * kCardsMinute);
    f.list.insert(kCardsOrigin + 30 * kCardsMinute + 7 * 90000,
                  kCardsOrigin + 31 * kCardsMinute); // 7 s later
    f.list.insert(kCardsOrigin + 50 * kCardsMinute, kCardsOrigin + 51 * kCardsMinute);
    f.frame();
    const float below = 60; // on the cards
    EXPECT_EQ(f.item.scrollCards(f.model, f.item.cardPitch(), below, true), 7u * 90000);
    EXPECT_EQ(f.model.visibleStart(), kCardsOrigin + 7 * 90000);
    // Above the cards the drag is a plain pixel scroll: 80 pixels of an hour over 800.
    EXPECT_EQ(f.item.scrollCards(f.model, -80, 5, true), 6 * kCardsMinute);
}

} // namespace
} // namespace ui
