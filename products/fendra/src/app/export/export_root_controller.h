#pragma once
// The first steps of the export workflow: the export type ("Project" or "Report") and, for a report, the
// destination ("Local" or "Dropbox"). "Project" asks for the project file with the save dialog and then
// shows the project export; "Report" leads to the destination choice and from there to the local export.
// The screens that follow are made on first use and reused for the rest of the workflow. Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "export/export_screen_context.h"
#include "fendra_fwd.h"
#include "utils/alive_flag.h"

#include <cstdint>
#include <memory>
#include <string>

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

class ExportRootController final : public ModalWorkflowController {
public:
    static constexpr std::int32_t kReport = 1;
    static constexpr std::int32_t kProject = 2;

    explicit ExportRootController(ExportScreenContext context);
    ~ExportRootController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void onViewLayout(UISize size, UISize previousSize) override;

    std::int32_t exportType() const { return exportType_; }
    DestinationPickerView* picker() const { return picker_.get(); }
    ExportReportController* reportDestination() const { return report_.get(); }
    ExportProjectController* projectExport() const { return project_.get(); }
    // The file name the save dialog suggests: the safe project name and ".kelvx".
    std::string suggestedFileName() const;

private:
    void showTypeDescription();
    void goNext();
    void chooseProjectFile();
    void onProjectFileChosen(const std::string& path);

    ExportScreenContext context_;
    std::shared_ptr<DestinationPickerView> picker_;
    std::shared_ptr<ExportReportController> report_;
    std::shared_ptr<ExportProjectController> project_;
    std::int32_t exportType_ = kProject;
    std::u16string reportDescription_;
    std::u16string projectDescription_;
    utils::AliveFlag alive_;
};
