#include "cloud/cloud_error_table_view_data.h"

#include "cloud/cloud_error_cell.h"
#include "ui/table_view.h"

CloudErrorTableViewData::CloudErrorTableViewData(CloudErrorManager& errors, const CloudErrorFilter& filter)
    : errors_(errors), filter_(filter) {
    selectRows();
}

CloudErrorTableViewData::~CloudErrorTableViewData() = default;

void CloudErrorTableViewData::selectRows() {
    KV_ASSERT_OWNER_THREAD(thread_);
    rows_ = selectCloudErrorRows(errors_.getErrors(), filter_);
}

int CloudErrorTableViewData::numberOfRowsInSection(int) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return static_cast<int>(rows_.size());
}

std::shared_ptr<ui::UITableViewCell> CloudErrorTableViewData::createCell(int) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto cell = ui::makeSharedView<CloudErrorCell>("cloude1-9#CloudErrorCell", width_, filter_.itemMode);
    cell->onAction = [this](std::int32_t index) {
        if (onAction) {
            onAction(index);
        }
    };
    return cell;
}

std::shared_ptr<ui::UITableViewCell> CloudErrorTableViewData::cellForRow(ui::UITableView& table, int row,
                                                                         bool) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::shared_ptr<ui::UITableViewCell> cell = table.dequeueReusableCell(CloudErrorCell::kReuseType);
    auto* errorCell = dynamic_cast<CloudErrorCell*>(cell.get());
    const std::vector<CloudErrorEntry>& entries = errors_.getErrors();
    if (errorCell != nullptr && row >= 0 && static_cast<std::size_t>(row) < rows_.size() &&
        static_cast<std::size_t>(rows_[row]) < entries.size()) {
        errorCell->fill(entries[rows_[row]], rows_[row], filter_, width_);
    }
    return cell;
}

float CloudErrorTableViewData::heightForRow(int row) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::vector<CloudErrorEntry>& entries = errors_.getErrors();
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() ||
        static_cast<std::size_t>(rows_[row]) >= entries.size()) {
        return 57;
    }
    if (!measureCell_) {
        measureCell_ = std::make_shared<CloudErrorCell>(width_, filter_.itemMode);
    }
    return measureCell_->fill(entries[rows_[row]], rows_[row], filter_, width_);
}
