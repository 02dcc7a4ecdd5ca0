#pragma once
// The "Import from file" workflow: the source step (ImportCsvFileController), which conducts the workflow
// in the modal workflow frame and leads to the validation step (CsvFileValidationController). Import hands
// the accepted entries to the workflow's completion; adding the cameras is the caller's work.
//
// Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "devicemanagement/adding/csv_device_import.h"
#include "devicemanagement/adding/csv_file_validation_controller.h"
#include "devicemanagement/adding/csv_import_detail_controller.h"
#include "fendra_fwd.h"
#include "ui/text_id.h"
#include "ui/ui_fwd.h"
#include "utils/alive_flag.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace devicemanagement {

class CsvFileSourceControllerDropbox;
struct CsvSourceStatus;

class ImportCsvFileController final : public ModalWorkflowController {
public:
    using Completion = std::function<void(const std::vector<CsvDeviceEntry>& entries)>;
    // Asks the user for a local ".txt" file and calls back with its path (not at all when cancelled).
    using LocalFileChooser = std::function<void(std::function<void(const std::string& path)>)>;

    ImportCsvFileController(std::shared_ptr<const ICsvImportTarget> target, LocalFileChooser chooseLocalFile);
    ~ImportCsvFileController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void onViewLayout(UISize size, UISize previousSize) override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;

    // Kind 0 Import, 1 Show errors, 2 Next; other kinds keep the button's text and action.
    void setPrimaryAction(int kind, bool enabled);
    void onNext();
    // Pushes the validation step for the file.
    void openFile(const std::string& path);
    void onValidationResult(CsvValidationStatus status);
    void onImport();
    // The Dropbox step that "Dropbox" leads to; without one only local files can be chosen.
    void setDropboxSource(std::shared_ptr<CsvFileSourceControllerDropbox> dropbox);
    // A report of the Dropbox step: a downloaded copy goes to the validation step, then the bar shows the
    // message of the state.
    void showSourceStatus(const CsvSourceStatus& status);
    void onShowErrors();

    Completion completion;

    // ---- inspection
    CsvFileValidationController& validation() const { return *validation_; }
    CsvImportDetailController* detail() const { return detail_.get(); }
    CsvFileSourceControllerDropbox* dropboxSource() const { return dropbox_.get(); }
    DestinationPickerView* picker() const { return picker_.get(); }
    int primaryActionKind() const { return actionKind_; }
    const std::u16string& messageTitle() const { return messageTitle_; }
    const std::u16string& messageText() const { return messageText_; }
    int messageKind() const { return messageKind_; }

private:
    void showMessage(const std::u16string& title, const std::u16string& text, int kind);
    ModalWorkflowBaseDialog* dialog() const;
    // Pushes a detail screen filled by `fill` and shows the message that goes with it.
    void pushDetail(CsvImportDetailController::Kind kind,
                    const std::function<void(CsvImportDetailController&)>& fill, ui::TextId message,
                    int messageKind);
    bool canGoOn() const;

    LocalFileChooser chooseLocalFile_;
    std::shared_ptr<CsvFileSourceControllerDropbox> dropbox_;
    std::shared_ptr<CsvFileValidationController> validation_;
    std::shared_ptr<CsvImportDetailController> detail_;
    std::shared_ptr<DestinationPickerView> picker_;
    std::int32_t source_ = 1;
    int actionKind_ = -1;
    std::u16string messageTitle_;
    std::u16string messageText_;
    int messageKind_ = 0;
    // Cleared when the controller goes, so that a chooser answering late changes nothing.
    utils::AliveFlag alive_;
};

// The workflow's first step, for the adding screens of the project workspace: show it as the root of a
// ModalWorkflowBaseDialog with buttons 1 and 2 and a message area; `completion` receives the entries when
// the user presses Import.
std::shared_ptr<ImportCsvFileController>
createImportCsvFileController(std::shared_ptr<const ICsvImportTarget> target,
                              ImportCsvFileController::LocalFileChooser chooser,
                              ImportCsvFileController::Completion completion);

} // namespace devicemanagement
