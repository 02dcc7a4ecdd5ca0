#pragma once

#include "cloud/cloud_error_rows.h"
#include "fendra_fwd.h"
#include "sys/thread_checker.h"
#include "ui/table_view_data_source.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <vector>

// The list of the cloud errors that concern one place of the program, following the error list live while
// it is on screen: rows are selected again on every added or removed entry, and the list-empty callback runs
// when nothing is left to show. What a row's button does is its owner's: it receives the entry's index.
//
// Main thread only, asserted where calls and the error list's events arrive.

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

class CloudErrorViewController final : public ui::UIViewController {
public:
    CloudErrorViewController(CloudErrorManager& errors, const CloudErrorFilter& filter);
    ~CloudErrorViewController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewWillDisappear(ui::UIViewController* replacing) override;
    void onViewLayout(UISize size, UISize previousSize) override;

    CloudErrorTableViewData& getData() { return data_; }
    const std::shared_ptr<ui::UITableView>& getTableView() const { return table_; }

    utils::FixedFunction<void()> onListEmpty;
    utils::FixedFunction<void(std::int32_t)> onAction;

private:
    static void errorListener(void* userData, const CloudErrorEvent* event);
    void refresh();

    CloudErrorManager& errors_;
    CloudErrorTableViewData data_;
    std::shared_ptr<ui::UITableView> table_;
    bool listening_ = false;
};
