#pragma once
// Main thread only; create the button with ui::makeSharedView.

#include "ui/image.h"
#include "ui/toggle_button.h"
#include "ui/ui_fwd.h"

#include <cstddef>
#include <cstdint>

// A tile's button: a toggle button with one picture per visual state drawn above its text.
class UIStartToggleButton final : public ui::UIToggleButton {
public:
    // Every visual state bit.
    static constexpr std::uint32_t kAllStates = 63;

    UIStartToggleButton(math::vec2 position, UISize size, const char16_t* text);
    ~UIStartToggleButton() override;

    void onDraw(UIDrawContext& context) override;
    void onLayout(const ui::UILayoutRecord& record) override;
    // Stores the picture for every state bit of the mask (1 normal, 2 hover, 4 pressed, 8 selected, 16, 32
    // disabled).
    void setStateImage(const ui::UIImage& image, std::uint32_t stateMask);
    // The picture of one state bit (index 0 normal to 5 disabled).
    const ui::UIImage& stateImage(std::size_t index) const { return stateImages_[index]; }

private:
    ui::UIImage stateImages_[6];
};
