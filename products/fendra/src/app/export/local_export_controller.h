#pragma once
// "Local export": the open project's cameras as a tab-separated text report, an HTML report or both, in a
// new folder ("Report <project> <date>_<time>") below a parent folder the user may change. The file-name
// fields refuse the characters a file name cannot hold and are cut to what the path length leaves. The job
// goes to the local import and export manager; its progress and outcome show in the frame's bar, and after
// success "Open" shows the folder. Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "export/export_screen_context.h"
#include "ui/form_view.h"
#include "ui/ui_fwd.h"
#include "utils/alive_flag.h"

#include <cstdint>
#include <memory>
#include <string>

class LocalExportController : public ModalWorkflowController {
public:
    // Extensions of the two reports; ".html" is the longer one.
    static constexpr std::size_t kLongestExtension = 5;
    static constexpr std::size_t kPathLimit = 255;

    LocalExportController(ExportScreenContext context, std::int32_t localMode);
    ~LocalExportController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewWillDisappear(ui::UIViewController* replacing) override;
    virtual void onReportJobFinished(std::int32_t result);

    // "Report <safe project name> <local date and time of `utcSeconds`>".
    static std::u16string folderNameFor(const project::Project& project, std::int64_t utcSeconds);

    // ---- inspection
    const std::string& folderName() const { return folderName_; }
    ui::UILabel* pathLabel() const { return pathLabel_.get(); }
    ui::UICheckbox* textToggle() const { return textToggle_.get(); }
    ui::UICheckbox* htmlToggle() const { return htmlToggle_.get(); }
    ui::UITextField* textNameField() const { return textName_.get(); }
    ui::UITextField* htmlNameField() const { return htmlName_.get(); }
    ui::UIButton* changeDirectoryButton() const { return changeDirectory_.get(); }

protected:
    void setNavigationEnabled(bool enabled);
    void setInputsEnabled(bool enabled);
    bool fitFileNames(std::size_t a, std::size_t b);
    // The file names fitted to the longer path; the instruction and "Export", or the path-limit error.
    bool checkTargetPath(std::size_t a, std::size_t b);
    std::int32_t submitReportJob(bool withTarget);
    virtual void startExport();
    void runExport();
    void openHtmlReport();
    void updateExportAction();
    void chooseParentFolder();
    void onParentFolderChosen(const std::string& folder);

    ExportScreenContext context_;
    std::int32_t localMode_;
    std::string folderName_;
    std::string workFolder_;
    std::string targetFolder_;
    std::int64_t exportTime_ = 0;
    std::shared_ptr<ui::UIFormView> form_;
    std::shared_ptr<ui::UIButton> changeDirectory_;
    std::shared_ptr<ui::UILabel> pathLabel_;
    std::shared_ptr<ui::UICheckbox> textToggle_;
    std::shared_ptr<ui::UICheckbox> htmlToggle_;
    std::shared_ptr<ui::UITextField> textName_;
    std::shared_ptr<ui::UITextField> htmlName_;
    std::u16string acceptedText_[2];
    bool listening_ = false;
    bool pathFits_ = false;
    utils::AliveFlag alive_;

private:
    static void onEvent(void* self, const LocalImportExportEvent* event);
    std::shared_ptr<ui::UITextField> addFileNameField(int index);
};
