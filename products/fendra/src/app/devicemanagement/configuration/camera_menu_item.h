#pragma once
// One card of the camera menu: a white card with a title, a description and a list of state lines, each
// line with a round state mark. The card's overall state shows as a coloured stripe on its left edge; a
// disabled or unavailable card turns grey and reports no taps. A card of fewer than two lines is tapped as
// a whole (line 1); a card of several lines reports the tapped line's number. A message can stand in place
// of the lines. The card of fewer than two lines, or else each line, highlights while the pointer is over
// it; opening or closing a line animates the card's height.
//
// Main thread only; create it with ui::makeSharedView.

#include "devicemanagement/configuration/panel_transition.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class MenuItemState : std::uint32_t { Neutral = 0, Ok = 1, Warning = 2, Error = 3 };

class CameraMenuItem : public ui::UIView {
public:
    static constexpr float kLineHeight = 36;
    static constexpr float kExpandedLineHeight = 72;
    static constexpr float kWideMinimum = 500;
    static constexpr float kHighlightSeconds = 0.25f;
    static constexpr float kResizeSeconds = 0.3f;

    // One state line: its mark, number and title.
    class LineView : public ui::UIView {
    public:
        LineView(math::vec2 position, UISize size, int lineNumber);
        ~LineView() override;
        void onLayout(const ui::UILayoutRecord& record) override;
        bool onPointerHover(const ui::UIEvent& event) override;

        void setState(MenuItemState state);
        void setNumberShown(bool shown);
        // The second text, shown instead of the title while the line is expanded; the chevron that expands
        // the line shows only with one.
        void setSubtitle(const char16_t* text);
        void setExpanded(bool expanded);
        bool isExpanded() const { return expanded_; }
        // Whether the line highlights under the pointer (the lines of a card of several lines do).
        void setHoverEnabled(bool enabled);
        void switchHighlightOff() { highlight_->animateOut(); }
        bool isHighlighted() const { return highlight_->headsForShown(); }
        const ui::UIView& highlightView() const { return *highlightView_; }
        ui::UIButton& expandButton() const { return *expandButton_; }
        const ui::UILabel& subtitleLabel() const { return *subtitleLabel_; }
        int lineNumber() const { return lineNumber_; }
        const ui::UILabel& titleLabel() const { return *titleLabel_; }
        ui::UILabel& titleLabel() { return *titleLabel_; }
        const ui::UILabel& markLabel() const { return *markLabel_; }
        const ui::UILabel& numberLabel() const { return *numberLabel_; }
        utils::FixedFunction<void(int)> onExpandPressed;

    private:
        std::shared_ptr<ui::UILabel> markLabel_;
        std::shared_ptr<ui::UILabel> numberLabel_;
        std::shared_ptr<ui::UILabel> titleLabel_;
        std::shared_ptr<ui::UILabel> subtitleLabel_;
        std::shared_ptr<ui::UIButton> expandButton_;
        // The highlight fills the line right of its mark.
        std::shared_ptr<ui::UIView> highlightView_;
        std::unique_ptr<PanelTransition> highlight_;
        int lineNumber_;
        bool hoverEnabled_ = true;
        bool expanded_ = false;
        bool numberShown_ = false;
    };

    CameraMenuItem(math::vec2 position, UISize size);
    ~CameraMenuItem() override;

    void onLayout(const ui::UILayoutRecord& record) override;
    void onDraw(UIDrawContext& context) override;
    bool onPointerDown(const ui::UIEvent& event) override;
    void onPointerUp(const ui::UIEvent& event) override;
    bool onPointerHover(const ui::UIEvent& event) override;
    void onPointerCancel(const ui::UIEvent& event) override;
    bool onKeyboardActivate(const ui::UIEvent& event) override;

    void setTitle(const char16_t* text);
    // The card's picture, 40 x 40 beside the title (hidden in the narrow layout).
    void setImage(const ui::UIImage& image);
    const ui::UIImageView& imageView() const { return *imageView_; }
    void setDescription(const char16_t* text);
    void setFormView(std::weak_ptr<ui::UIFormView> form) { formView_ = std::move(form); }
    void setLineCount(std::uint32_t count);
    void setKind(MenuItemState state);
    // Lines are numbered from 1 and must exist.
    void setLineStatus(MenuItemState state, std::uint32_t index);
    void setLineTitle(const char16_t* text, std::uint32_t index);
    void setLineSubtitle(const char16_t* text, std::uint32_t index);
    void setEnabled(bool on);
    void setAvailable(bool on);
    // A text replaces the lines; null shows the lines again.
    void setMessage(const char16_t* text);
    void markForRefresh() { forceRefresh_ = true; }

    // The height the card needs at the width it was last laid out with.
    float contentHeight() const { return contentHeight_; }
    // The rectangle the card takes in its form for a width the form gives.
    UIRect formLayout(float width);

    // Called with the tapped line's number (1 for the card itself).
    utils::FixedFunction<void(int)> onTap;

    // ---- inspection
    MenuItemState kind() const { return kind_; }
    bool isTappable() const { return disabledMask_ == 0; }
    std::uint32_t lineCount() const { return lineCount_; }
    const LineView& line(std::uint32_t index) const { return *lines_[index - 1]; }
    const ui::UILabel& titleLabel() const { return *titleLabel_; }
    const ui::UILabel& messageLabel() const { return *messageLabel_; }
    const ui::UILabel& lineHeaderLabel() const { return *lineHeaderLabel_; }
    bool showsMessage() const { return hasMessage_; }
    bool isHighlighted() const { return highlight_->headsForShown(); }

private:
    void applyDisabledMask(std::uint32_t mask);
    float linesBlockHeight();
    int lineAt(const ui::UIEvent& event) const;
    void toggleLineExpansion(int lineNumber);
    void switchHighlightsOff();

    std::uint32_t disabledMask_ = 1;
    bool wideLayout_ = true;
    bool forceRefresh_ = true;
    bool pressed_ = false;
    bool hasMessage_ = false;
    // The next layout animates the lines and the card's height (a line was opened or closed).
    bool animateNextLayout_ = false;
    std::unique_ptr<PanelTransition> highlight_;
    std::shared_ptr<ui::UIImageView> imageView_;
    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<ui::UILabel> descriptionLabel_;
    std::shared_ptr<ui::UILabel> messageLabel_;
    std::shared_ptr<ui::UILabel> lineHeaderLabel_;
    std::vector<std::shared_ptr<LineView>> lines_;
    math::vec2 separatorStart_{0, 0};
    math::vec2 separatorEnd_{0, 0};
    MenuItemState kind_ = MenuItemState::Neutral;
    float contentHeight_ = 0;
    float linesInset_ = 0;
    std::weak_ptr<ui::UIFormView> formView_;
    std::uint32_t lineCount_ = 1;
    std::uint32_t linesMode_ = 0;
};
