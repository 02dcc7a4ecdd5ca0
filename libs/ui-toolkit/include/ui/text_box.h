#pragma once
// A block of read-only, word-wrapped text that scrolls vertically when it is taller than the box: a scroll
// view whose content is one multi-line label. Text that fits is centred vertically; text that does not gets
// 20 units above and below. Every layout returns the box to its top.
//
// Thread: main thread only.

#include "ui/scroll_view.h"
#include "ui/ui_fwd.h"

#include <memory>

namespace ui {

class UITextBox : public UIScrollView {
public:
    // text: UTF-8, or null.
    UITextBox(math::vec2 position, UISize size, const char* text);
    ~UITextBox() override;

    void onLayout(const UILayoutRecord& record) override;
    UIRect getContentBounds() const override;

    void setText(const char* utf8);
    const std::shared_ptr<UILabel>& getLabel() const { return label_; }
    float getHorizontalMargin() const { return horizontalMargin_; }
    // Applies at the next layout.
    void setHorizontalMargin(float margin) { horizontalMargin_ = margin; }
    void setTextAlignment(int32_t alignment);

private:
    void layoutLabel();

    std::shared_ptr<UILabel> label_;
    float horizontalMargin_ = 20;
};

} // namespace ui
