#pragma once

#include "cloud/cloud_error_rows.h"
#include "fendra_fwd.h"
#include "sys/thread_checker.h"
#include "ui/table_view_data_source.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <vector>

// The rows of a cloud error list: the entries of the error list that pass a filter, each shown by a cloud
// error cell of the table's width. It selects its rows again only when asked (selectRows); what a row's
// button does goes to onAction with the entry's index.
//
// Main thread only, asserted where calls arrive.

class CloudErrorTableViewData final : public ui::IUITableViewDataSource, public ui::IUITableViewDelegate {
public:
    CloudErrorTableViewData(CloudErrorManager& errors, const CloudErrorFilter& filter);
    ~CloudErrorTableViewData() override;

    void selectRows();
    const std::vector<std::int32_t>& getRows() const { return rows_; }
    void setWidth(float width) {
        KV_ASSERT_OWNER_THREAD(thread_);
        width_ = width;
    }

    int numberOfRowsInSection(int section) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, int row,
                                                    bool heightChanged) override;
    std::shared_ptr<ui::UITableViewCell> createCell(int reuseType) override;
    bool canEditRow(int) override { return false; }
    bool canMoveRow(int) override { return false; }
    float heightForRow(int row) override;
    RowMetrics rowMetrics(int row) override { return {heightForRow(row), 0}; }

    utils::FixedFunction<void(std::int32_t)> onAction;

private:
    CloudErrorManager& errors_;
    CloudErrorFilter filter_;
    std::vector<std::int32_t> rows_;
    float width_ = 400;
    // Measures rows with the same layout the shown cells use.
    std::shared_ptr<CloudErrorCell> measureCell_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls arrive
};
