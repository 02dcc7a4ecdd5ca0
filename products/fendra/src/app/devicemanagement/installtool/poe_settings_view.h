#pragma once
// The settings view of the installation tool configuration screen, with its two forms (choosing and
// connecting a tool; the tool's network configuration). It holds no network logic: it reports the user's
// input to its delegate (IPoeSettingsDelegate, the ConfigurePoeDeviceController) and shows the values the
// controller sets; with a null delegate it only draws.
//
// Main thread only; create it with ui::makeSharedView.

#include "devicemanagement/configuration/parameter_view_map.h"
#include "devicemanagement/installtool/poe_screen_codes.h"
#include "fendra_fwd.h"
#include "ui/form_view.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

namespace devicemanagement {

// Keys of the four network fields.
inline constexpr std::uint32_t kPoeFieldAddress = 1;
inline constexpr std::uint32_t kPoeFieldSubnet = 2;
inline constexpr std::uint32_t kPoeFieldRangeStart = 4;
inline constexpr std::uint32_t kPoeFieldRangeEnd = 8;
inline constexpr std::uint32_t kPoeAllFields = 15;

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

} // namespace devicemanagement
