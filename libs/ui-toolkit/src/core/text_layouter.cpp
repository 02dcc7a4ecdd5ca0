#include "ui/text_layouter.h"

#include <cmath>

namespace ui {

TextLayout* UITextLayouter::layout(const utils::WString& text, const UITextLayoutRequest& request) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return layout(text.c_str(), static_cast<uint32_t>(text.length()), request);
}

bool UITextLayouter::canReuse(const UITextLayoutRequest& request) const {
    return !request.force && handle_ != nullptr && !truncated_ && lineCount_ == 1 &&
           request.maxWidth >= bounds_.width();
}

TextLayout* UITextLayouter::create(const char16_t* text, uint32_t length, const UIFont* font,
                                   const UITextLayoutRequest& request, uint32_t flags) {
    TextLayoutParams params;
    params.horizontalAlign = request.horizontalAlignment;
    params.verticalAlign = request.verticalAlignment;
    params.maxWidth = request.maxWidth;
    params.maxHeight = request.maxHeight;
    params.flags = flags | request.breakFlags;
    return textContext_->createTextLayout(text, length, font, params);
}

bool UITextLayouter::needsTruncation(uint32_t length, const UITextLayoutRequest& request,
                                     const TextLayoutMetrics& metrics) const {
    if (request.multiLine) {
        return metrics.width > request.maxWidth || metrics.height > request.maxHeight;
    }
    // A single line that is too wide, or that the text context broke at a line break.
    return length >= 2 && (metrics.width > request.maxWidth || metrics.rows >= 2);
}

TextLayout* UITextLayouter::layout(const char16_t* text, uint32_t length,
                                   const UITextLayoutRequest& request) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (request.maxWidth < 0 || request.maxHeight < 0) {
        return nullptr;
    }
    if (canReuse(request)) {
        return handle_;
    }
    const UIFont* font = textContext_->getFont(request.fontStyle, request.fontSize);
    const uint32_t plainFlags = request.multiLine ? 0 : TextLayoutFlags::SingleLine;
    reset();
    handle_ = create(text, length, font, request, plainFlags);
    if (handle_ == nullptr) {
        return nullptr;
    }
    TextLayoutMetrics metrics = textContext_->getTextLayoutMetrics(handle_);
    if (!(metrics.width > 0 && metrics.height > 0)) {
        reset();
        return nullptr;
    }
    if (needsTruncation(length, request, metrics)) {
        textContext_->destroyTextLayout(handle_);
        handle_ = create(text, length, font, request, plainFlags | TextLayoutFlags::Ellipsis);
        if (handle_ == nullptr) {
            // The context laid the text out plainly but not truncated: no layout rather than a stop.
            reset();
            return nullptr;
        }
        truncated_ = true;
        metrics = textContext_->getTextLayoutMetrics(handle_);
    }
    const float top = std::floor(metrics.y);
    const float left = std::floor(metrics.x);
    bounds_ = UIRect{top, left, top + std::ceil(metrics.height), left + std::ceil(metrics.width)};
    lineCount_ = metrics.rows;
    height_ = metrics.height;
    return handle_;
}

void UITextLayouter::reset() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (handle_ != nullptr) {
        textContext_->destroyTextLayout(handle_);
    }
    handle_ = nullptr;
    bounds_ = UIRect{};
    lineCount_ = 0;
    height_ = 0;
    truncated_ = false;
}

} // namespace ui
