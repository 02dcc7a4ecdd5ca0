#include "timeline/recording_canvas.h"
#include "ui/timeline/event_thumbnail_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace ui {
namespace {

// Keeps a copy of every registered picture's bytes (row pitch x height), as a renderer uploading it would.
class ThumbnailPictureCanvas : public test::RecordingTimelineCanvas {
public:
    std::vector<std::vector<uint8_t>> uploads;
    UITimelineBitmap registerBitmap(const UITimelineBitmapDesc& desc) override {
        uploads.emplace_back(desc.pixels, desc.pixels + desc.pitch * desc.height);
        return RecordingTimelineCanvas::registerBitmap(desc);
    }
};

struct ThumbnailFixture {
    ThumbnailPictureCanvas canvas;
    UIEventThumbnailCache cache{4};
    std::vector<UIThumbnailRequest> requests;
    ThumbnailFixture() {
        cache.setCanvas(&canvas);
        cache.setRequestCallback([this](const UIThumbnailRequest& r) { requests.push_back(r); });
    }
    // A 2 x 2 BGRA picture with a row pitch of 12 bytes (4 of padding).
    bool deliver(Time64 key, uint64_t owner = 7) {
        static const uint8_t kPixels[24] = {1, 2, 3, 4,  5,  6,  7,  8,  0,  0,
                                            0, 0, 9, 10, 11, 12, 13, 14, 15, 16};
        return cache.storeImage(key, kPixels, 12, 2, 2, 0, 1, owner);
    }
};

TEST(EventThumbnailCacheTest, MissRequestsThenTheStoredPictureIsServed) {
    ThumbnailFixture f;
    EXPECT_FALSE(f.cache.request(1000, true, 44, 2, kThumbnailFetch, 7));
    ASSERT_EQ(f.requests.size(), 1u);
    EXPECT_EQ(f.requests[0].eventKey, 1000u);
    EXPECT_EQ(f.requests[0].flag, 1u);
    EXPECT_EQ(f.requests[0].size, 44);
    EXPECT_EQ(f.requests[0].list, 2);
    EXPECT_EQ(f.requests[0].ownerKey, 7u);
    // While waiting, a second request is a hit without a picture and asks nothing more.
    EXPECT_FALSE(f.cache.request(1000, true, 44, 2, kThumbnailFetch, 7));
    EXPECT_EQ(f.requests.size(), 1u);

    EXPECT_TRUE(f.deliver(1000));
    const UIThumbnailPicture picture = f.cache.request(1000, true, 44, 2, kThumbnailFetch, 7);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture.size, (UITimelineSize{90, 62}));
    // The whole picture, padding included, reached the renderer.
    ASSERT_EQ(f.canvas.uploads.size(), 1u);
    EXPECT_EQ(f.canvas.uploads[0].size(), 24u);
    EXPECT_EQ(f.canvas.uploads[0][13], 10);
    // A hit refreshes the slot's generation.
    EXPECT_EQ(f.cache.slotGeneration(1000, 7), 4 / 4 + f.cache.generation());

    // Look-ups never ask; prefetching is off by default.
    EXPECT_FALSE(f.cache.request(2000, true, 44, 0, kThumbnailLookUp, 7));
    EXPECT_FALSE(f.cache.request(2000, true, 44, 0, kThumbnailPrefetch, 7));
    EXPECT_EQ(f.requests.size(), 1u);
}

// Pictures nobody waits for (never asked, cleared, evicted, or after the canvas went) are dropped.
TEST(EventThumbnailCacheTest, PicturesForGoneEventsAreDropped) {
    ThumbnailFixture f;
    EXPECT_FALSE(f.deliver(555)) << "never requested";
    EXPECT_EQ(f.cache.usedSlots(), 0u);

    f.cache.request(1000, false, 44, 0, kThumbnailFetch, 7);
    EXPECT_EQ(f.requests.back().flag, 0u);
    f.cache.clear();
    EXPECT_FALSE(f.deliver(1000)) << "cleared while waiting";
    EXPECT_FALSE(f.cache.request(1000, true, 44, 0, kThumbnailLookUp, 7));

    f.cache.request(3000, true, 44, 0, kThumbnailFetch, 7);
    EXPECT_FALSE(f.deliver(3000, 8)) << "another owner's event with the same start";
    f.cache.setCanvas(nullptr);
    EXPECT_FALSE(f.deliver(3000)) << "no canvas";
    EXPECT_TRUE(f.canvas.uploads.empty());

    // A picture too large for its rows is refused and frees its slot.
    ThumbnailFixture g;
    g.cache.request(1, true, 44, 0, kThumbnailFetch, 7);
    static const uint8_t kPixel[4] = {};
    EXPECT_FALSE(g.cache.storeImage(1, kPixel, 2, 4, 1, 0, 1, 7)) << "a row pitch below the width";
    EXPECT_EQ(g.cache.usedSlots(), 0u);
}

TEST(EventThumbnailCacheTest, EvictionPrefersTheStaleSlotFarthestInTime) {
    ThumbnailFixture f;
    for (Time64 key : {100, 200, 300, 5000}) {
        f.cache.request(key, true, 44, 0, kThumbnailFetch, 7);
        ASSERT_TRUE(f.deliver(key));
        ASSERT_TRUE(f.cache.request(key, true, 44, 0, kThumbnailFetch, 7));
    }
    EXPECT_EQ(f.cache.usedSlots(), 4u);
    // Let every slot go stale.
    for (int i = 0; i < 20; ++i) {
        f.cache.age(10, 5);
    }
    f.cache.request(150, true, 44, 0, kThumbnailFetch, 7);
    EXPECT_EQ(f.cache.slotGeneration(5000, 7), -1) << "the farthest from 150 went";
    EXPECT_NE(f.cache.slotGeneration(100, 7), -1);
    EXPECT_EQ(f.canvas.bitmapsReleased, 1);
    EXPECT_EQ(f.canvas.only("unregister").size(), 1u);
}

// A producer thread delivers the picture while the main thread keeps drawing; the picture is registered on
// the main thread by the next request.
TEST(EventThumbnailCacheTest, PicturesMayArriveFromAnotherThread) {
    ThumbnailFixture f;
    std::promise<bool> delivered;
    std::thread producer;
    f.cache.setRequestCallback([&](const UIThumbnailRequest& r) {
        producer = std::thread([&f, &delivered, key = r.eventKey] { delivered.set_value(f.deliver(key)); });
    });
    EXPECT_FALSE(f.cache.request(4242, true, 44, 0, kThumbnailFetch, 7));
    auto done = delivered.get_future();
    for (int frame = 0; done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready; ++frame) {
        f.cache.age(16, 100);
        f.cache.request(4242, true, 44, 0, kThumbnailFetch, 7);
        ASSERT_LT(frame, 60000) << "no picture within a minute";
    }
    producer.join();
    EXPECT_TRUE(done.get());
    EXPECT_TRUE(f.cache.request(4242, true, 44, 0, kThumbnailFetch, 7));
}

} // namespace
} // namespace ui
