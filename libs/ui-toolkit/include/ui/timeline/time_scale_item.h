#pragma once

// The time scale row of the timeline: major and minor ticks with date and time labels. One of 19 scale
// levels (365 days down to 0.1 s between major ticks) is chosen by the visible span, searched from the
// current level, and a level change cross-fades the old ticks out over a few frames.
//
// Thread: main thread only.

#include "ui/timeline/timeline_canvas.h"
#include "ui/timeline/timeline_item.h"

#include <array>
#include <cstdint>

namespace ui {

struct UITimeScaleLevel {
    const char16_t* majorPattern = nullptr;
    const char16_t* minorPattern = nullptr;
    bool milliseconds = false;
    uint64_t subdivisions = 1; // minor ticks per major step
    uint64_t step = 1;         // ticks between major ticks
};

class UITime64Timeline : public UITimelineItem {
public:
    static constexpr int kLevelCount = 19;
    static constexpr int kPatternCount = 10;

    UITime64Timeline();
    ~UITime64Timeline() override;
    UITime64Timeline(const UITime64Timeline&) = delete;
    UITime64Timeline& operator=(const UITime64Timeline&) = delete;

    float getHeight() const override { return height_; }
    void draw(UITimelineCanvas& canvas) override;
    void setStyle(int style) override;
    bool isAnimating() const override { return fadeStep_ < fade_; }

    // The height of the style (regular 0 or compact 1) in the model's orientation.
    float applyStyle(int style);
    void setMinimumSteps(int steps) { minimumSteps_ = steps; }
    // Minor tick, major tick, major label and minor label colours.
    void setColours(const UITimelineColour& minorTick, const UITimelineColour& majorTick,
                    const UITimelineColour& majorLabel, const UITimelineColour& minorLabel);
    void setBaseline(bool on) { baseline_ = on; }
    // Chooses the level for a span, as draw does, and remembers the span.
    int chooseLevel(uint64_t span);
    int currentLevel() const { return current_; }
    const UITimeScaleLevel& level(int index) const { return levels_[static_cast<size_t>(index)]; }
    int fade() const { return fade_; }

private:
    struct Thinning {
        uint32_t counter = 0;
        uint32_t mask = 0;
    };
    void drawMajor(UITimelineCanvas& canvas, Time64 t, const UITimeScaleLevel& level, bool labels,
                   float alpha);
    void drawMinor(UITimelineCanvas& canvas, Time64 t);
    uint64_t steps(int level, uint64_t span) const;

    int current_ = kLevelCount - 1;
    int fading_ = kLevelCount - 1;
    int drawnLevel_ = -1;
    int fade_ = 0;
    int fadeStep_ = 30;
    int minimumSteps_ = 3;
    int labelSpacing_ = 64;
    int minorSpacing_ = 10;
    float height_ = 28;
    float majorLength_ = 16;
    float minorLength_ = 8;
    bool baseline_ = false;
    float labelDx_ = -1;
    float labelGap_ = 10;
    UITimelineColour minorTick_{1, 96 / 255.0f, 108 / 255.0f, 117 / 255.0f};
    UITimelineColour majorTick_{1, 189 / 255.0f, 200 / 255.0f, 209 / 255.0f};
    UITimelineColour majorLabel_{1, 0, 154 / 255.0f, 237 / 255.0f};
    UITimelineColour minorLabel_{1, 189 / 255.0f, 200 / 255.0f, 209 / 255.0f};
    uint64_t lastSpan_ = 0;
    std::array<UITimeScaleLevel, kLevelCount> levels_{};
    std::array<const char16_t*, kPatternCount> patterns_{};
};

} // namespace ui
