#include "timeline/recording_canvas.h"
#include "timeline/recording_playback_data.h"
#include "timeline/timeline_event_visualizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

constexpr uint64_t kVisualizerMinute = 60 * 90000;
constexpr Time64 kVisualizerOrigin = 90000ULL * 3600 * 24 * 7000;

// A source that logs what the timeline asks of it and delivers thumbnails when told to.
class VisualizerLoggingProvider : public IPlaybackDataProvider {
public:
    VisualizerLoggingProvider(std::string name, std::vector<std::string>& log)
        : name_(std::move(name)), log_(log) {}

    UIEventNodeList slices{100};
    UIEventNodeList events{100};
    TimeRange range;
    std::vector<const UIEventNode*> thumbnailRequests;
    ThumbnailCallback callback = nullptr;
    void* context = nullptr;
    bool handlesActivation = true;

    int registerThumbnailCallback(ThumbnailCallback cb, void* ctx) override {
        callback = cb;
        context = ctx;
        return 3;
    }
    void requestThumbnail(int handle, const UIEventNode* node, int32_t, uint32_t) override {
        EXPECT_EQ(handle, 3);
        thumbnailRequests.push_back(node);
    }
    void unregisterThumbnailCallback(int) override { log_.push_back(name_ + " unregister"); }
    const UIEventNodeList* getEventNodes() override { return &events; }
    const UIEventNodeList* getRecordingSlices() override { return &slices; }
    void getTimeRange(TimeRange& out) override { out = range; }
    void providerDetached(int index) override {
        log_.push_back(name_ + " detached " + std::to_string(index));
    }
    int openWindow() override { return 5; }
    void closeWindow(int window) override { log_.push_back(name_ + " close " + std::to_string(window)); }
    void setVisibleWindow(int, uint32_t first, uint32_t last) override {
        log_.push_back(name_ + " window " + std::to_string(last - first));
    }
    bool activateEvent(const UIEventNode* node, UITimelineActivation& result) override {
        log_.push_back(name_ + " activate");
        result.value = node->start;
        return handlesActivation;
    }
    // Delivers a 2 x 2 BGRA picture for the event.
    void deliver(const UIEventNode* node) {
        static const uint8_t kPixels[16] = {};
        callback({node->start, static_cast<uint64_t>(node->gap), 2, 2, 8, 0, kPixels}, 0, context);
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

struct VisualizerFixture {
    UITimelineModel model{kVisualizerOrigin + 30 * kVisualizerMinute, 60};
    test::RecordingTimelineCanvas canvas;
    UITimelineEventVisualizer visualizer;
    std::vector<std::string> log;
    VisualizerFixture() {
        model.setFollowPlayhead(false);
        model.attachCanvas(&canvas);
        model.setViewSize(800, 300);
        model.setVisibleRange(kVisualizerOrigin, kVisualizerOrigin + 60 * kVisualizerMinute, true);
        visualizer.attach(&model, 1);
    }
    void frame(uint32_t flags = 0) {
        canvas.calls.clear();
        model.updateFrame(1, true);
        activation = visualizer.update(16, flags);
    }
    UITimelineActivation activation;
};

TEST(TimelineEventVisualizerTest, ProvidersAttachInOrderAndDetachLastFirst) {
    VisualizerFixture f;
    VisualizerLoggingProvider a("a", f.log);
    VisualizerLoggingProvider b("b", f.log);
    EXPECT_EQ(f.model.items().size(), 2u);
    EXPECT_EQ(f.visualizer.addProvider(&a), &a.slices);
    EXPECT_EQ(f.visualizer.addProvider(&b), &b.slices);
    EXPECT_EQ(f.visualizer.providerCount(), 2);
    EXPECT_EQ(f.visualizer.eventsRow().listCount(), 2);
    EXPECT_EQ(f.visualizer.recordingsRow().listCount(), 2);
    EXPECT_EQ(f.log, (std::vector<std::string>{"a window 3600", "b window 3600"}));
    f.log.clear();
    f.frame(UITimelineEventVisualizer::kRangeChanged);
    EXPECT_EQ(f.log, (std::vector<std::string>{"a window 3600", "b window 3600"}));
    f.log.clear();
    f.visualizer.removeAllProviders();
    EXPECT_EQ(f.log, (std::vector<std::string>{"b detached 1", "b unregister", "b close 5", "a detached 0",
                                               "a unregister", "a close 5"}));
    EXPECT_TRUE(f.model.items().empty());
    EXPECT_EQ(f.visualizer.eventsRow().listCount(), 0);
}

TEST(TimelineEventVisualizerTest, WithoutProvidersNothingIsAsked) {
    VisualizerFixture f;
    f.frame(UITimelineEventVisualizer::kRangeChanged);
    EXPECT_TRUE(f.log.empty());
    EXPECT_FALSE(f.activation.active());
}

TEST(TimelineEventVisualizerTest, ActivationIsReportedOnceAndClearedByThePlayhead) {
    VisualizerFixture f;
    VisualizerLoggingProvider a("a", f.log);
    const UIEventNode* event = a.events.insert(kVisualizerOrigin + 30 * kVisualizerMinute,
                                               kVisualizerOrigin + 31 * kVisualizerMinute);
    f.visualizer.addProvider(&a);
    f.log.clear();
    f.visualizer.eventsRow().setSelectedEvent(event, 0);
    f.frame();
    EXPECT_TRUE(f.activation.active());
    EXPECT_EQ(f.activation.value, event->start);
    f.frame();
    EXPECT_FALSE(f.activation.active()) << "the same activation is reported once";
    f.visualizer.eventsRow().setSelectedEvent(event, 0);
    f.frame(UITimelineEventVisualizer::kPlayheadMovedByUser);
    EXPECT_FALSE(f.activation.active());
    EXPECT_FALSE(f.visualizer.eventsRow().selectedEvent().selected)
        << "a playhead move clears the activation";
    // A provider that does not handle it: nothing is reported.
    a.handlesActivation = false;
    f.visualizer.eventsRow().setSelectedEvent(event, 0);
    f.frame();
    EXPECT_FALSE(f.activation.active());
    EXPECT_EQ(f.log, (std::vector<std::string>{"a activate", "a activate"}));
    f.visualizer.removeAllProviders();
}

TEST(TimelineEventVisualizerTest, ThumbnailsComeFromTheOwningProvider) {
    VisualizerFixture f;
    VisualizerLoggingProvider a("a", f.log);
    VisualizerLoggingProvider b("b", f.log);
    const UIEventNode* event = b.events.insert(kVisualizerOrigin + 30 * kVisualizerMinute,
                                               kVisualizerOrigin + 31 * kVisualizerMinute);
    f.visualizer.addProvider(&a);
    f.visualizer.addProvider(&b);
    f.visualizer.eventsRow().setSelectedEvent(event, 1);
    f.frame();
    ASSERT_EQ(b.thumbnailRequests.size(), 1u);
    EXPECT_TRUE(a.thumbnailRequests.empty());
    EXPECT_EQ(b.thumbnailRequests[0], event);
    b.deliver(event);
    f.frame();
    EXPECT_EQ(f.canvas.only("bitmap").size(), 1u);

    // After the sources are gone a late picture is dropped.
    const int32_t generation = f.visualizer.thumbnailCache().generation();
    f.visualizer.removeAllProviders();
    b.deliver(event);
    EXPECT_EQ(f.visualizer.thumbnailCache().usedSlots(), 0u);
    EXPECT_EQ(f.visualizer.thumbnailCache().generation(), generation + 1);
}

TEST(TimelineEventVisualizerTest, RecordingReportsBecomeEventLists) {
    UIRecordingPlaybackData data(nullptr, nullptr);
    const video::ReplayInfoRecord records[] = {
        {0x200, 1000, 1600, 0, 0},    // first page slice
        {0x1, 1600, 2000, 0, 0},      // a later slice
        {0x1, 1600, 2000, 0, 0},      // reported again
        {2u << 12, 1100, 1110, 0, 0}, // an alarm of type 2
        {video::kReplayInfoRange, 900, 2100, 0, 0},
    };
    data.addRecords(records, 5);
    EXPECT_EQ(data.getRecordingSlices()->leafCount(), 2u);
    ASSERT_EQ(data.getEventNodes()->leafCount(), 1u);
    const UIEventNode* alarm = data.getEventNodes()->head();
    EXPECT_EQ(alarm->start, 1100u * 90000);
    EXPECT_EQ(alarm->endTime(), 1110u * 90000);
    IPlaybackDataProvider::TimeRange range;
    data.getTimeRange(range);
    EXPECT_EQ(range.firstSecond, 900u);
    EXPECT_EQ(range.lastSecond, 2100u);
    UITimelineActivation result;
    EXPECT_TRUE(data.activateEvent(alarm, result));
    EXPECT_EQ(result.time, alarm->start);
    EXPECT_EQ(result.value, 2u);
}

} // namespace
} // namespace ui
