#pragma once
// The WLAN adding flow's list of the camera access points nearby, with a scan button; a chosen camera is
// joined in the connect step (or only reported in select-only mode).
//
// Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "devicemanagement/wifi/wifi_camera_selection.h"
#include "fendra_fwd.h"
#include "ui/run_loop_item.h"
#include "ui/table_view_data_source.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <memory>

namespace devicemanagement {

class ConnectionModule_Wifi;

class WifiNetworksListController final : public ModalWorkflowController,
                                         public ui::IUITableViewDataSource,
                                         public ui::IUITableViewDelegate,
                                         public ui::IUIRunLoopItem {
public:
    enum Mode : std::uint32_t { NoWlan = 1, WlanDisabled = 2, NoCameras = 3, ListShown = 4 };

    WifiNetworksListController(ModalWorkflowBaseDialog* dialog, model::ProjectModel& model,
                               ConnectionModule_Wifi& module, WifiQrScanProvider qrScan,
                               std::uint32_t options, const WifiCameraSelection& selection,
                               WifiFlowCompletion completion);
    ~WifiNetworksListController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewWillDisappear(ui::UIViewController* replacing) override;

    // ---- table
    int numberOfRowsInSection(int section) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, int row,
                                                    bool heightChanged) override;
    std::shared_ptr<ui::UITableViewCell> createCell(int reuseType) override;
    bool canEditRow(int) override { return false; }
    bool canMoveRow(int) override { return false; }
    float heightForRow(int) override { return 60.0f; }
    RowMetrics rowMetrics(int) override { return {60.0f, 0.0f}; }
    void didSelectRow(int row) override;

    std::int32_t onRunLoopUpdate(std::uint32_t elapsedMs, std::uint64_t msSinceStart) override;

    void startScan();

    // ---- inspection
    Mode mode() const { return mode_; }
    ui::UITableView* table() const { return table_.get(); }
    ui::UIButton* scanButton() const { return scanButton_.get(); }

private:
    static void onDiscoveryEvent(void* context, std::int32_t event, std::uint32_t index);
    void handleDiscoveryEvent(std::int32_t event, std::uint32_t index);
    void showList();
    void setRunLoopRegistered(bool on);

    model::ProjectModel& model_;
    ConnectionModule_Wifi& module_;
    WifiQrScanProvider qrScan_;
    std::uint32_t options_;
    WifiCameraSelection selection_;
    WifiFlowCompletion completion_;
    Mode mode_ = NoWlan;
    std::int64_t scanCountdownMs_ = 0;
    bool listening_ = false;
    bool inRunLoop_ = false;
    std::shared_ptr<ui::UITableView> table_;
    std::shared_ptr<ui::UIButton> scanButton_;
};

} // namespace devicemanagement
