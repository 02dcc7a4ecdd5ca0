#include "devicemanagement/device_list_controller.h"

#include "devicemanagement/device_list_cells.h"
#include "devicemanagement/device_list_search.h"
#include "ui/alert_dialog.h"
#include "ui/checkbox.h"
#include "ui/drop_down_list.h"
#include "ui/help_annotation.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/platform_metrics.h"
#include "ui/style.h"
#include "ui/table_view.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t kListTitleUnits = 128;
constexpr float kListSideMargin = 15;
constexpr float kListSortWidth = 92;
// A drop-down title placement that draws no title.
constexpr int kListSortNoTitle = 2;
constexpr float kListSearchGap = 14;
constexpr float kListHeaderHeight = 40;
constexpr float kListCameraHeight = 50;
constexpr int kListSectionCell = 0;
constexpr int kListCameraCell = 1;
constexpr UIColor kListFlyoutColor{0xBF / 255.0f, 0xC0 / 255.0f, 0xC2 / 255.0f, 1};
constexpr UIColor kListWlanConnectedColor{0x00 / 255.0f, 0xEB / 255.0f, 0x00 / 255.0f, 1};
constexpr UIColor kListWlanOtherColor{0x7F / 255.0f, 0x8C / 255.0f, 0x97 / 255.0f, 1};

UIColor listDark() {
    return ui::shadeColor(ui::UIStyle::getCorporateColor(9), 5);
}
UIColor listWhite() {
    return ui::UIStyle::getCorporateColor(12);
}

uint64_t listKey(int32_t section, int32_t row) {
    return model::IndexPath{section, row}.packed();
}

model::IndexPath listPath(const ui::TreeNode& node) {
    return model::IndexPath::unpack(node.getKey());
}

sys::uuid_t listRemoveKey() {
    sys::uuid_t key{};
    sys::parseUUID(&key, DeviceListController::kRemoveQuestionKey);
    return key;
}

} // namespace

DeviceListController::DeviceListController(model::ProjectModel& model, model::IUserSettings* settings)
    : model_(model), settings_(settings) {
    rowCallback_ =
        std::make_shared<utils::FixedFunction<void(int)>>([this](int row) { onSyncIndicatorTapped(row); });
    rebuildTree();
    table_ = ui::makeSharedView<ui::UITableView>("devlst0-4#UITableView", math::vec2{0, kSearchBandHeight},
                                                 UISize{300, 600 - kSearchBandHeight});
    table_->setDataSource(this);
    table_->setDelegate(this);
}

DeviceListController::~DeviceListController() {
    alive_.end();
    if (searchBar_) {
        searchBar_->setDelegate(nullptr);
    }
    table_->setDataSource(nullptr);
    table_->setDelegate(nullptr);
    rowCallback_.reset();
    table_.reset();
}

