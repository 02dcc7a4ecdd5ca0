#pragma once
// "Project export": writes the open project as one project file to the path chosen in the save dialog of
// the export type screen. It shows the target path and the project's name, location, completed cameras and
// the export's creation time, starts the export as soon as it has appeared and reports in the frame's
// bar; afterwards "Open" shows the folder that holds the new file. Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "export/export_screen_context.h"
#include "ui/form_view.h"
#include "ui/ui_fwd.h"

#include <memory>
#include <string>

class ExportProjectController final : public ModalWorkflowController {
public:
    explicit ExportProjectController(ExportScreenContext context);
    ~ExportProjectController() override;

    void setTargetFile(const std::string& path) { targetFile_ = path; }

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewDidAppear() override;
    void viewWillDisappear(ui::UIViewController* replacing) override;

    // ---- inspection
    ui::UILabel* pathLabel() const { return pathLabel_.get(); }
    ui::UITextField* nameField() const { return name_.get(); }
    ui::UITextField* completedField() const { return completed_.get(); }
    ui::UITextField* creationTimeField() const { return creationTime_.get(); }
    bool showsLocation() const { return form_ && form_->isGroupVisible(locationGroup_); }

private:
    static void onEvent(void* self, const LocalImportExportEvent* event);
    void onProjectJobEvent(const LocalImportExportEvent& event);
    void startProjectExport();
    void onExportPressed();
    void setNavigationEnabled(bool enabled);

    ExportScreenContext context_;
    std::string workFolder_;
    std::string targetFile_;
    std::shared_ptr<ui::UIFormView> form_;
    ui::UIFormView::GroupHandle locationGroup_{};
    std::shared_ptr<ui::UILabel> pathLabel_;
    std::shared_ptr<ui::UITextField> name_;
    std::shared_ptr<ui::UITextField> location_;
    std::shared_ptr<ui::UITextField> completed_;
    std::shared_ptr<ui::UITextField> creationTime_;
    std::shared_ptr<ui::UILabel> message_;
    bool listening_ = false;
};
