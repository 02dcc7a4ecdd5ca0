#pragma once

// A timeline row showing the events of up to 16 event lists. In recordings mode it draws one strip with the
// recorded intervals as filled blocks, merged at the current zoom. In events mode it draws a narrow strip
// with up to three lanes of event markers and, below it, a row of cards centred on the event nearest the
// middle of the visible range: each card has a date and time label, a connector to its marker and, for the
// selected event, a picture from the thumbnail cache. Tapping a card selects its event.
//
// Thread: main thread only.

#include "ui/timeline/event_list_set.h"
#include "ui/timeline/event_thumbnail_cache.h"
#include "ui/timeline/timeline_canvas.h"
#include "ui/timeline/timeline_item.h"

#include <array>
#include <cstdint>

namespace ui {

class UIMultiEventTimelineItem : public UITimelineItem {
public:
    enum class Mode { Recordings = 1, Events = 2 };

    // Cluster and enabled lists, dimmed lists, odd enabled lists, card, highlighted card, lanes and strip.
    struct Colours {
        UITimelineColour cluster;
        UITimelineColour dimmed;
        UITimelineColour enabledOdd;
        UITimelineColour card;
        UITimelineColour highlighted;
        UITimelineColour background;
    };

    struct Selection {
        const UIEventNode* leaf = nullptr;
        int list = 0;
        bool selected = false;
        int tapCount = 0;
    };

    explicit UIMultiEventTimelineItem(Mode mode);
    ~UIMultiEventTimelineItem() override;
    UIMultiEventTimelineItem(const UIMultiEventTimelineItem&) = delete;
    UIMultiEventTimelineItem& operator=(const UIMultiEventTimelineItem&) = delete;

    float getHeight() const override;
    void draw(UITimelineCanvas& canvas) override;
    uint32_t handlePointer(Time64 time, float y, uint32_t flags, bool outside) override;
    void releaseResources(UITimelineCanvas& canvas) override;
    void setStyle(int style) override;
    bool isAnimating() const override;

    // The list's index, or -1 when 16 lists are there.
    int addList(const UIEventNodeList* list);
    int removeList(const UIEventNodeList* list);
    int listCount() const { return lists_.listCount(); }
    bool setListMarker(int index, Time64 time);
    bool setListEnabled(int index, bool enabled);
    bool listEnabled(int index) const;
    // The union of the sources' ranges, in whole seconds.
    void setTimeWindow(uint32_t firstSecond, uint32_t lastSecond);
    void clearTimeWindow() { windowStart_ = windowEnd_ = 0; }
    void setSelectedEvent(const UIEventNode* leaf, int list = 0);
    Selection selectedEvent() const;
    // The size of a card's picture box and the picture shown until the thumbnail arrives (may be 0).
    void setPlaceholder(UITimelineSize pictureSize, UITimelineBitmap placeholder,
                        UITimelineSize placeholderSize);
    void setColours(const Colours& colours) { colours_ = colours; }
    void setThumbnailCache(UIEventThumbnailCache* cache) { cache_ = cache; }
    void setLanesExpanded(bool expanded);
    void setCardsHidden(bool hidden) { cardsEnabled_ = !hidden; }
    void setRequestFlag(bool flag) { requestFlag_ = flag; }
    // The strip's current height, or only what it adds to the collapsed height.
    float strip(bool expansionOnly) const;
    bool isBelowStrip(float y) const;
    // Turns a horizontal drag over the cards into time event by event (one card pitch = one gap between
    // consecutive events); elsewhere a plain pixel scroll. Returns the ticks scrolled.
    uint64_t scrollCards(UITimelineModel& model, float dx, float pointerY, bool immediate);
    Mode mode() const { return mode_; }
    float cardPitch() const { return cardPitch_; }
    float currentHeight() const { return current_; }

private:
    struct Card {
        uint32_t flags = 0;
        UITimelineBitmap bitmap = 0;
        UITimelineSize picture;
        float x = 0;
        float y = 0;
        float along = 0;
        float cross = 0;
        float markerX = 0;
        int list = 0;
        Time64 start = 0;
    };
    void stepStrip(float dt);
    void drawCards(UITimelineCanvas& canvas);
    void drawCard(UITimelineCanvas& canvas, const Card& card);
    bool horizontal() const;

    UIEventListSet lists_;
    UIEventThumbnailCache* cache_ = nullptr;
    std::array<Time64, UIEventListSet::kMaxLists> markers_{};
    std::array<bool, UIEventListSet::kMaxLists> enabled_{};
    int size1_ = 76;
    int gap_ = 10;
    float cardPitch_ = 86;
    int size2_ = 108;
    int cardOffset_ = 24;
    int collapsed_ = 12;
    int rowHeight_ = 144;
    int laneOffset_ = 4;
    int labelReserve_ = 18;
    Mode mode_;
    UITimelineSize pictureSize_{90, 62};
    UITimelineBitmap placeholder_ = 0;
    UITimelineSize placeholderSize_;
    float target_ = 12;
    float current_ = 12;
    float distance_ = 0;
    float stiffness_ = 0.08f;
    float damping_ = 0.565685f;
    float velocity_ = 0;
    bool cardsShown_ = true;
    bool cardsEnabled_ = true;
    bool lanesExpanded_ = true;
    bool requestFlag_ = false;
    Time64 tapTime_ = 0;
    Time64 pressTime_ = 0;
    float pressY_ = -1;
    float dragDistance_ = 0;
    float rowTop_ = 0;
    float alpha_ = 1;
    float cardAlpha_ = 1;
    int lane_ = 0;
    const UIEventNode* selected_ = nullptr;
    int selectedList_ = 0;
    int tapCount_ = 0;
    Colours colours_;
    Time64 windowStart_ = 0;
    Time64 windowEnd_ = 0;
    UITimelineCanvas* canvas_ = nullptr;
    const char16_t* labelPattern_ = nullptr;
};

} // namespace ui
