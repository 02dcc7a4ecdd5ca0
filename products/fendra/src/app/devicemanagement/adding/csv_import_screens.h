#pragma once
// The "Import from file" workflow: the source step (ImportCsvFileController), which conducts the workflow
// in the modal workflow frame, and the validation step (CsvFileValidationController), which reads the
// chosen file and shows its encoding, columns and camera counts. Import hands the accepted entries to the
// workflow's completion; adding the cameras is the caller's work.
//
// Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "devicemanagement/adding/csv_device_import.h"
#include "fendra_fwd.h"
#include "ui/any_data.h"
#include "ui/table_view_data_source.h"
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

// The file the validation step reads.
struct CsvTransitionData final : ui::AnyData {
    std::string path;
    std::int32_t separatorKind = io::cs_tab;
};

class CsvFileValidationController final : public ModalWorkflowController {
public:
    CsvFileValidationController(std::shared_ptr<const ICsvImportTarget> target, io::CsvLimits limits);

    std::shared_ptr<ui::UIView> onLoadView() override;
    // Reads the file of a CsvTransitionData; with other data only reports the status again.
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;

    const CsvValidationResult& result() const { return reader_.result(); }

    std::function<void(CsvValidationStatus)> onValidationResult;
    std::function<void(const CsvColumnInfo&)> onShowFileColumns;
    std::function<void(const std::vector<CsvRowError>&)> onShowInvalidValues;
    std::function<void(const CsvIgnoredRows&)> onShowIgnoredRows;

    // ---- inspection
    ui::UILabel* encodingLabel() const { return encoding_.get(); }
    ui::UILabel* encodingInfoLabel() const { return encodingInfo_.get(); }
    ui::UILabel* columnsLabel() const { return columns_.get(); }
    ui::UILabel* cameraCountLabel() const { return cameras_.get(); }
    ui::UILabel* invalidCountLabel() const { return invalid_.get(); }
    ui::UILabel* ignoredCountLabel() const { return ignored_.get(); }
    ui::UIButton* columnsButton() const { return columnsButton_.get(); }
    ui::UIButton* invalidButton() const { return invalidButton_.get(); }
    ui::UIButton* ignoredButton() const { return ignoredButton_.get(); }

private:
    void updateSummary();

    std::shared_ptr<const ICsvImportTarget> target_;
    CsvDeviceImportReader reader_;
    UIColor defaultColor_{0, 0, 0, 1};
    std::shared_ptr<ui::UILabel> encoding_;
    std::shared_ptr<ui::UILabel> encodingInfo_;
    std::shared_ptr<ui::UILabel> columns_;
    std::shared_ptr<ui::UILabel> cameras_;
    std::shared_ptr<ui::UILabel> invalid_;
    std::shared_ptr<ui::UILabel> ignored_;
    std::shared_ptr<ui::UIButton> columnsButton_;
    std::shared_ptr<ui::UIButton> invalidButton_;
    std::shared_ptr<ui::UIButton> ignoredButton_;
};

// The three screens that look into a validation result: the file's columns, the invalid values per line
// and the ignored rows. Each shows groups that open into their items when tapped.
class CsvImportDetailController final : public ModalWorkflowController,
                                        public ui::IUITableViewDataSource,
                                        public ui::IUITableViewDelegate {
public:
    enum class Kind { Columns, InvalidValues, IgnoredRows };
    struct Item {
        std::vector<std::u16string> lines;
    };
    struct Group {
        std::u16string title;
        std::u16string subtitle;
        UIColor titleColor{0, 0, 0, 1};
        bool expanded = false;
        std::vector<Item> items;
    };

    explicit CsvImportDetailController(Kind kind);

    void showColumns(const CsvColumnInfo& columns);
    void showInvalidValues(const std::vector<CsvRowError>& rows);
    void showIgnoredRows(const CsvIgnoredRows& rows);

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewDidDisappear() override;

    int numberOfRowsInSection(int) override { return static_cast<int>(rows_.size()); }
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, int row,
                                                    bool heightChanged) override;
    std::shared_ptr<ui::UITableViewCell> createCell(int reuseType) override;
    bool canEditRow(int) override { return false; }
    bool canMoveRow(int) override { return false; }
    float heightForRow(int row) override;
    void didSelectRow(int row) override;

    // ---- inspection
    const std::vector<Group>& groups() const { return groups_; }
    // Per table row: its group and its item (-1 for the group's own row).
    const std::vector<std::pair<int, int>>& rows() const { return rows_; }
    ui::UITableView* tableView() const { return table_.get(); }

private:
    void rebuildRows();

    Kind kind_;
    std::vector<Group> groups_;
    std::vector<std::pair<int, int>> rows_;
    std::shared_ptr<ui::UITableView> table_;
};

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
