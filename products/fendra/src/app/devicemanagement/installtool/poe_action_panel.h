#pragma once
// The action panel of the installation tool configuration screen: its main button and sliding drawer. It
// reports the presses to its delegate (IPoeSettingsDelegate); with a null delegate it only draws.
//
// Main thread only; create it with ui::makeSharedView.

#include "devicemanagement/installtool/poe_screen_codes.h"
#include "fendra_fwd.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <cstdint>
#include <memory>

namespace devicemanagement {

// The main button text of an action code.
const char16_t* poeActionTitle(PoeActionState code);

class PoeActionPanel final : public ui::UIView {
public:
    static constexpr float kPanelHeight = 60;
    static constexpr float kButtonHeight = 48;

    PoeActionPanel(math::vec2 position, UISize size, IPoeSettingsDelegate* delegate,
                   DeviceActionPanelParent* parent);
    ~PoeActionPanel() override;

    void setState(PoeActionState state, PoeActionState drawer);
    void showDrawer(PoeActionState code);
    void layoutContent(float width);

    ui::UIButton* mainButton() const { return button_.get(); }
    ui::UIButton* drawerButton() const { return drawerButton_.get(); }
    ui::UILabel* drawerLabel() const { return drawerLabel_.get(); }
    ui::UIView* drawer() const { return drawer_.get(); }
    bool drawerShown() const { return drawerIn_; }
    PoeActionState state() const { return state_; }
    float buttonInset() const { return inset_; }

private:
    void hideDrawer();
    void placeDrawer();
    void slideDrawer();

    IPoeSettingsDelegate* delegate_;
    DeviceActionPanelParent* parent_;
    std::shared_ptr<ui::UIButton> button_;
    std::shared_ptr<ui::UIView> drawer_;
    std::shared_ptr<ui::UILabel> drawerLabel_;
    std::shared_ptr<ui::UIButton> drawerButton_;
    PoeActionState state_ = PoeActionState::None;
    PoeActionState drawerCode_ = PoeActionState::None;
    bool drawerIn_ = false;
    bool drawerSliding_ = false;
    // Counts the slides; a completion of an earlier one (or after the panel's end) changes nothing.
    std::uint32_t drawerSlides_ = 0;
    float inset_ = 33;
};

} // namespace devicemanagement
