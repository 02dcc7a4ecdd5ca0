#include "cloud/cloud_error_view_controller.h"

#include "cloud/cloud_error_cell.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/table_view.h"

#include <algorithm>

namespace {} // namespace

// ---- table data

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

// ---- list controller

CloudErrorViewController::CloudErrorViewController(CloudErrorManager& errors, const CloudErrorFilter& filter)
    : errors_(errors), data_(errors, filter) {
    setTitle(ui::localized(ui::TextId::DropboxSynchronizationErrors));
    data_.onAction = [this](std::int32_t index) {
        if (onAction) {
            onAction(index);
        }
    };
}

CloudErrorViewController::~CloudErrorViewController() {
    if (listening_) {
        errors_.removeListener(&CloudErrorViewController::errorListener, this);
    }
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

std::shared_ptr<ui::UIView> CloudErrorViewController::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    root->setBackgroundColor(ui::UIStyle::getColor(6));
    table_ = ui::makeSharedView<ui::UITableView>("cloude2-2#UITableView", math::vec2{0, 0}, root->getSize());
    table_->setBackgroundColor({0, 0, 0, 0});
    table_->setAutoresizingMask(ui::kResizeStretch);
    data_.setWidth(std::max(root->getSize().width, 1.0f));
    table_->setDataSource(&data_);
    table_->setDelegate(&data_);
    root->addChild(table_);
    return root;
}

void CloudErrorViewController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    UIViewController::viewWillAppear(replaced, transitionData);
    if (!listening_) {
        listening_ = errors_.addListener(&CloudErrorViewController::errorListener, this);
    }
    refresh();
}

void CloudErrorViewController::viewWillDisappear(ui::UIViewController* replacing) {
    if (listening_) {
        errors_.removeListener(&CloudErrorViewController::errorListener, this);
        listening_ = false;
    }
    UIViewController::viewWillDisappear(replacing);
}

void CloudErrorViewController::onViewLayout(UISize size, UISize previousSize) {
    UIViewController::onViewLayout(size, previousSize);
    if (size.width != previousSize.width && table_) {
        data_.setWidth(std::max(size.width, 1.0f));
        table_->reloadData();
    }
}

void CloudErrorViewController::errorListener(void* userData, const CloudErrorEvent* event) {
    if (userData == nullptr || event == nullptr) {
        return;
    }
    auto* controller = static_cast<CloudErrorViewController*>(userData);
    controller->assertOnOwnerThread();
    if (event->kind == CEK_ErrorAdded || event->kind == CEK_ErrorRemoved) {
        controller->refresh();
    }
}

void CloudErrorViewController::refresh() {
    data_.selectRows();
    if (data_.getRows().empty()) {
        if (onListEmpty) {
            onListEmpty();
        }
        return;
    }
    if (table_) {
        table_->reloadData();
    }
}
