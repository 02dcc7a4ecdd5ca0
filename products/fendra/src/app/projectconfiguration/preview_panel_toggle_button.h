#pragma once

#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <memory>

// The tab at the left edge of the workspace's preview panel that opens and closes it. A press that ends
// inside the tab toggles it; so does a short press that slid out of it sideways (less than 40 points up or
// down), as a finger does on a touch screen. The glyph shows which way the panel will move.
//
// Thread: main thread only.

class PreviewPanelToggleButton final : public ui::UIView {
public:
    // `inset`: how far the visible body stays inside the right edge of the view.
    PreviewPanelToggleButton(float inset, math::vec2 position, UISize size);
    ~PreviewPanelToggleButton() override;

    bool onPointerDown(const ui::UIEvent& event) override;
    void onPointerUp(const ui::UIEvent& event) override;
    bool onPointerHover(const ui::UIEvent& event) override;
    void onPointerCancel(const ui::UIEvent& event) override;

    void setOpen(bool open);
    bool isOpen() const { return isOpen_; }
    void setColors(const UIColor& normal, const UIColor& highlight);
    const std::shared_ptr<ui::UILabel>& getLabel() const { return label_; }

    // Called after each toggle.
    utils::FixedFunction<void(PreviewPanelToggleButton*, const ui::UIEvent&)> pressHandler;

private:
    bool contains(const ui::UIEvent& event) const;
    void updateGlyph();
    void toggle(const ui::UIEvent& event);

    float halfInset_;
    math::vec2 pressPoint_{0, 0};
    std::shared_ptr<ui::UILabel> label_;
    std::shared_ptr<ui::UIView> body_;
    bool isOpen_ = false;
    bool hovering_ = false;
    UIColor highlightColour_{0.2235f, 0.7529f, 1.0f, 1};
    UIColor normalColour_{0, 0.5569f, 0.8118f, 1};
};
