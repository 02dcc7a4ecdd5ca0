#pragma once
// A view that shows one UTF-16 text in one font, colour and alignment, on one line or wrapped, inside
// optional insets. A single-line label whose text does not fit can scroll it once across the view on
// request (the marquee) and then settle back. Labels take no pointer or key input themselves.
//
// Call flow: setters mark the text dirty and redraw; onDraw lays the text out when it is dirty (or while
// the size animates) and draws the stored layout otherwise.
//
// Thread: main thread only.

#include "ui/animatable.h"
#include "ui/style_targets.h"
#include "ui/text_layouter.h"
#include "ui/view.h"
#include "utils/string.h"

#include <cstdint>

namespace ui {

class UILabel : public UIView, public IUILabelStyleTarget {
public:
    struct DefaultStyle {
        UIColor textColor;
        int32_t fontStyle = 1;
    };
    // Built once on first use.
    static const DefaultStyle& getDefaultStyle();

    // Marquee states.
    static constexpr int kMarqueeIdle = 0;
    static constexpr int kMarqueeRequested = 1;
    static constexpr int kMarqueeScrolling = 2;
    // View units per second of a scrolling text, and the gap behind its end.
    static constexpr float kMarqueeSpeed = 50;
    static constexpr float kMarqueeGap = 20;

    UILabel(math::vec2 position, UISize size, const char16_t* text);
    ~UILabel() override;

    void onDraw(UIDrawContext& context) override;
    void onLayout(const UILayoutRecord& record) override;
    void onHierarchyChanged(HierarchyChange, UIView*) override {}
    void releaseGraphicsResources() override;
    UIRect getContentBounds() const override;
    // After a layout whose bounds differ from the previous ones.
    virtual void onTextLayoutChanged() {}
    // After setText changed the text.
    virtual void onTextChanged() {}

    void setText(const char16_t* text);
    void setText(const utils::WString& text) { setText(text.c_str()); }
    const utils::WString& getText() const { return text_; }
    // Size 0: the font style's own size.
    void setFont(int32_t fontStyle, float fontSize) override;
    int32_t getFontStyle() const { return request_.fontStyle; }
    float getFontSize() const { return request_.fontSize; }
    void setTextColor(const UIColor& color) override;
    UIColor getTextColor() const { return textColor_.target(); }
    // 0 left, 1 right, 2 centre.
    void setTextAlignment(int32_t horizontal);
    int32_t getTextAlignment() const { return request_.horizontalAlignment; }
    // 0 top, 1 bottom, 2 centre.
    void setVerticalAlignment(int32_t vertical) override;
    int32_t getVerticalAlignment() const { return request_.verticalAlignment; }
    // {top, left, bottom, right}.
    void setInsets(const UIRect& insets);
    const UIRect& getInsets() const { return insets_; }
    void setMultiline(bool multiLine);
    bool isMultiline() const { return request_.multiLine; }
    // A wrapped text may also break after a colon that follows a character, so that a colon-separated
    // value ("AB:CD:EF", a fingerprint) wraps only between its groups.
    void setBreaksAfterColons(bool breaks);
    bool breaksAfterColons() const { return request_.breakFlags != 0; }
    void setMarqueeEnabled(bool enabled);
    bool isMarqueeEnabled() const { return marqueeEnabled_; }
    void startMarquee();
    int getMarqueeState() const { return marqueeState_; }
    float getMarqueeRemaining() const { return marqueeRemaining_; }
    void updateCacheRenderMode();

    // The preferred bounds: wrapped at the view's width (or at a positive width limit) when constrained,
    // on one line otherwise; combined with the children's bounds.
    UIRect measureContent(bool constrainToWidth, float widthLimit) const;
    // Where the text layout sits inside the inset box for a view of this size.
    math::vec2 getTextOrigin(UISize size) const;
    // Lays out now with the view's size (forced) and answers the layout bounds.
    UIRect getTextBounds();
    uint32_t getLineCount() const { return layouter_.lineCount(); }
    bool isTruncated() const { return layouter_.isTruncated(); }
    TextLayout* getTextLayout() const { return textLayout_; }

protected:
    void markTextDirty() { layoutDirty_ = true; }
    void updateTextLayout(UISize size);

private:
    math::vec2 textOffset(UISize size, bool scrolling) const;
    void drawMarquee(UIDrawContext& context, float y);

    int marqueeState_ = kMarqueeIdle;
    bool marqueeEnabled_ = false;
    bool layoutDirty_ = true;
    utils::InlineWString<32> text_;
    animatable<UIColor> textColor_;
    UITextContext* textContext_;
    TextLayout* textLayout_ = nullptr;
    TextLayout* marqueeLayout_ = nullptr;
    float marqueeRemaining_ = 0;
    float marqueeOffset_ = 0;
    UITextLayouter layouter_;
    UITextLayouter marqueeLayouter_;
    UITextLayoutRequest request_;
    UIRect insets_;
};

} // namespace ui
