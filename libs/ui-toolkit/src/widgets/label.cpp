#include "ui/label.h"

#include "ui/draw_context.h"
#include "ui/style.h"
#include "ui/text_context_provider.h"
#include "widgets/widget_text.h"

#include <cfloat>

namespace ui {

namespace {

bool labelSameSize(UISize a, UISize b) {
    return a.width == b.width && a.height == b.height;
}

bool labelSameColor(const UIColor& a, const UIColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

} // namespace

const UILabel::DefaultStyle& UILabel::getDefaultStyle() {
    static const DefaultStyle style{UIStyle::getColor(37), 1};
    return style;
}

UILabel::UILabel(math::vec2 position, UISize size, const char16_t* text)
    : UIView(position, size), text_(text != nullptr ? text : u""), textColor_(getDefaultStyle().textColor),
      textContext_(getUITextContext()), layouter_(textContext_), marqueeLayouter_(textContext_) {
    setUserInteractionMode(UIM_UserInteractionDisabledForViewOnly);
    request_.verticalAlignment = 0;
    request_.horizontalAlignment = 0;
    request_.maxWidth = 0;
    request_.maxHeight = 0;
    request_.fontSize = 0;
    request_.fontStyle = getDefaultStyle().fontStyle;
    request_.multiLine = false;
    request_.force = false;
}

UILabel::~UILabel() {
    layouter_.reset();
    marqueeLayouter_.reset();
}

void UILabel::setText(const char16_t* text) {
    const char16_t* value = text != nullptr ? text : u"";
    if (widgetTextEquals(text_, value)) {
        return;
    }
    text_ = value;
    request_.force = true;
    marqueeState_ = kMarqueeIdle;
    marqueeRemaining_ = 0;
    layoutDirty_ = true;
    setNeedsDisplay(false);
    onTextChanged();
}

void UILabel::setFont(int32_t fontStyle, float fontSize) {
    if (fontStyle == request_.fontStyle && fontSize == request_.fontSize) {
        return;
    }
    request_.fontStyle = fontStyle;
    request_.fontSize = fontSize;
    request_.force = true;
    layoutDirty_ = true;
    setNeedsDisplay(false);
}

void UILabel::setTextColor(const UIColor& color) {
    if (labelSameColor(textColor_.target(), color)) {
        return;
    }
    textColor_.setValue(color);
    setNeedsDisplay(false);
}

void UILabel::setTextAlignment(int32_t horizontal) {
    if (horizontal == request_.horizontalAlignment) {
        return;
    }
    request_.horizontalAlignment = horizontal;
    layoutDirty_ = true;
    setNeedsDisplay(false);
    updateCacheRenderMode();
}

void UILabel::setVerticalAlignment(int32_t vertical) {
    if (vertical == request_.verticalAlignment) {
        return;
    }
    request_.verticalAlignment = vertical;
    layoutDirty_ = true;
    setNeedsDisplay(false);
    updateCacheRenderMode();
}

void UILabel::setInsets(const UIRect& insets) {
    if (insets == insets_) {
        return;
    }
    insets_ = insets;
    layoutDirty_ = true;
    setNeedsDisplay(false);
}

void UILabel::setMultiline(bool multiLine) {
    if (multiLine == request_.multiLine) {
        return;
    }
    request_.multiLine = multiLine;
    layoutDirty_ = true;
    setNeedsDisplay(false);
}

void UILabel::setBreaksAfterColons(bool breaks) {
    const uint32_t flags = breaks ? TextLayoutFlags::BreakAfterColons : 0u;
    if (flags == request_.breakFlags) {
        return;
    }
    request_.breakFlags = flags;
    request_.force = true;
    layoutDirty_ = true;
    setNeedsDisplay(false);
}

void UILabel::setMarqueeEnabled(bool enabled) {
    if (enabled == marqueeEnabled_) {
        return;
    }
    marqueeEnabled_ = enabled;
    layoutDirty_ = true;
    setNeedsDisplay(false);
    updateCacheRenderMode();
}

void UILabel::startMarquee() {
    if (marqueeEnabled_ && marqueeState_ == kMarqueeIdle) {
        marqueeState_ = kMarqueeRequested;
        setNeedsDisplay(false);
    }
}

void UILabel::updateCacheRenderMode() {
    if (marqueeEnabled_) {
        setCacheRenderMode(CRM_None);
    }
}

void UILabel::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    if ((record.mask & kLayoutDirtySize) != 0) {
        layoutDirty_ = true;
        setNeedsDisplay(false);
    }
}

void UILabel::releaseGraphicsResources() {
    layoutDirty_ = true;
}

void UILabel::updateTextLayout(UISize size) {
    const bool sizeAnimates = !labelSameSize(getPresentationSize(), getSize());
    if ((!sizeAnimates && !layoutDirty_) || textContext_ == nullptr) {
        return;
    }
    request_.maxWidth = size.width - (insets_.left + insets_.right);
    request_.maxHeight = size.height - (insets_.top + insets_.bottom);
    if (layoutDirty_) {
        request_.force = true;
    }
    const UIRect before = layouter_.bounds();
    textLayout_ = layouter_.layout(text_, request_);
    if (marqueeEnabled_ && textLayout_ != nullptr && layouter_.isTruncated()) {
        UITextLayoutRequest unbounded = request_;
        unbounded.horizontalAlignment = 0;
        unbounded.maxWidth = FLT_MAX;
        unbounded.multiLine = false;
        marqueeLayout_ = marqueeLayouter_.layout(text_, unbounded);
    } else {
        marqueeLayouter_.reset();
        marqueeLayout_ = nullptr;
    }
    if (before != layouter_.bounds()) {
        onTextLayoutChanged();
    }
    request_.force = false;
    if (!sizeAnimates) {
        layoutDirty_ = false;
    }
}

math::vec2 UILabel::textOffset(UISize size, bool scrolling) const {
    const UIRect& bounds = layouter_.bounds();
    const float boxHeight = size.height - insets_.top - insets_.bottom;
    float y = 0;
    if (request_.verticalAlignment == 1) {
        y = boxHeight - bounds.height() - bounds.top;
    } else if (request_.verticalAlignment == 2) {
        y = (boxHeight - bounds.height()) * 0.5f - bounds.top;
    }
    float x = 0;
    if (!scrolling) {
        const float boxWidth = size.width - insets_.left - insets_.right;
        if (request_.horizontalAlignment == 1) {
            x = boxWidth - bounds.width() - bounds.left;
        } else if (request_.horizontalAlignment == 2) {
            x = (boxWidth - bounds.width()) * 0.5f - bounds.left;
        }
    }
    return {x, y};
}

math::vec2 UILabel::getTextOrigin(UISize size) const {
    const bool scrolling = marqueeState_ == kMarqueeScrolling;
    math::vec2 origin = textOffset(size, scrolling);
    if (!scrolling) {
        origin.x += marqueeRemaining_;
    }
    return origin;
}

UIRect UILabel::getTextBounds() {
    layoutDirty_ = true;
    updateTextLayout(getSize());
    return layouter_.bounds();
}

void UILabel::onDraw(UIDrawContext& context) {
    const UISize size = context.getCurrentSize();
    updateTextLayout(size);
    if (textLayout_ == nullptr) {
        return;
    }
    if (marqueeState_ == kMarqueeRequested && marqueeLayout_ != nullptr) {
        marqueeOffset_ = 0;
        const TextLayoutMetrics metrics = textContext_->getTextLayoutMetrics(marqueeLayout_);
        if (metrics.width > 0 && metrics.height > 0) {
            marqueeRemaining_ = metrics.width + kMarqueeGap;
        }
        marqueeState_ = kMarqueeScrolling;
    }
    const UIColor color = hasBitmapCacheMode() ? textColor_.target() : textColor_.get();
    const bool scrolling = marqueeState_ == kMarqueeScrolling;
    math::vec2 offset = textOffset(size, scrolling);
    offset.y += insets_.top;
    offset.x = scrolling ? insets_.left + marqueeRemaining_ : offset.x + insets_.left;
    if (scrolling) {
        if (marqueeRemaining_ > 0) {
            const float step = kMarqueeSpeed * context.getFrameTime();
            marqueeRemaining_ -= step;
            marqueeOffset_ -= step;
        }
        context.pushClipRect({0, 0, size.height, size.width});
        drawWidgetTextLayout(context, textContext_, marqueeLayout_, marqueeOffset_, offset.y, color);
    }
    drawWidgetTextLayout(context, textContext_, textLayout_, offset.x, offset.y, color);
    if (scrolling) {
        context.popClip();
        if (marqueeRemaining_ <= 0) {
            marqueeRemaining_ = 0;
            marqueeState_ = kMarqueeIdle;
        } else {
            setNeedsDisplay(false);
        }
    }
}

UIRect UILabel::measureContent(bool constrainToWidth, float widthLimit) const {
    UIWidgetTextMeasure in;
    in.text = text_.c_str();
    in.length = text_.length();
    in.fontStyle = request_.fontStyle;
    in.fontSize = request_.fontSize;
    in.breakFlags = request_.breakFlags;
    in.viewSize = getSize();
    in.borders = getInnerWidths();
    in.insets = insets_;
    in.constrainToWidth = constrainToWidth;
    in.widthLimit = widthLimit;
    return measureWidgetText(textContext_, UIView::getContentBounds(), in);
}

UIRect UILabel::getContentBounds() const {
    return measureContent(false, 0);
}

} // namespace ui
