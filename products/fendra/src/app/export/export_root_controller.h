#pragma once
// The first step of the export workflow: the export type ("Project" or "Report"). "Project" asks for the
// project file with the save dialog and then shows the project export; "Report" leads to the report's
// destination step (ExportReportController). The screens that follow are made on first use and reused for
// the rest of the workflow. Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "export/export_screen_context.h"
#include "fendra_fwd.h"
#include "utils/alive_flag.h"

#include <cstdint>
#include <memory>
#include <string>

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
