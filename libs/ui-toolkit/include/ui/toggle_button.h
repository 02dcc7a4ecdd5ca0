#pragma once
// A two-state icon button (UIToggleButton): toggles on click, shows one glyph while off and another while
// on, can carry one background image per visual state, and in its radio kind draws a filled circle with a
// centre dot instead of a glyph. UIToggleButtonGroup ties buttons together so that exactly the last one
// chosen is selected; it holds its members weakly.
//
// Thread: main thread only.

#include "sys/thread_checker.h"
#include "ui/icon_button.h"
#include "ui/image.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ui {

// The shared look of toggle buttons: circle fills for states 1, 2, 4, 8 and 32, the dot while enabled and
// disabled, the title colour and the disabled title colour.
struct UIToggleButtonStyle {
    UIColor fills[5];
    UIColor dotEnabled;
    UIColor dotDisabled;
    UIColor text;
    UIColor textDisabled;
};
const UIToggleButtonStyle& getToggleButtonStyle();

class UIToggleButton : public UIIconButton {
public:
    enum Kind : int32_t { kText = 0, kGlyphPairA = 1, kGlyphPairB = 2, kRadio = 3 };
    static constexpr float kRadioCircleSize = 24;
    static constexpr float kRadioDotSize = 12;

    UIToggleButton(math::vec2 position, UISize size, int32_t kind, const char16_t* text,
                   int32_t iconPlacement);
    ~UIToggleButton() override;

    UIRect onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                            const UIRect& innerWidths) override;
    void onDraw(UIDrawContext& context) override;
    void onSelectedChanged(bool selected) override;

    void setSelected(bool selected, bool notify);
    // Every state bit of the mask (63 all) shows the image centred over its background.
    void setBackgroundImage(const UIImage& image, uint32_t stateMask);
    int32_t getKind() const { return kind_; }

private:
    int32_t kind_;
    const char16_t* offGlyph_ = nullptr;
    const char16_t* onGlyph_ = nullptr;
    UIColor stateFillColors_[kStateCount];
    UIColor dotColorEnabled_;
    UIColor dotColorDisabled_;
    UIImage stateImages_[kStateCount];
};

class UIToggleButtonGroup {
public:
    using SelectionCallback = utils::FixedFunction<void(UIButton*)>;

    UIToggleButtonGroup() = default;
    ~UIToggleButtonGroup();
    UIToggleButtonGroup(const UIToggleButtonGroup&) = delete;
    UIToggleButtonGroup& operator=(const UIToggleButtonGroup&) = delete;

    // Takes over the button's selection callback and makes it keep its selection.
    void addButton(const std::shared_ptr<UIButton>& button);
    void removeAllButtons();
    // Entries, expired ones included.
    int getButtonCount() const { return static_cast<int>(members_.size()); }
    std::shared_ptr<UIButton> getButtonAt(int index) const;
    std::shared_ptr<UIButton> getSelectedButton() const;
    int indexOfButton(const UIButton* button) const;
    void selectButtonAt(int index, bool notify);
    void selectButtonWithTag(int32_t tag, bool notify, bool clearWhenNoMatch);
    void setEnabled(bool enabled);

    SelectionCallback selectionChanged;

private:
    void onButtonSelected(UIButton* button, bool notify);

    std::vector<std::weak_ptr<UIButton>> members_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and selections arrive
};

} // namespace ui
