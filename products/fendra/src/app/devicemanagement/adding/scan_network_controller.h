#pragma once
// The adding step in which the user picks cameras from the live network scan. In a regular project a
// small form under the list offers "Select all", "Cancel the selection" and importing each camera's own
// settings; "Add selected" hands the selection to the completion. With single selection a tap on a row
// hands that camera over at once.
//
// Main thread only.

#include "common/app_services.h"
#include "common/modalworkflowbasedialog.h"
#include "fendra_fwd.h"
#include "siteselection/network_scan_item.h"
#include "ui/ui_fwd.h"
#include "vistrel_fwd.h"

#include <functional>
#include <memory>
#include <vector>

namespace devicemanagement {

class ScanNetworkController final : public ModalWorkflowController {
public:
    using Items = std::vector<std::shared_ptr<siteselection::NetworkScanItem>>;
    using Completion = std::function<void(const Items& items, bool importSettings)>;

    ScanNetworkController(const AppServices& services, model::ProjectModel& model);
    ~ScanNetworkController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void onViewLayout(UISize size, UISize previousSize) override;

    void setMultiSelect(bool multiSelect) { multiSelect_ = multiSelect; }
    void setOfferSettingsImport(bool offer) { offerSettingsImport_ = offer; }
    void addSelected();

    Completion completion;

    // ---- inspection
    siteselection::NetworkScanViewController* scanList() const { return scanList_.get(); }
    ui::UIFormView* bottomForm() const { return bottomForm_.get(); }
    ui::UIButton* selectAllButton() const { return selectAll_.get(); }
    ui::UIButton* cancelSelectionButton() const { return cancelSelection_.get(); }
    ui::UICheckbox* importCheckbox() const { return importCheckbox_.get(); }
    float baseRowHeight() const { return rowHeight_; }

private:
    void onSelectionChanged();
    void updateAddButton();

    AppServices services_;
    model::ProjectModel& model_;
    std::shared_ptr<siteselection::NetworkScanViewController> scanList_;
    std::shared_ptr<ui::UIFormView> bottomForm_;
    int buttonRow_ = -1;
    std::shared_ptr<ui::UIButton> selectAll_;
    std::shared_ptr<ui::UIButton> cancelSelection_;
    std::shared_ptr<ui::UICheckbox> importCheckbox_;
    bool offerSettingsImport_ = false;
    bool importCameraSettings_ = false;
    bool multiSelect_ = true;
    float rowHeight_ = 70;
};

} // namespace devicemanagement