std::shared_ptr<ui::UIView> DeviceListController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ui::UIViewController::onLoadView();
    root->setIdentifier("devlst0-1#UIView");
    root->setSize({300, 600});
    root->setBackgroundColor(listDark());
    const float h = ui::UIPlatformMetrics::defaultControlHeight();

    searchBar_ = ui::makeSharedView<ui::UISearchBar>("devlst0-2#UISearchBar",
                                                     math::vec2{kListSideMargin, (kSearchBandHeight - h) / 2},
                                                     UISize{300 - 136, h});
    searchBar_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    searchBar_->setColor(kListFlyoutColor);
    searchBar_->setEditingTextColor(listWhite());
    searchBar_->setTypingCaptureDisabled(true);
    searchBar_->setDelegate(this);
    ui::UIHelpAnnotation help;
    help.title = ui::localized(ui::TextId::TypeFragmentsCameraNameMacAddress);
    searchBar_->setHelpAnnotation(help);
    root->addChild(searchBar_);

    sortList_ = ui::makeSharedView<ui::UIDropDownList>(
        "devlst0-3#UIDropDownList",
        math::vec2{300 - (kListSideMargin + kListSortWidth), (kSearchBandHeight - h) / 2},
        UISize{kListSortWidth, h});
    sortList_->setTitle(u"", 0);
    // No title and no room kept for one: the short texts take the box's width up to the arrow.
    sortList_->setTitlePlacement(kListSortNoTitle);
    sortList_->setBackgroundColor(listDark());
    sortList_->setFlyoutColor(kListFlyoutColor);
    sortList_->setTextColor(listWhite());
    for (int order = 0; order < 4; ++order) {
        auto item = ui::makeSharedView<ui::UILabel>("devlst0-5#UILabel", math::vec2{0, 0}, UISize{150, 20},
                                                    model::ProjectModel::sortOrderName(order, false));
        item->setViewTag(order);
        sortList_->insertItem(item, -1);
        item->fitToContent(false, UIRect{0, 10, 0, 10});
    }
    sortList_->selectIndex(0);
    setSortLabelText(0, true);
    // The item that the closed box showed goes back into the list with its long text.
    sortList_->onItemReturned = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>&) {
        setSortLabelText(sortList_->getSelectedIndex(), false);
    };
    sortList_->onSelectionChanged = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (item) {
            chooseSortOrder(item->getViewTag());
        }
    };
    sortList_->onFlyoutClosed = [this](ui::UIDropDownList*) {
        setSortLabelText(sortList_->getSelectedIndex(), true);
    };
    root->addChild(sortList_);

    table_->setPosition({0, kSearchBandHeight});
    table_->setSize({300, 600 - kSearchBandHeight});
    table_->setBackgroundColor(listDark());
    table_->setAutoresizingMask(ui::kResizeStretch);
    root->addChild(table_);
    table_->reloadData();
    return root;
}

void DeviceListController::onViewLayout(UISize size, UISize previousSize) {
    UIViewController::onViewLayout(size, previousSize);
    layoutSearchControls();
}

void DeviceListController::layoutSearchControls() {
    if (!isViewLoaded() || !searchBar_) {
        return;
    }
    const float w = getView()->getSize().width;
    searchBar_->setSize({std::max(0.0f, w - (2 * kListSideMargin + kListSortWidth + kListSearchGap)),
                         searchBar_->getSize().height});
    sortList_->setPosition({w - (kListSideMargin + kListSortWidth), sortList_->getPosition().y});
}

bool DeviceListController::isEditing() const {
    return table_->isEditing();
}

void DeviceListController::setEditing(bool editing, bool animated) {
    table_->setEditing(editing, animated, true);
}

void DeviceListController::setSortLabelText(int index, bool shortForm) {
    if (index < 0 || index > 3) {
        return;
    }
    if (auto* label = dynamic_cast<ui::UILabel*>(sortList_->getSelectedItem().get())) {
        label->setText(model::ProjectModel::sortOrderName(static_cast<uint32_t>(index), shortForm));
    }
}

void DeviceListController::chooseSortOrder(int order) {
    if (order < 0 || order > 3) {
        return;
    }
    if (sortList_ && sortList_->getSelectedIndex() != order) {
        sortList_->selectIndex(order);
    }
    model_.setSortOrder(static_cast<uint32_t>(order));
    if (sortList_) {
        setSortLabelText(order, true);
    }
}

// ---- tree

void DeviceListController::rebuildTree() {
    assertOnOwnerThread();
    tree_.removeAllChildren();
    for (int i = 0; i < 2; ++i) {
        std::u16string title =
            ui::localized(i == 0 ? ui::TextId::InProgressLabel : ui::TextId::FinishedLabel);
        if (title.size() > kListTitleUnits) {
            title.resize(kListTitleUnits);
        }
        sectionTitles_[static_cast<std::size_t>(i)] = std::move(title);
    }
    const std::size_t counts[2] = {model_.activeDevices().size(), model_.completedDevices().size()};
    for (int32_t group = 0; group < 2; ++group) {
        ui::TreeNode* header = tree_.addChild(ui::TreeNode(listKey(0, group)));
        for (std::size_t i = 0; i < counts[group]; ++i) {
            header->addChild(ui::TreeNode(listKey(group + 1, static_cast<int32_t>(i))));
        }
        header->setExcluded(counts[group] == 0);
    }
    tree_.invalidateRows(false);
    tree_.rebuildRows();
}

