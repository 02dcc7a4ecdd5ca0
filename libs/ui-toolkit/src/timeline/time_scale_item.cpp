#include "ui/timeline/time_scale_item.h"
#include "ui/date_format.h"
#include "ui/timeline/timeline_model.h"

#include <cmath>

namespace ui {

namespace {

constexpr uint64_t kTimeScaleSecond = 90000;
constexpr uint64_t kTimeScaleDay = 86400 * kTimeScaleSecond;
// How far a horizontal scale's labels stay from their tick: the date ends this far left of it and the time
// starts this far right, so that the two never run into one another ("Dec 29  3:10 am").
constexpr float kTimeScaleHorizontalLabelDx = 4.0f;
constexpr char16_t const* kTimeScaleSkeletons[UITime64Timeline::kPatternCount] = {
    u"yyyy", u"MMM", u"MMM dd", u"EEE dd", u"MM/yy", u"HH:mm j", u"HH j", u"HH::mm:ss", u"HH:mm", u"ss"};

struct TimeScaleRow {
    uint64_t step;
    uint64_t subdivisions;
    int major;
    int minor;
    bool milliseconds;
};

// Coarsest first; the patterns are indexes into the skeletons above.
constexpr TimeScaleRow kTimeScaleRows[UITime64Timeline::kLevelCount] = {
    {365 * kTimeScaleDay, 12, 0, 1, false},    {365 * kTimeScaleDay / 2, 6, 0, 1, false},
    {90 * kTimeScaleDay, 3, 0, 1, false},      {30 * kTimeScaleDay, 3, 0, 2, false},
    {14 * kTimeScaleDay, 14, 4, 3, false},     {7 * kTimeScaleDay, 7, 1, 3, false},
    {kTimeScaleDay, 12, 1, 3, false},          {kTimeScaleDay / 2, 12, 2, 5, false},
    {kTimeScaleDay / 4, 6, 2, 5, false},       {3600 * kTimeScaleSecond, 4, 2, 5, false},
    {600 * kTimeScaleSecond, 10, 2, 5, false}, {300 * kTimeScaleSecond, 5, 2, 5, false},
    {60 * kTimeScaleSecond, 15, 2, 5, false},  {30 * kTimeScaleSecond, 15, 6, 7, false},
    {10 * kTimeScaleSecond, 15, 6, 7, false},  {5 * kTimeScaleSecond, 5, 6, 7, false},
    {kTimeScaleSecond, 10, 6, 7, false},       {kTimeScaleSecond / 5, 10, 8, 9, true},
    {kTimeScaleSecond / 10, 10, 8, 9, true},
};

bool timeScaleHorizontal(const UITimelineModel* model) {
    const int layout = model != nullptr ? (model->orientation() & 0xF) : 0;
    return layout == 0 || layout == 3;
}

} // namespace

UITime64Timeline::UITime64Timeline() {
    for (int i = 0; i < kPatternCount; ++i) {
        patterns_[static_cast<size_t>(i)] = acquireLocalizedDatePattern(kTimeScaleSkeletons[i]);
    }
    for (int i = 0; i < kLevelCount; ++i) {
        const TimeScaleRow& row = kTimeScaleRows[i];
        levels_[static_cast<size_t>(i)] = {patterns_[static_cast<size_t>(row.major)],
                                           patterns_[static_cast<size_t>(row.minor)], row.milliseconds,
                                           row.subdivisions, row.step};
    }
    applyStyle(0);
}

UITime64Timeline::~UITime64Timeline() {
    for (const char16_t* pattern : patterns_) {
        releaseLocalizedDatePattern(pattern);
    }
}

void UITime64Timeline::setStyle(int style) {
    KV_ASSERT_OWNER_THREAD(thread_);
    applyStyle(style);
}

float UITime64Timeline::applyStyle(int style) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const bool horizontal = timeScaleHorizontal(model());
    height_ = horizontal ? 28.0f : 92.0f;
    majorLength_ = 16;
    minorLength_ = 8;
    minorSpacing_ = 10;
    labelSpacing_ = 64;
    baseline_ = false;
    labelDx_ = horizontal ? kTimeScaleHorizontalLabelDx : 3.0f;
    labelGap_ = horizontal ? 10.0f : -2.0f;
    if (style == 1) {
        majorLength_ = 12;
        minorLength_ = 6;
        height_ *= 0.75f;
        labelDx_ = horizontal ? kTimeScaleHorizontalLabelDx : 4.0f;
        labelGap_ = horizontal ? 4.0f : -1.0f;
    }
    return height_;
}

void UITime64Timeline::setColours(const UITimelineColour& minorTick, const UITimelineColour& majorTick,
                                  const UITimelineColour& majorLabel, const UITimelineColour& minorLabel) {
    KV_ASSERT_OWNER_THREAD(thread_);
    minorTick_ = minorTick;
    majorTick_ = majorTick;
    majorLabel_ = majorLabel;
    minorLabel_ = minorLabel;
}

