#pragma once
// "Direct camera connection (LAN)": the adding step in which the user types a camera's IPv4 address. The
// step creates a provisional camera with that address in the project model, lets the model look for a
// camera there and, when one answers, hands the provisional camera to its completion together with the
// user's choice of importing the camera's own settings.
//
// Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "fendra_fwd.h"
#include "model/device_data.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace devicemanagement {

class SearchIPAddressController final : public ModalWorkflowController {
public:
    enum State : std::uint32_t { NoState = 0, Invalid = 1, Valid = 2, Searching = 3, NotFound = 4 };
    // Bit of the options: offer "Import camera settings".
    static constexpr std::uint32_t kOfferSettingsImport = 1;
    using Completion = std::function<void(model::DeviceData* device, bool importSettings)>;

    // `preset`: a dotted address written into the field at the start, or null.
    SearchIPAddressController(model::ProjectModel& model, std::uint32_t options, const char16_t* preset);
    ~SearchIPAddressController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewDidAppear() override;

    void setState(State state);
    void startSearch();
    // The status report of the provisional camera.
    void onDeviceStatus(model::DeviceData& device);

    Completion completion;

    // ---- inspection
    State state() const { return state_; }
    std::uint32_t address() const { return address_; }
    ui::UITextField* addressField() const { return field_.get(); }
    ui::UICheckbox* importCheckbox() const { return checkbox_.get(); }

private:
    void validate();
    void showState();
    bool handleReturn();

    model::ProjectModel& model_;
    std::uint32_t options_;
    std::u16string preset_;
    State state_ = NoState;
    std::uint32_t address_ = 0;
    bool importSettings_ = false;
    // Whether the model's check of the current search has started.
    bool checkSeen_ = false;
    std::shared_ptr<ui::UIFormView> form_;
    std::shared_ptr<ui::UITextField> field_;
    std::shared_ptr<ui::UICheckbox> checkbox_;
    std::shared_ptr<model::DeviceEventObserver> statusHandler_;
};

} // namespace devicemanagement