ui::TreeNode* DeviceListController::headerOf(int32_t section) {
    if (section != model::ProjectModel::kSectionActive && section != model::ProjectModel::kSectionCompleted) {
        return nullptr;
    }
    return tree_.find(listKey(0, section - 1));
}

model::IndexPath DeviceListController::pathOfRow(int row) {
    const ui::TreeNode* node = tree_.getNodeAtRow(row);
    return node != nullptr ? listPath(*node) : model::IndexPath{};
}

model::DeviceData* DeviceListController::deviceAtRow(int row) {
    const model::IndexPath path = pathOfRow(row);
    if (path.section != model::ProjectModel::kSectionActive &&
        path.section != model::ProjectModel::kSectionCompleted) {
        return nullptr;
    }
    return model_.deviceAtIndexPath(path);
}

int DeviceListController::rowOfPath(model::IndexPath path) {
    const ui::TreeNode* node = tree_.find(path.packed());
    return node != nullptr ? tree_.getRowIndex(node) : -1;
}

std::string DeviceListController::describeRow(int row) {
    const ui::TreeNode* node = tree_.getNodeAtRow(row);
    if (node == nullptr) {
        return {};
    }
    const model::IndexPath path = listPath(*node);
    char text[65] = {};
    if (path.section == 0) {
        std::snprintf(text, sizeof text, "%s",
                      path.row == 0 ? "<--- Header: In Progress --->" : "<--- Header: Finished --->");
    } else {
        std::snprintf(text, sizeof text, "%s", "description NOT IMPL!");
    }
    return text;
}

// ---- table data source

int DeviceListController::numberOfRowsInSection(int) {
    return tree_.countVisibleRows(true);
}

std::shared_ptr<ui::UITableViewCell> DeviceListController::createCell(int reuseType) {
    switch (reuseType) {
    case kListSectionCell:
        return ui::makeSharedView<SectionDataCell>("devlst1-0#SectionDataCell");
    case kListCameraCell:
        return ui::makeSharedView<DeviceDataCell>("devlst2-0#DeviceDataCell",
                                                  std::weak_ptr<DeviceDataCell::RowCallback>(rowCallback_));
    default:
        return {};
    }
}

std::shared_ptr<ui::UITableViewCell> DeviceListController::cellForRow(ui::UITableView& table, int row, bool) {
    const ui::TreeNode* node = tree_.getNodeAtRow(row);
    const model::IndexPath path = node != nullptr ? listPath(*node) : model::IndexPath{};
    if (path.section == 0) {
        std::shared_ptr<ui::UITableViewCell> cell = table.dequeueReusableCell(kListSectionCell);
        if (auto* section = dynamic_cast<SectionDataCell*>(cell.get())) {
            section->setTitle(sectionTitles_[path.row == 0 ? 0 : 1].c_str());
        }
        return cell;
    }
    std::shared_ptr<ui::UITableViewCell> cell = table.dequeueReusableCell(kListCameraCell);
    auto* camera = dynamic_cast<DeviceDataCell*>(cell.get());
    model::DeviceData* device = node != nullptr ? model_.deviceAtIndexPath(path) : nullptr;
    if (camera == nullptr || device == nullptr) {
        return cell;
    }
    const bool finished = path.section == model::ProjectModel::kSectionCompleted;
    camera->update(readDeviceCellValues(*device, finished));
    if (!finished) {
        camera->setWlanGlyphColor(device == model_.getWifiConnectedDevice() ? kListWlanConnectedColor
                                                                            : kListWlanOtherColor);
    }
    if (device == model_.getSelectedDevice()) {
        table.selectRow(row, true, false);
    }
    return cell;
}

// ---- table delegate

float DeviceListController::heightForRow(int row) {
    const ui::TreeNode* node = tree_.getNodeAtRow(row);
    return node != nullptr && listPath(*node).section == 0 ? kListHeaderHeight : kListCameraHeight;
}

