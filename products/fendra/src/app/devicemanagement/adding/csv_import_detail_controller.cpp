#include "devicemanagement/adding/csv_import_detail_controller.h"

#include "devicemanagement/adding/csv_import_text.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/password_policy.h"
#include "ui/style.h"
#include "ui/table_view.h"
#include "ui/table_view_cell.h"

#include <string>

namespace devicemanagement {

namespace {

constexpr int kCsvDetailGroupReuse = 0;
constexpr int kCsvDetailItemReuse = 1;

// A row of the detail screens: a group (title, subtitle and the open or closed glyph) or an item (up to
// three lines).
class CsvImportDetailCell final : public ui::UITableViewCell {
public:
    explicit CsvImportDetailCell(bool group)
        : ui::UITableViewCell({0, 0}, {600, group ? 75.0f : 92.0f}, UIRect{0, 0, 0, 0}) {
        const float width = 600;
        for (int i = 0; i < 3; ++i) {
            auto label = ui::makeSharedView<ui::UILabel>(group ? "csvfil3-B#UILabel" : "csvfil3-C#UILabel",
                                                         math::vec2{group ? 50.0f : 60.0f, 5.0f + 28.0f * i},
                                                         UISize{width - 90, 26}, u"");
            label->setFont(i == 0 ? ui::kFontHeading : ui::kFontRegularSmall, 0);
            label->setVerticalAlignment(1);
            label->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
            addChild(label);
            lines[i] = label;
        }
        if (group) {
            indicator =
                ui::makeSharedView<ui::UILabel>("csvfil3-D#UILabel", math::vec2{10, 10}, UISize{30, 30}, u"");
            indicator->setFont(ui::kFontSymbol20, 0);
            indicator->setTextAlignment(1);
            indicator->setVerticalAlignment(1);
            addChild(indicator);
        }
    }
    std::shared_ptr<ui::UILabel> lines[3];
    std::shared_ptr<ui::UILabel> indicator;
};

std::u16string csvDetailReason(const CsvValueError& error) {
    switch (error.key) {
    case CK_Name:
        return csvImportFormat(ui::TextId::TooManyCharactersMaximum, {u"31"});
    case CK_Info:
        return csvImportFormat(ui::TextId::TooManyCharactersMaximum, {u"255"});
    case CK_PasswordService:
    case CK_PasswordUser:
    case CK_PasswordLive: {
        const char16_t* message = ui::getPasswordPolicyMessage(error.violations);
        return message != nullptr ? message : u"";
    }
    case CK_Dhcp:
        return ui::localized(ui::TextId::OnlyValueTrueFalseOffAllowedDhcp);
    case CK_ProductName:
    case CK_Ctn:
    case CK_SerialNumber:
    case CK_TimeServer:
        return u"";
    default:
        return ui::localized(ui::TextId::InvalidFormat);
    }
}

std::u16string csvDetailKey(int key) {
    const char* text = csvKeyText(key);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::u16string csvDetailLine(std::uint64_t line) {
    return csvImportFormat(ui::TextId::LineNumber, {csvImportNumber(static_cast<std::size_t>(line))});
}

} // namespace

CsvImportDetailController::CsvImportDetailController(Kind kind) : kind_(kind) {
    setTitle(ui::localized(ui::TextId::ImportFromFile));
}

void CsvImportDetailController::showColumns(const CsvColumnInfo& columns) {
    groups_.clear();
    const auto add = [&](ui::TextId title, ui::TextId subtitle, int colourKind, std::vector<Item> items) {
        if (items.empty()) {
            return;
        }
        Group group{ui::localized(title), ui::localized(subtitle), csvImportNotificationColor(colourKind),
                    false, std::move(items)};
        groups_.push_back(std::move(group));
    };
    std::vector<Item> found;
    for (int key : columns.foundKeys) {
        found.push_back({{csvDetailKey(key)}});
    }
    std::vector<Item> missing;
    for (const std::string& key : columns.missingKeys) {
        missing.push_back({{std::u16string(key.begin(), key.end())}});
    }
    std::vector<Item> ignored;
    for (const std::u16string& title : columns.ignoredTitles) {
        ignored.push_back({{title}});
    }
    add(ui::TextId::FoundColumns, ui::TextId::TheseColumnsUsedImport, 7, std::move(found));
    add(ui::TextId::MissingColumns, ui::TextId::TheseColumnsWereNotFoundTextFile, 4, std::move(missing));
    add(ui::TextId::IgnoredColumns, ui::TextId::TheseColumnsNotIntended, 5, std::move(ignored));
    rebuildRows();
}

void CsvImportDetailController::showInvalidValues(const std::vector<CsvRowError>& rows) {
    groups_.clear();
    for (const CsvRowError& row : rows) {
        Group group;
        group.title = csvDetailLine(row.lineNumber);
        for (const CsvValueError& error : row.values) {
            group.items.push_back({{csvDetailKey(error.key), error.text, csvDetailReason(error)}});
        }
        groups_.push_back(std::move(group));
    }
    rebuildRows();
}

void CsvImportDetailController::showIgnoredRows(const CsvIgnoredRows& rows) {
    groups_.clear();
    if (!rows.duplicates.empty()) {
        Group duplicates{ui::localized(ui::TextId::MacAddressDuplicate),
                         ui::localized(ui::TextId::TheseMacAddressesUseProjectWere),
                         {0.478f, 0.498f, 0.533f, 1},
                         false,
                         {}};
        for (const CsvDuplicateRow& row : rows.duplicates) {
            duplicates.items.push_back({{csvDetailLine(row.lineNumber), row.macText}});
        }
        groups_.push_back(std::move(duplicates));
    }
    if (rows.firstLimitLine != kCsvNoLine && rows.lastLimitLine != kCsvNoLine) {
        Group limit{ui::localized(ui::TextId::CameraLimitReached),
                    ui::localized(ui::TextId::FollowingRowsNotImportedProjects),
                    {0.478f, 0.498f, 0.533f, 1},
                    true,
                    {}};
        limit.items.push_back(
            {{rows.firstLimitLine == rows.lastLimitLine
                  ? csvDetailLine(rows.firstLimitLine)
                  : csvImportFormat(ui::TextId::LineNumbers, {csvImportNumber(rows.firstLimitLine),
                                                              csvImportNumber(rows.lastLimitLine)})}});
        groups_.push_back(std::move(limit));
    }
    rebuildRows();
}

void CsvImportDetailController::rebuildRows() {
    rows_.clear();
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        rows_.emplace_back(static_cast<int>(g), -1);
        if (groups_[g].expanded) {
            for (std::size_t i = 0; i < groups_[g].items.size(); ++i) {
                rows_.emplace_back(static_cast<int>(g), static_cast<int>(i));
            }
        }
    }
    if (table_) {
        table_->reloadData();
    }
}

std::shared_ptr<ui::UIView> CsvImportDetailController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    const char* id = kind_ == Kind::Columns         ? "csvfil3-6#UITableView"
                     : kind_ == Kind::InvalidValues ? "csvfil3-8#UITableView"
                                                    : "csvfil4-8#UITableView";
    table_ = ui::makeSharedView<ui::UITableView>(id, math::vec2{0, 0}, root->getSize());
    table_->setAutoresizingMask(ui::kResizeStretch);
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setAllowsMultipleSelection(false);
    root->addChild(table_);
    table_->reloadData();
    return root;
}

