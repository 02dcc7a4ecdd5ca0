#pragma once
// Main thread only; create the view with ui::makeSharedView.

#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <memory>
#include <string>

// A value cell of the comparison: a side icon and the value, coloured by whether the two sides differ.
class LabelWithIconView final : public ui::UIView {
public:
    // The width of the side icon.
    static constexpr float kIconWidth = 40;

    LabelWithIconView(math::vec2 position, UISize size, const std::u16string& text, const char16_t* glyph,
                      bool differs);
    void onLayout(const ui::UILayoutRecord& record) override;
    const std::shared_ptr<ui::UILabel>& getTextLabel() const { return text_; }
    const std::shared_ptr<ui::UILabel>& getIconLabel() const { return icon_; }
    bool differs() const { return differs_; }

private:
    std::shared_ptr<ui::UILabel> text_;
    std::shared_ptr<ui::UILabel> icon_;
    bool differs_;
};
