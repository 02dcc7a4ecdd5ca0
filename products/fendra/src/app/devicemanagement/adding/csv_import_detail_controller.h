#pragma once
// The three screens that look into a validation result of the "Import from file" workflow.
//
// Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "devicemanagement/adding/csv_device_import.h"
#include "ui/table_view_data_source.h"
#include "ui/ui_fwd.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace devicemanagement {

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

} // namespace devicemanagement
