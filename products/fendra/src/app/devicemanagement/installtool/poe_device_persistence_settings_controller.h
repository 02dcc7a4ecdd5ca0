#pragma once
// The saved installation tool form of the modal workflow frame: one tool's WLAN name, WLAN key and web
// sign-in. An empty field means that the tool uses the program's default; the defaults are never shown. Save
// (or Update) hands the settings to the completion. Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "devicemanagement/installtool/poe_data_source.h"
#include "ui/ui_fwd.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace devicemanagement {

class PoeDevicePersistenceSettingsController final : public ModalWorkflowController {
public:
    static constexpr int kSsidField = 0;
    static constexpr int kWlanKeyField = 1;
    static constexpr int kUserNameField = 2;
    static constexpr int kPasswordField = 3;

    PoeDevicePersistenceSettingsController(ModalWorkflowBaseDialog* dialog, PoeDeviceSettings settings);

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    // Enables Save or Update when the name is there and every text converts.
    void validate();
    void save();

    std::function<void(const PoeDeviceSettings& settings)> completion;

    ui::UITextField* field(int index) const { return fields_[static_cast<std::size_t>(index)].get(); }
    const PoeDeviceSettings& settings() const { return settings_; }

private:
    PoeDeviceSettings settings_;
    std::shared_ptr<ui::UIFormView> form_;
    std::vector<std::shared_ptr<ui::UITextField>> fields_;
};

} // namespace devicemanagement
