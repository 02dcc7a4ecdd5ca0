#pragma once
// The validation step of the "Import from file" workflow: reads the chosen file and shows its encoding,
// columns and camera counts.
//
// Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "devicemanagement/adding/csv_device_import.h"
#include "ui/any_data.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace devicemanagement {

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

} // namespace devicemanagement