void CsvImportDetailController::viewDidDisappear() {
    ModalWorkflowController::viewDidDisappear();
    groups_.clear();
    rows_.clear();
}

std::shared_ptr<ui::UITableViewCell> CsvImportDetailController::createCell(int reuseType) {
    return ui::makeSharedView<CsvImportDetailCell>(
        reuseType == kCsvDetailGroupReuse ? "csvfil3-8#CategoryCell" : "csvfil3-9#DeviceParamCell",
        reuseType == kCsvDetailGroupReuse);
}

std::shared_ptr<ui::UITableViewCell> CsvImportDetailController::cellForRow(ui::UITableView& table, int row,
                                                                           bool) {
    const auto [groupIndex, itemIndex] = rows_[static_cast<std::size_t>(row)];
    std::shared_ptr<ui::UITableViewCell> cell =
        table.dequeueReusableCell(itemIndex < 0 ? kCsvDetailGroupReuse : kCsvDetailItemReuse);
    auto* detail = dynamic_cast<CsvImportDetailCell*>(cell.get());
    if (detail == nullptr) {
        return cell;
    }
    const Group& group = groups_[static_cast<std::size_t>(groupIndex)];
    // A recycled cell keeps nothing of the row it showed before.
    for (const auto& line : detail->lines) {
        line->setText(u"");
        line->setTextColor({0, 0, 0, 1});
    }
    if (itemIndex < 0) {
        detail->lines[0]->setText(group.title.c_str());
        detail->lines[0]->setTextColor(group.titleColor);
        detail->lines[1]->setText(group.subtitle.c_str());
        const bool columns = kind_ == Kind::Columns;
        detail->indicator->setText(group.expanded ? u"\uE147" : (columns ? u"\uE181" : u"\uE0A0"));
        detail->indicator->setTextColor(group.expanded ? UIColor{0.349f, 0.361f, 0.380f, 1}
                                                       : UIColor{0.478f, 0.498f, 0.533f, 1});
        return cell;
    }
    const Item& item = group.items[static_cast<std::size_t>(itemIndex)];
    for (std::size_t i = 0; i < item.lines.size() && i < 3; ++i) {
        detail->lines[i]->setText(item.lines[i].c_str());
    }
    if (kind_ == Kind::InvalidValues) {
        detail->lines[0]->setTextColor({0.478f, 0.498f, 0.533f, 1});
        detail->lines[2]->setTextColor(csvImportNotificationColor(5));
    }
    return cell;
}

float CsvImportDetailController::heightForRow(int row) {
    const bool group = rows_[static_cast<std::size_t>(row)].second < 0;
    switch (kind_) {
    case Kind::Columns:
        return group ? 75.0f : 35.0f;
    case Kind::InvalidValues:
        return group ? 40.0f : 92.0f;
    case Kind::IgnoredRows:
        return group ? 75.0f : 50.0f;
    }
    return 40.0f;
}

void CsvImportDetailController::didSelectRow(int row) {
    const auto [groupIndex, itemIndex] = rows_[static_cast<std::size_t>(row)];
    if (itemIndex < 0) {
        Group& group = groups_[static_cast<std::size_t>(groupIndex)];
        const int count = static_cast<int>(group.items.size());
        group.expanded = !group.expanded;
        rows_.clear();
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            rows_.emplace_back(static_cast<int>(g), -1);
            for (std::size_t i = 0; groups_[g].expanded && i < groups_[g].items.size(); ++i) {
                rows_.emplace_back(static_cast<int>(g), static_cast<int>(i));
            }
        }
        if (table_) {
            table_->beginUpdates();
            for (int i = 0; i < count; ++i) {
                if (group.expanded) {
                    table_->insertRow(row + 1 + i, 4);
                } else {
                    table_->deleteRow(row + count - i, 3);
                }
            }
            table_->endUpdates();
            table_->reloadRow(row, true);
        }
    }
    if (table_) {
        table_->deselectRow(row, true, false);
    }
}

} // namespace devicemanagement
