#include "widgets/widget_text.h"

#include "ui/text_layouter.h"

#include <algorithm>
#include <cfloat>

namespace ui {

void drawWidgetTextLayout(UIDrawContext& context, UITextContext* textContext, TextLayout* layout, float x,
                          float y, const UIColor& color) {
    if (textContext == nullptr || layout == nullptr) {
        return;
    }
    const float rgba[4] = {color.r, color.g, color.b, color.a * context.getAlpha()};
    textContext->drawTextLayout(layout, x, y, rgba, &context);
}

namespace {

UIRect widgetTextCombine(const UIRect& children, const UIRect& box) {
    const bool childWidth = children.width() > 0;
    const bool childHeight = children.height() > 0;
    if (!childWidth && !childHeight) {
        return {children.top, children.left, children.top + std::max(children.height(), box.height()),
                children.left + std::max(children.width(), box.width())};
    }
    if (childWidth && childHeight) {
        return {std::min(children.top, box.top), std::min(children.left, box.left),
                std::max(children.bottom, box.bottom), std::max(children.right, box.right)};
    }
    return box;
}

} // namespace

UIRect measureWidgetText(UITextContext* textContext, const UIRect& childBounds,
                         const UIWidgetTextMeasure& in) {
    if (in.length <= 0 || textContext == nullptr) {
        return childBounds;
    }
    UITextLayoutRequest request;
    request.verticalAlignment = 0;
    request.horizontalAlignment = 0;
    request.fontStyle = in.fontStyle;
    request.fontSize = in.fontSize;
    request.breakFlags = in.breakFlags;
    const float horizontal = in.borders.left + in.borders.right + in.insets.left + in.insets.right;
    const float vertical = in.borders.top + in.borders.bottom + in.insets.top + in.insets.bottom;
    if (in.constrainToWidth) {
        request.multiLine = true;
        request.maxWidth = in.widthLimit > 0 ? in.widthLimit : in.viewSize.width - horizontal;
        request.maxHeight = FLT_MAX;
    } else {
        request.multiLine = false;
        request.maxWidth = FLT_MAX;
        request.maxHeight = in.viewSize.height == 0 && in.maxHeightForZeroHeight > 0
                                ? in.maxHeightForZeroHeight
                                : in.viewSize.height - vertical;
    }
    UITextLayouter layouter(textContext);
    if (layouter.layout(in.text, static_cast<uint32_t>(in.length), request) == nullptr) {
        return childBounds;
    }
    const UIRect& b = layouter.bounds();
    const UIRect box{b.top, b.left, b.bottom + vertical, b.right + horizontal};
    return widgetTextCombine(childBounds, box);
}

} // namespace ui