int DeviceListController::editingStyleForRow(int row) {
    const ui::TreeNode* node = tree_.getNodeAtRow(row);
    return node != nullptr && listPath(*node).section != 0 ? ui::kTableEditingStyleDelete
                                                           : ui::kTableEditingStyleNone;
}

void DeviceListController::didSelectRow(int row) {
    const model::IndexPath path = pathOfRow(row);
    if (path.section != 0 && model_.deviceAtIndexPath(path) != nullptr) {
        model_.selectDeviceAt(path);
    }
}

void DeviceListController::didDeselectRow(int row) {
    const model::IndexPath path = pathOfRow(row);
    if (path.section != 0 && model_.deviceAtIndexPath(path) != nullptr) {
        model_.deselectDeviceAt(path);
    }
}

// ---- search

void DeviceListController::searchTextChanged(const utils::WString& text, bool) {
    assertOnOwnerThread();
    const std::string folded = deviceListFold(text.c_str());
    std::vector<int> rowsToDelete;
    std::vector<const ui::TreeNode*> nodesToShow;
    tree_.applyFilter(ui::TreeNode::Predicate([&](const ui::TreeNode& node) {
                          const model::IndexPath path = listPath(node);
                          bool match = path.section == 0;
                          if (!match) {
                              const model::DeviceData* device = model_.deviceAtIndexPath(path);
                              match = device != nullptr && deviceListMatches(*device, folded);
                          }
                          const bool hidden = node.isExcluded() || node.isHiddenByCollapse();
                          if (match && node.isFiltered() && !hidden) {
                              nodesToShow.push_back(&node);
                          } else if (!match && !node.isFiltered() && !hidden) {
                              const int row = node.getRow();
                              if (row >= 0) {
                                  rowsToDelete.push_back(row);
                              }
                          }
                          // The predicate answers whether the node is filtered out.
                          return !match;
                      }),
                      true);
    if (!reloading_) {
        std::sort(rowsToDelete.begin(), rowsToDelete.end(), std::greater<int>());
    }
    tree_.rebuildRows();
    if (reloading_) {
        return;
    }
    std::vector<int> rowsToInsert;
    for (const ui::TreeNode* node : nodesToShow) {
        const int row = tree_.getRowIndex(node);
        if (row != -1) {
            rowsToInsert.push_back(row);
        }
    }
    std::sort(rowsToInsert.begin(), rowsToInsert.end());
    if (rowsToDelete.empty() && rowsToInsert.empty()) {
        return;
    }
    table_->beginUpdates();
    for (const int row : rowsToDelete) {
        table_->deleteRow(row, 3);
    }
    for (const int row : rowsToInsert) {
        table_->insertRow(row, 4);
    }
    table_->scrollToRow(0, true, ui::UITableView::kScrollPositionTop);
    table_->endUpdates();
}

// ---- model notifications

void DeviceListController::devicesDidReload() {
    reloading_ = true;
    rebuildTree();
    if (searchBar_) {
        searchBar_->notifyDelegate();
    }
    table_->reloadData();
    reloading_ = false;
}

void DeviceListController::selectionDidClear() {
    table_->deselectRow(ui::kInvalidTableIndex, true, false);
}

void DeviceListController::selectRow(model::IndexPath path) {
    const int row = rowOfPath(path);
    if (row >= 0) {
        table_->selectRow(row, true, true);
    }
}

void DeviceListController::rowInserted(model::IndexPath path, bool select) {
    ui::TreeNode* header = headerOf(path.section);
    if (header == nullptr || path.row < 0) {
        return;
    }
    for (std::size_t i = 0; i < header->getChildCount(); ++i) {
        ui::TreeNode* child = header->getChild(i);
        const model::IndexPath existing = listPath(*child);
        if (existing.row >= path.row) {
            child->setKey(listKey(existing.section, existing.row + 1));
        }
    }
    if (header->isExcluded()) {
        header->setExcluded(false);
        tree_.invalidateRows(false);
        tree_.rebuildRows();
        table_->insertRow(tree_.getRowIndex(header), 0);
    }
    const ui::TreeNode* inserted =
        header->insertChild(ui::TreeNode(path.packed()), static_cast<std::size_t>(path.row));
    tree_.invalidateRows(false);
    tree_.rebuildRows();
    const int row = tree_.getRowIndex(inserted);
    if (row < 0) {
        return;
    }
    table_->insertRow(row, 0);
    if (select) {
        table_->selectRow(row, true, true);
    }
}

