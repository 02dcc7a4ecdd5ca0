#pragma once
// A check box with a label in one row 48 high: a 24 x 24 box at the left whose fill follows the button's
// six visual states, a check mark drawn in it while checked, and a wrapped label to the right. The label
// text and its colours come from one of three text sets (unchecked, checked, disabled). A click, a tap or
// the Space or Return key toggles it and reports the new value through one callback.
//
// Thread: main thread only.

#include "ui/text_layouter.h"
#include "ui/view.h"
#include "utils/fixed_function.h"
#include "utils/string.h"

#include <cstdint>

namespace ui {

class UICheckbox : public UIView {
public:
    using ChangeCallback = utils::FixedFunction<void(UICheckbox*, bool)>;

    // Text sets.
    static constexpr int kTextUnchecked = 0;
    static constexpr int kTextChecked = 1;
    static constexpr int kTextDisabled = 2;
    static constexpr float kRowHeight = 48;
    static constexpr float kLabelX = 48;
    static constexpr UIRect kBoxRect{12, 16, 36, 40};

    struct TextSet {
        utils::InlineWString<16> text;
        UIColor textColor;
        UIColor markColor;
    };
    struct StateVisual {
        UIColor background;
        UIColor boxColor;
    };

    UICheckbox(math::vec2 position, UISize size, const char16_t* text);
    ~UICheckbox() override;

    void onDraw(UIDrawContext& context) override;
    void onLayout(const UILayoutRecord& record) override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    bool onPointerHover(const UIEvent& event) override;
    void onPointerCancel(const UIEvent& event) override;
    bool onKeyDown(const UIEvent& event) override;
    void onEnabledChanged(bool enabled) override;
    UIRect getContentBounds() const override;

    bool isChecked() const { return checked_; }
    void setChecked(bool checked, bool notify);
    // Sets named by the mask: bit 1 unchecked, bit 8 checked, bit 32 disabled; other bits are ignored.
    void setText(const char16_t* text, uint32_t stateMask);
    void setFont(int32_t fontStyle, float fontSize);
    void setState(uint32_t state);

    uint32_t getState() const { return state_; }
    int getTextSetIndex() const { return textSetIndex_; }
    const TextSet& getTextSet(int index) const { return textSets_[index]; }
    const StateVisual& getStateVisual(int index) const { return stateVisuals_[index]; }

    ChangeCallback changeCallback;

private:
    bool interactive() const;
    bool firstPointerInside(const UIEvent& event) const;
    void toggle();
    void updateLayouts();

    uint32_t state_ = 1;
    int textSetIndex_ = 0;
    int stateIndex_ = 0;
    TextSet textSets_[3];
    StateVisual stateVisuals_[6];
    bool pressed_ = false;
    bool checked_ = false;
    bool textsDirty_ = false;
    UITextContext* textContext_;
    UITextLayouter markLayouter_;
    TextLayout* markLayout_ = nullptr;
    bool markLayoutDirty_ = false;
    UITextLayouter labelLayouter_;
    TextLayout* labelLayout_ = nullptr;
    bool labelLayoutDirty_ = false;
    int32_t labelFontStyle_ = 0;
    float labelFontSize_ = 16;
};

} // namespace ui
