#pragma once

#include "ui/layout_aware_view.h"

#include <memory>

// The window's caption-button container: its buttons sit in a content view that the container moves down to
// the caption top (a screen's header band), with a short bounce, so that they stay centred on that band.
// Children added to the container go into the content view.
//
// Thread: main thread only.

namespace ui {

class UICaptionContainer final : public ILayoutAwareView {
public:
    UICaptionContainer(math::vec2 position, UISize size);
    ~UICaptionContainer() override;

    void onLayout(const UILayoutRecord& record) override;
    void addChild(const std::shared_ptr<UIView>& child) override;
    // The content view's children with the offset added to the height.
    UIRect getContentBounds() const override;
    float getLayoutTop() const override { return offset_; }
    float getBandCentre() const override;

    // Answers whether the offset changed; the content view follows in the next layout pass.
    bool setOffset(float offset);
    // Takes the size of the content bounds.
    void fitToContent();
    // The band's height: the content view (and with it the buttons) takes it, the container adds the offset.
    void setBandHeight(float height);
    UIView& getContentView() const { return *content_; }

private:
    std::shared_ptr<UIView> content_;
    float offset_ = 0;
};

} // namespace ui