void DeviceListController::rowDidUpdate(model::IndexPath path) {
    const int row = rowOfPath(path);
    if (row >= 0) {
        table_->reloadRow(row, true);
    }
}

void DeviceListController::rowRemoved(model::IndexPath path) {
    ui::TreeNode* header = headerOf(path.section);
    const ui::TreeNode* node = header != nullptr ? header->find(path.packed()) : nullptr;
    if (node == nullptr || node == header) {
        return;
    }
    const int row = tree_.getRowIndex(node);
    header->removeChild(path.packed());
    for (std::size_t i = 0; i < header->getChildCount(); ++i) {
        ui::TreeNode* child = header->getChild(i);
        const model::IndexPath existing = listPath(*child);
        if (existing.row > path.row) {
            child->setKey(listKey(existing.section, existing.row - 1));
        }
    }
    tree_.invalidateRows(false);
    tree_.rebuildRows();
    if (row >= 0) {
        table_->deleteRow(row, 0);
    }
    if (header->getChildCount() == 0) {
        const int headerRow = tree_.getRowIndex(header);
        header->setExcluded(true);
        if (headerRow >= 0) {
            table_->deleteRow(headerRow, 0);
        }
    }
    tree_.invalidateRows(false);
    tree_.rebuildRows();
}

// ---- removing a camera

void DeviceListController::commitEditingStyle(int, int row) {
    const model::IndexPath path = pathOfRow(row);
    if (path.section == 0 || model_.deviceAtIndexPath(path) == nullptr) {
        return;
    }
    if (settings_ != nullptr && settings_->hasKey(listRemoveKey())) {
        removeCamera(path);
        return;
    }
    model::DeviceData* device = model_.deviceAtIndexPath(path);
    const sys::uuid_t id = device->id();
    auto alert = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::Attention), ui::localized(ui::TextId::DoReallyWantRemoveCameraProject),
        ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel, ui::UIAlertDialog::kWarning,
        ui::UIDialog::kCheckboxDoNotShowAgain);
    alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::Remove));
    alert->setButtonTitle(ui::UIDialog::DDB_Cancel, ui::localized(ui::TextId::Cancel));
    const utils::AliveFlag::Watch alive = alive_.watch();
    alert->okHandler = [this, alive, id](ui::UIDialog* dialog, const ui::UIEvent&) {
        const bool checked = dialog->getCheckbox() && dialog->getCheckbox()->isChecked();
        dialog->dismiss();
        if (!alive.alive()) {
            return;
        }
        if (checked && settings_ != nullptr) {
            settings_->storeKey(listRemoveKey());
        }
        // The question names the camera it was asked about, wherever the list has moved it since.
        if (model::DeviceData* asked = model_.findDeviceById(id)) {
            removeCamera(model_.indexPathOfDevice(asked));
        }
    };
    alert->show(false);
}

void DeviceListController::removeCamera(model::IndexPath path) {
    model::DeviceData* device = model_.deviceAtIndexPath(path);
    if (device == nullptr) {
        return;
    }
    if (model_.hasPendingRemoteDeletion(device) && device == model_.getSelectedDevice()) {
        model_.closeSelectedDevice(true);
        return;
    }
    model_.removeDevice(device);
}

void DeviceListController::onSyncIndicatorTapped(int row) {
    const model::IndexPath path = pathOfRow(row);
    if (path.section != 0 && model_.deviceAtIndexPath(path) != nullptr) {
        model_.onCloudIndicator(path);
    }
}
