#pragma once
// A prepared text layout for widgets that draw the same text every frame (labels, buttons, check boxes).
// It lays the text out again only when asked to (force), or when a single-line layout no longer fits;
// text that does not fit falls back to a truncating mode (an ellipsis at the maximum width, or rows cut at
// the maximum height). The bounds are whole pixels around the laid-out text.
//
// Thread: main thread only. The layout handle returned by layout() stays valid until the next layout()
// or reset() of this layouter.

#include "sys/thread_checker.h"
#include "ui/text_context.h"
#include "ui/ui_rect.h"
#include "utils/string.h"

#include <cfloat>
#include <cstdint>

namespace ui {

struct UITextLayoutRequest {
    int32_t verticalAlignment = TextLayoutAlign::Start; // 0 top, 1 bottom, 2 centre
    int32_t horizontalAlignment = TextLayoutAlign::Start;
    float maxWidth = FLT_MAX;
    float maxHeight = FLT_MAX;
    float fontSize = 0; // 0: the font style's own size
    int32_t fontStyle = 0;
    bool multiLine = false;
    // TextLayoutFlags::BreakAfterColons or 0: where rows may break besides the usual places.
    uint32_t breakFlags = 0;
    // The text or font changed: lay out again even when the current layout would still fit.
    bool force = false;
};

class UITextLayouter {
public:
    explicit UITextLayouter(UITextContext* textContext) : textContext_(textContext) {}
    ~UITextLayouter() { reset(); }
    UITextLayouter(const UITextLayouter&) = delete;
    UITextLayouter& operator=(const UITextLayouter&) = delete;

    // The current or a new layout of the text; null for a negative maximum size (the current layout is
    // kept), for an empty result, or when the text context gives no layout.
    TextLayout* layout(const utils::WString& text, const UITextLayoutRequest& request);
    TextLayout* layout(const char16_t* text, uint32_t length, const UITextLayoutRequest& request);
    void reset();

    const UIRect& bounds() const { return bounds_; }
    uint32_t lineCount() const { return lineCount_; }
    float height() const { return height_; }
    bool isTruncated() const { return truncated_; }
    TextLayout* currentLayout() const { return handle_; }

private:
    bool canReuse(const UITextLayoutRequest& request) const;
    TextLayout* create(const char16_t* text, uint32_t length, const UIFont* font,
                       const UITextLayoutRequest& request, uint32_t flags);
    bool needsTruncation(uint32_t length, const UITextLayoutRequest& request,
                         const TextLayoutMetrics& metrics) const;

    UITextContext* textContext_;
    UIRect bounds_;
    uint32_t lineCount_ = 0;
    float height_ = 0;
    TextLayout* handle_ = nullptr;
    bool truncated_ = false;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
