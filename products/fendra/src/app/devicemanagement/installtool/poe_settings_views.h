#pragma once
// The views of the installation tool configuration screen: the settings view with its two forms (choosing
// and connecting a tool; the tool's network configuration), the Camera / Project / Custom menu, the action
// panel with its main button and sliding drawer, and the cover shown while the tool restarts its network.
// They hold no network logic: each reports the user's input to its delegate (IPoeSettingsDelegate, the
// ConfigurePoeDeviceController) and shows the values the controller sets; with a null delegate they only
// draw. Main thread only; create them with ui::makeSharedView.

#include "devicemanagement/configuration/parameter_view_map.h"
#include "devicemanagement/installtool/poe_screen_codes.h"
#include "fendra_fwd.h"
#include "ui/form_view.h"
#include "ui/toggle_button.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace devicemanagement {

// Keys of the four network fields.
inline constexpr std::uint32_t kPoeFieldAddress = 1;
inline constexpr std::uint32_t kPoeFieldSubnet = 2;
inline constexpr std::uint32_t kPoeFieldRangeStart = 4;
inline constexpr std::uint32_t kPoeFieldRangeEnd = 8;
inline constexpr std::uint32_t kPoeAllFields = 15;

// The main button text of an action code.
const char16_t* poeActionTitle(PoeActionState code);

class PoeConfigurationMenu final : public ui::UIView {
public:
    PoeConfigurationMenu(math::vec2 position, UISize size, IPoeSettingsDelegate* delegate,
                         bool regularProject);
    ~PoeConfigurationMenu() override;
    void onLayout(const ui::UILayoutRecord& record) override;

    // Selects the entry of the mode; with notify the delegate is told of the mode.
    void selectMode(PoeConfigMode mode, bool notify);
    int entryCount() const { return count_; }
    ui::UIToggleButton* entry(int index) const {
        return index >= 0 && index < count_ ? entries_[static_cast<std::size_t>(index)].get() : nullptr;
    }

private:
    void onSelection(ui::UIButton* button, bool notify);

    IPoeSettingsDelegate* delegate_;
    std::array<std::shared_ptr<ui::UIToggleButton>, kPoeConfigModeCount> entries_;
    int count_ = 0;
    ui::UIToggleButtonGroup group_;
};

class PoeSettingsView final : public ui::UIView {
public:
    static constexpr std::uint32_t kDetailsExpanded = 1;
    static constexpr std::uint32_t kDetailsButtonShown = 2;

    PoeSettingsView(math::vec2 position, UISize size, IPoeSettingsDelegate* delegate, bool regularProject);
    ~PoeSettingsView() override;

    void setFieldText(std::uint32_t key, const char16_t* text, bool editable);
    void clearFields(bool editable);
    // Null when the key has no field.
    const char16_t* fieldText(std::uint32_t key) const;
    // 0 normal, 1 highlighted, 2 error.
    void setFieldState(std::uint32_t key, int state);
    void setDetailsMode(std::uint32_t bits);
    // Fills the tool list anew and shows its selection (the delegate is not told of it).
    void showTools(const PoeToolListValues& values);

    // Which of the two forms is shown (selection form A, configuration form B).
    void showConfigurationForm(bool configuration);
    bool showsConfigurationForm() const;
    void setSelectionMessage(const char16_t* text); // null hides form A's callout
    // Kind as UICallout::Kind; null text hides the message callout.
    void setMessage(std::int32_t kind, const char16_t* text);
    void setModeDescription(const char16_t* text);
    // The camera groups: none chosen (the "Select camera" button) or the chosen camera's name; neither
    // hides both.
    void showCameraGroups(bool visible, const char16_t* cameraName);
    void setBusy(bool busy);
    void setFieldsEnabled(bool enabled);

    utils::FixedFunction<bool(std::uint32_t key, const char16_t* text), 16> textChanged;
    // What the "Select camera" buttons ask for; the screen picks a camera and calls setCamera.
    utils::FixedFunction<void(), 16> selectCamera;

    PoeConfigurationMenu* menu() const { return menu_.get(); }
    ui::UIDropDownList* toolList() const { return toolList_.get(); }
    ui::UICallout* selectionCallout() const { return selectionCallout_.get(); }
    ui::UICallout* messageCallout() const { return message_.get(); }
    ui::UIButton* showToolsButton() const { return showTools_.get(); }
    ui::UIIconButton* detailsButton() const { return detailsButton_.get(); }
    ui::UILabel* modeDescription() const { return modeLabel_.get(); }
    ui::UILabel* cameraLabel() const { return cameraLabel_.get(); }
    ui::UITextField* field(std::uint32_t key) const;
    bool fieldsExpanded() const;

private:
    void buildSelectionForm();
    void buildConfigurationForm(bool regularProject);
    void onFieldEdited(std::uint32_t key, ui::UITextField& field);
    void addCallout(ui::UIFormView& form, const std::shared_ptr<ui::UICallout>& callout);

    IPoeSettingsDelegate* delegate_ = nullptr;
    ParameterViewMap fields_;
    bool suppressTextEvents_ = false;
    std::shared_ptr<ui::UIFormView> formA_;
    std::shared_ptr<ui::UIFormView> formB_;
    std::shared_ptr<ui::UICallout> selectionCallout_;
    std::shared_ptr<ui::UIDropDownList> toolList_;
    std::shared_ptr<ui::UIButton> showTools_;
    std::shared_ptr<ui::UIActivityIndicatorView> activity_;
    std::shared_ptr<PoeConfigurationMenu> menu_;
    std::shared_ptr<ui::UILabel> modeLabel_;
    std::shared_ptr<ui::UICallout> message_;
    std::shared_ptr<ui::UILabel> cameraLabel_;
    std::shared_ptr<ui::UIIconButton> detailsButton_;
    ui::UIFormView::GroupHandle selectCameraGroup_;
    ui::UIFormView::GroupHandle cameraGroup_;
    ui::UIFormView::GroupHandle fieldsGroup_;
    ui::UIFormView::GroupHandle outerGroup_;
};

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

class PoeReconnectWaitingView final : public ui::UIView {
public:
    PoeReconnectWaitingView(math::vec2 position, UISize size);
    ~PoeReconnectWaitingView() override;
    void setText(const char16_t* text);
    void setAnimating(bool animating);
    ui::UILabel* messageLabel() const { return message_.get(); }

private:
    std::shared_ptr<ui::UILabel> message_;
    std::shared_ptr<ui::UIActivityIndicatorView> indicator_;
};

} // namespace devicemanagement