uint64_t UITime64Timeline::steps(int level, uint64_t span) const {
    const uint64_t step = levels_[static_cast<size_t>(level)].step;
    if (span / step < 1 || span <= step) {
        return 0;
    }
    return (span + step - 1) / step;
}

int UITime64Timeline::chooseLevel(uint64_t span) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const auto qualifies = [&](int level) {
        return steps(level, span) > static_cast<uint64_t>(std::max(minimumSteps_, 0));
    };
    if (span == lastSpan_) {
        return current_;
    }
    if (lastSpan_ != 0 && span <= lastSpan_) {
        for (int level = current_; level < kLevelCount - 1; ++level) {
            if (qualifies(level)) {
                current_ = level;
                break;
            }
        }
    } else {
        int candidate = current_;
        for (int level = current_; level >= 0 && qualifies(level); --level) {
            candidate = level;
        }
        current_ = candidate;
    }
    lastSpan_ = span;
    return current_;
}

void UITime64Timeline::drawMinor(UITimelineCanvas& canvas, Time64 t) {
    canvas.setColorFrom(minorTick_);
    canvas.drawTick(t, height_ - minorLength_, minorLength_);
}

void UITime64Timeline::drawMajor(UITimelineCanvas& canvas, Time64 t, const UITimeScaleLevel& level,
                                 bool labels, float alpha) {
    canvas.setColorFrom(majorTick_);
    canvas.drawTick(t, height_ - majorLength_, majorLength_);
    if (!labels) {
        return;
    }
    const float y = height_ - (majorLength_ - minorLength_) - labelGap_;
    canvas.setColorScaled(majorLabel_, alpha);
    canvas.drawTimeLabel(t, level.majorPattern, false, 0, -labelDx_, y, 0, 15);
    canvas.setColorScaled(minorLabel_, alpha);
    canvas.drawTimeLabel(t, level.minorPattern, level.milliseconds, 0, labelDx_, y, 0, 13);
}

void UITime64Timeline::draw(UITimelineCanvas& canvas) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const Time64 a = canvas.visibleStart();
    const Time64 b = canvas.visibleEnd();
    if (b <= a) {
        return;
    }
    const uint64_t span = b - a;
    const double w = canvas.axisWidth();
    const uint64_t previousSpan = lastSpan_;
    const int levelIndex = chooseLevel(span);
    const UITimeScaleLevel& level = levels_[static_cast<size_t>(levelIndex)];
    const uint64_t major = level.step;
    const Time64 first = a - a % major;
    const uint64_t minor = std::max<uint64_t>(major / level.subdivisions, 1);
    const uint64_t minorCount = (b - first) / minor;
    const double p = w * (static_cast<double>(major) / static_cast<double>(span));

    Thinning thin;
    if (p < labelSpacing_) {
        thin.counter = 1 - static_cast<uint32_t>((first / major) % 2);
        thin.mask = p < 22 ? 255 : 1;
    }
    const uint64_t skip = minorSpacing_ > p / static_cast<double>(level.subdivisions)
                              ? (level.subdivisions % 2 == 1 ? 2 : 1)
                              : 0;

    if (fade_ >= fadeStep_) {
        fade_ -= fadeStep_;
    }
    if (drawnLevel_ >= 0 && levelIndex != drawnLevel_ && previousSpan != 0) {
        fading_ = drawnLevel_;
        fade_ = 255 - fade_;
    }
    const bool fadingOn = fadeStep_ < fade_;
    const UITimeScaleLevel& old = levels_[static_cast<size_t>(fading_)];
    Time64 s = 0;
    Thinning oldThin;
    if (fadingOn) {
        const uint64_t u = old.step;
        s = a - a % u;
        const double q = w * (static_cast<double>(u) / static_cast<double>(span));
        oldThin.counter = static_cast<uint32_t>((s / u) % 2);
        oldThin.mask = q < 22 ? 255 : (q < labelSpacing_ ? 1 : 0);
    }

    if (baseline_) {
        canvas.setColorFrom(minorTick_);
        canvas.drawLine(a, height_, b, height_);
    }
    if (minorCount <= 999) {
        const float fadeAlpha = static_cast<float>(fade_) / 255.0f;
        uint64_t position = 0;
        uint64_t run = 0;
        for (Time64 t = first; t < b; t += minor) {
            while (fadingOn && s != 0 && s < t) {
                if ((oldThin.mask & oldThin.counter) == 0) {
                    drawMajor(canvas, s, old, true, fadeAlpha);
                }
                s += old.step;
                ++oldThin.counter;
            }
            if (position != 0) {
                if (run % (skip + 1) == 0 && t > a) {
                    drawMinor(canvas, t);
                }
                ++run;
            } else {
                run = 1;
                if (t > a) {
                    const float alpha = t == s ? 1.0f : static_cast<float>(255 - fade_) / 255.0f;
                    drawMajor(canvas, t, level, (thin.mask & thin.counter) == 0, alpha);
                    ++thin.counter;
                }
            }
            position = (position + 1) % level.subdivisions;
            if (t > UINT64_MAX - minor) {
                break;
            }
        }
    }
    drawnLevel_ = levelIndex;
}

} // namespace ui
