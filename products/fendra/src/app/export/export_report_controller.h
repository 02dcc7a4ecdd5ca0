#pragma once
// The destination step of a report export: "Local" leads to the local export, "Dropbox" (offered when the
// program has cloud uploads) to the Dropbox export. The screen that follows is made on first use and reused
// for the rest of the workflow. Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "export/export_screen_context.h"
#include "fendra_fwd.h"

#include <cstdint>
#include <memory>

class ExportReportController final : public ModalWorkflowController {
public:
    explicit ExportReportController(ExportScreenContext context);
    ~ExportReportController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void onViewLayout(UISize size, UISize previousSize) override;

    // 1 local, 2 Dropbox.
    std::int32_t destination() const { return destination_; }
    DestinationPickerView* picker() const { return picker_.get(); }
    LocalExportController* localExport() const { return localExport_.get(); }
    DropboxExportController* dropboxExport() const { return dropboxExport_.get(); }

private:
    void updateAction();
    void goNext();

    ExportScreenContext context_;
    std::shared_ptr<DestinationPickerView> picker_;
    std::shared_ptr<LocalExportController> localExport_;
    std::shared_ptr<DropboxExportController> dropboxExport_;
    std::int32_t destination_ = 1;
};
