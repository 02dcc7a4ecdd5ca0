#include "stages/ca_basic_image_source_view.h"

#include "ui/draw_context.h"

#include <cmath>

namespace {

struct BasicImageSourceViewMetrics {
    float badgeMargin = 8;
    float badgeWidth = 36;
    float badgeHeight = 28;
    float badgeRadius = 4;
    float recordingDot = 8;
    int32_t glyphStyle = 13;
};
constexpr BasicImageSourceViewMetrics kBasicImageSourceViewMetrics;

constexpr UIColor kBasicImageSourceViewBadge{0.3216f, 0.3725f, 0.4196f, 0.8f};
constexpr UIColor kBasicImageSourceViewGlyph{1, 1, 1, 1};
constexpr UIColor kBasicImageSourceViewRecording{0.8863f, 0, 0.0824f, 1};

// The icon font's glyphs of the player's modes: snapshot, live, replay, capture.
const char16_t* basicImageSourceViewGlyph(int32_t displayMode) {
    switch (displayMode) {
    case CaImageSourceState::DisplayStill:
        return u"\uE1A3";
    case CaImageSourceState::DisplayLive:
        return u"\uE2A8";
    case CaImageSourceState::DisplayReplay:
        return u"\uE2AA";
    case CaImageSourceState::DisplayCapture:
        return u"\uE3CC";
    default:
        return nullptr;
    }
}

} // namespace

CaBasicImageSourceView::CaBasicImageSourceView(math::vec2 position, UISize size)
    : ui::UIView(position, size) {}

void CaBasicImageSourceView::setImage(uint32_t image, uint32_t width, uint32_t height) {
    if (image == image_ && width == imageWidth_ && height == imageHeight_) {
        return;
    }
    image_ = image;
    imageWidth_ = width;
    imageHeight_ = height;
    setNeedsDisplay(false);
}

void CaBasicImageSourceView::setState(const CaImageSourceState& state) {
    if (state.displayMode == state_.displayMode && state.recording == state_.recording) {
        state_ = state;
        return;
    }
    state_ = state;
    setNeedsDisplay(false);
}

UIRect CaBasicImageSourceView::imageRect() const {
    const UISize size = getSize();
    if (image_ == 0 || imageWidth_ == 0 || imageHeight_ == 0 || size.width <= 0 || size.height <= 0) {
        return UIRect{};
    }
    const float imageAspect = static_cast<float>(imageWidth_) / static_cast<float>(imageHeight_);
    float width = size.width;
    float height = size.height;
    if (size.width / size.height > imageAspect) {
        width = std::floor(size.height * imageAspect);
    } else {
        height = std::floor(size.width / imageAspect);
    }
    const float left = std::floor((size.width - width) / 2);
    const float top = std::floor((size.height - height) / 2);
    return UIRect{top, left, top + height, left + width};
}

UIRect CaBasicImageSourceView::badgeRect() const {
    if (basicImageSourceViewGlyph(state_.displayMode) == nullptr) {
        return UIRect{};
    }
    const BasicImageSourceViewMetrics& m = kBasicImageSourceViewMetrics;
    return UIRect{m.badgeMargin, m.badgeMargin, m.badgeMargin + m.badgeHeight, m.badgeMargin + m.badgeWidth};
}

void CaBasicImageSourceView::onDraw(UIDrawContext& context) {
    ui::UIView::onDraw(context);
    const UIRect target = imageRect();
    if (target.width() > 0 && target.height() > 0) {
        context.drawBitmap(static_cast<int>(image_), imageWidth_, imageHeight_, target, UIRect{0, 0, 1, 1}, 1,
                           0);
    }
    drawBadge(context);
}

void CaBasicImageSourceView::drawBadge(UIDrawContext& context) const {
    const char16_t* glyph = basicImageSourceViewGlyph(state_.displayMode);
    if (glyph == nullptr) {
        return;
    }
    const BasicImageSourceViewMetrics& m = kBasicImageSourceViewMetrics;
    const UIRect badge = badgeRect();
    context.fillRoundedRect(badge, m.badgeRadius, kBasicImageSourceViewBadge);
    context.drawText(glyph, 1, badge, m.glyphStyle, kBasicImageSourceViewGlyph, 2, 2, 0);
    if (state_.recording != 0) {
        const float half = m.recordingDot / 2;
        const UIRect dot{badge.top - half + 2, badge.right - half - 2, badge.top + half + 2,
                         badge.right + half - 2};
        context.fillEllipse(dot, kBasicImageSourceViewRecording);
    }
}
