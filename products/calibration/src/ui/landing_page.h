#pragma once
// The calibration's first screen in its standalone configuration: a blue header band with the maker's name,
// the title and two lines of introduction, and below it three option tiles side by side (open a saved
// calibration project, calibrate live with a camera, calibrate from a still image). The page only reports the
// chosen tile through onOptionSelected; its owner starts the flow.
//
// Main thread only.

#include "ui/text_id.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <memory>
#include <vector>

enum LandingOption : int {
    LO_Projects = 1,
    LO_LiveCamera = 2,
    LO_StillImage = 3,
};

// One option of the landing page: an icon over a description; a press released inside selects it, and a
// hovering pointer outlines it.
class OptionTile final : public ui::UIView {
public:
    OptionTile(math::vec2 position, UISize size);

    bool onPointerDown(const ui::UIEvent& event) override;
    void onPointerUp(const ui::UIEvent& event) override;
    bool onPointerHover(const ui::UIEvent& event) override;
    void onPointerCancel(const ui::UIEvent& event) override;

    void setIcon(const char16_t* glyph);
    void setDescription(const char16_t* text);
    const std::shared_ptr<ui::UILabel>& getIconLabel() const { return iconLabel_; }
    const std::shared_ptr<ui::UILabel>& getDescriptionLabel() const { return descriptionLabel_; }

    utils::FixedFunction<void()> onSelect;

private:
    bool contains(const ui::UIEvent& event) const;

    std::shared_ptr<ui::UILabel> iconLabel_;
    std::shared_ptr<ui::UILabel> descriptionLabel_;
    bool pressed_ = false;
};

class LandingPage final : public ui::UIView {
public:
    static constexpr float kHeaderTop = 60;
    static constexpr float kHeaderMinHeight = 300;
    static constexpr float kTileHeight = 300;
    static constexpr float kTileMargin = 50;

    LandingPage(math::vec2 position, UISize size);

    void onDrawOverlay(UIDrawContext& context, const ui::UIViewDrawAttributes& attributes,
                       const UIRect& innerWidths) override;
    void onLayout(const ui::UILayoutRecord& record) override;

    // {top, left, bottom, right}; the layout uses only left and right.
    void setContentInsets(const UIRect& insets);
    const UIRect& getContentInsets() const { return insets_; }
    const std::vector<std::shared_ptr<OptionTile>>& getTiles() const { return tiles_; }
    const std::shared_ptr<ui::UIView>& getHeaderView() const { return header_; }

    // Called with the LandingOption of the chosen tile.
    utils::FixedFunction<void(int)> onOptionSelected;

private:
    void addTile(const char16_t* glyph, ui::TextId descriptionText, LandingOption option);

    std::vector<std::shared_ptr<OptionTile>> tiles_;
    std::shared_ptr<ui::UIView> header_;
    UIRect insets_;
};
