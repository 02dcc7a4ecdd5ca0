#include "devicemanagement/adding/csv_import_screens.h"

#include "common/destination_picker_view.h"
#include "common/modal_workflow_layout.h"
#include "devicemanagement/adding/csv_file_source_dropbox.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/localized_format.h"
#include "ui/localized_strings.h"
#include "ui/password_policy.h"
#include "ui/style.h"
#include "ui/table_view.h"
#include "ui/table_view_cell.h"

#include <algorithm>
#include <string>

namespace devicemanagement {

namespace {

// The warning glyph of the icon font, after a blank.
constexpr const char16_t* kCsvImportWarningGlyph = u" \uEB0C";

// The accent colour of a message kind of the workflow frame: 4 warning, 5 error, 7 success.
UIColor csvImportNotificationColor(int kind) {
    return getModalWorkflowMessageKind(kind).color;
}

// The text with each "%d" or "%s" replaced in turn by the next value, inserted as text.
std::u16string csvImportFormat(ui::TextId id, const std::vector<std::u16string>& values) {
    std::u16string text = ui::localized(id);
    std::size_t from = 0;
    for (const std::u16string& value : values) {
        std::size_t at = from;
        while (at + 1 < text.size() &&
               !(text[at] == u'%' && (text[at + 1] == u'd' || text[at + 1] == u's'))) {
            ++at;
        }
        if (at + 1 >= text.size()) {
            break;
        }
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

std::u16string csvImportNumber(std::size_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// Why the file is not a table: the line and its fault where the reader found one, else the file's limits.
std::u16string csvImportInvalidFileText(const CsvValidationResult& result) {
    const std::u16string line = csvImportNumber(static_cast<std::size_t>(result.faultLine));
    switch (result.fault) {
    case io::CsvFault::LineBreakInQuotes:
        return csvImportFormat(ui::TextId::LineTextQuotesRunsPastEndLine, {line});
    case io::CsvFault::EndInQuotes:
        return csvImportFormat(ui::TextId::LineTextQuotesNotClosedBeforeEnd, {line});
    case io::CsvFault::TextAfterQuotes:
        return csvImportFormat(ui::TextId::LineTextQuotesFollowedMoreText, {line});
    case io::CsvFault::FieldCountDiffers:
        return csvImportFormat(ui::TextId::LineDoesNotHaveAsManyCells, {line});
    case io::CsvFault::None:
        break;
    }
    return csvImportFormat(ui::TextId::FileMustValidTabSeparatedFile, {u"2", u"600", u"64"});
}

std::shared_ptr<ui::UILabel> csvImportLabel(const char* id, math::vec2 position, float width,
                                            const char16_t* text) {
    auto label = ui::makeSharedView<ui::UILabel>(id, position, UISize{width, 30}, text);
    label->setFont(ui::kFontHeading, 0);
    label->setVerticalAlignment(1);
    return label;
}

} // namespace

// ---- validation step

CsvFileValidationController::CsvFileValidationController(std::shared_ptr<const ICsvImportTarget> target,
                                                         io::CsvLimits limits)
    : target_(std::move(target)), reader_(*target_, limits) {
    setTitle(ui::localized(ui::TextId::ImportFromFile));
}

std::shared_ptr<ui::UIView> CsvFileValidationController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    const float left = 20;
    // The title column takes 0.381 of the form, which is at least 500 wide.
    const float formWidth = std::max(500.0f, root->getSize().width - 2 * left);
    const float titleWidth = formWidth * 0.381f;
    const float buttonWidth = std::max(200.0f, formWidth - titleWidth - 90);
    const float valueX = left + titleWidth;
    float y = 10;
    const auto header = [&](const char* id, ui::TextId text) {
        auto label = csvImportLabel(id, {left, y}, 460, ui::localized(text));
        label->setFont(ui::kFontBody, 0);
        root->addChild(label);
        y += 36;
    };
    const auto title = [&](const char* id, ui::TextId text) {
        root->addChild(csvImportLabel(id, {left, y}, titleWidth, ui::localized(text)));
    };
    const auto button = [&](const char* id, ui::TextId text, float x) {
        auto made = ui::makeSharedView<ui::UIButton>(id, math::vec2{x, y}, UISize{buttonWidth, 30},
                                                     ui::localized(text));
        root->addChild(made);
        return made;
    };

    header("csvfil1-1#UILabel", ui::TextId::FileInformation);
    title("csvfil1-2#UILabel", ui::TextId::FileEncoding);
    encoding_ = csvImportLabel("csvfil1-B#UILabel", {valueX, y}, 200, u"");
    root->addChild(encoding_);
    defaultColor_ = encoding_->getTextColor();
    y += 30;
    encodingInfo_ = csvImportLabel("csvfil1-3#UILabel", {valueX, y}, formWidth - titleWidth, u"");
    encodingInfo_->setFont(ui::kFontRegularSmall, 0);
    encodingInfo_->setMultiline(true);
    root->addChild(encodingInfo_);
    y += 30;
    title("csvfil1-4#UILabel", ui::TextId::ValidColumns);
    columns_ = csvImportLabel("csvfil1-C#UILabel", {valueX, y}, 60, u"0");
    root->addChild(columns_);
    columnsButton_ = button("csvfil1-D#UIButton", ui::TextId::ShowFileColumns, valueX + 70);
    columnsButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (onShowFileColumns) {
            onShowFileColumns(reader_.result().columnInfo);
        }
    };
    y += 46;
    header("csvfil2-1#UILabel", ui::TextId::ImportPreview);
    title("csvfil2-2#UILabel", ui::TextId::TotalCameraCount);
    cameras_ = csvImportLabel("csvfil2-6#UILabel", {valueX, y}, 60, u"0");
    root->addChild(cameras_);
    y += 40;
    title("csvfil2-3#UILabel", ui::TextId::CamerasWithInvalidValues);
    invalid_ = csvImportLabel("csvfil2-8#UILabel", {valueX, y}, 60, u"0");
    root->addChild(invalid_);
    invalidButton_ = button("csvfil2-9#UIButton", ui::TextId::ShowInvalidValues, valueX + 70);
    invalidButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (onShowInvalidValues) {
            onShowInvalidValues(reader_.result().rowErrors);
        }
    };
    y += 40;
    title("csvfil2-4#UILabel", ui::TextId::IgnoredCameras);
    ignored_ = csvImportLabel("csvfil2-A#UILabel", {valueX, y}, 60, u"0");
    root->addChild(ignored_);
    ignoredButton_ = button("csvfil1-E#UIButton", ui::TextId::ShowIgnoredRows, valueX + 70);
    ignoredButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (onShowIgnoredRows) {
            onShowIgnoredRows(reader_.result().ignored);
        }
    };
    invalidButton_->setEnabled(false);
    ignoredButton_->setEnabled(false);
    return root;
}

void CsvFileValidationController::viewWillAppear(ui::UIViewController* replaced,
                                                 ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    if (auto* file = dynamic_cast<CsvTransitionData*>(transitionData)) {
        if (invalidButton_) {
            invalidButton_->setEnabled(false);
            ignoredButton_->setEnabled(false);
        }
        reader_.readFile(file->path);
        updateSummary();
    }
    if (onValidationResult) {
        onValidationResult(reader_.result().status);
    }
}

void CsvFileValidationController::updateSummary() {
    if (!encoding_) {
        return;
    }
    const CsvValidationResult& result = reader_.result();
    const UIColor warning = csvImportNotificationColor(4);
    const std::u16string glyph = kCsvImportWarningGlyph;
    switch (result.encoding) {
    case CsvEncoding::Unknown:
        encoding_->setText((std::u16string(ui::localized(ui::TextId::UnknownCsvImport)) + glyph).c_str());
        encoding_->setTextColor(warning);
        encodingInfo_->setText(ui::localized(ui::TextId::NonAsciiCharactersMayImported));
        break;
    case CsvEncoding::Unsupported:
        encoding_->setText(ui::localized(ui::TextId::Unsupported));
        encoding_->setTextColor(csvImportNotificationColor(5));
        encodingInfo_->setText(u"");
        break;
    case CsvEncoding::Utf8:
    case CsvEncoding::Utf16LE:
        encoding_->setText(ui::localized(
            result.encoding == CsvEncoding::Utf8 ? ui::TextId::Utf8 : ui::TextId::Utf16LittleEndian));
        encoding_->setTextColor(defaultColor_);
        encodingInfo_->setText(u"");
        break;
    }
    columnsButton_->setEnabled(result.status != CsvValidationStatus::InvalidFile &&
                               result.encoding != CsvEncoding::Unsupported);
    columns_->setText(csvImportNumber(result.columnInfo.foundKeys.size()).c_str());
    cameras_->setText(csvImportNumber(result.entries.size()).c_str());
    const auto count = [&](ui::UILabel& label, ui::UIButton& button, std::size_t value) {
        const std::u16string number = csvImportNumber(value);
        label.setText(value == 0 ? number.c_str() : (number + glyph).c_str());
        label.setTextColor(value == 0 ? defaultColor_ : warning);
        button.setEnabled(value != 0);
    };
    count(*invalid_, *invalidButton_, result.rowErrors.size());
    count(*ignored_, *ignoredButton_, result.ignored.ignoredCount);
}

// ---- detail screens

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

// ---- source step

ImportCsvFileController::ImportCsvFileController(std::shared_ptr<const ICsvImportTarget> target,
                                                 LocalFileChooser chooseLocalFile)
    : chooseLocalFile_(std::move(chooseLocalFile)),
      validation_(std::make_shared<CsvFileValidationController>(std::move(target), kCsvImportLimits)) {
    setTitle(ui::localized(ui::TextId::ImportFromFile));
    validation_->onValidationResult = [this](CsvValidationStatus status) { onValidationResult(status); };
    validation_->onShowFileColumns = [this](const CsvColumnInfo& columns) {
        pushDetail(
            CsvImportDetailController::Kind::Columns,
            [&columns](CsvImportDetailController& screen) { screen.showColumns(columns); },
            ui::TextId::TheseColumnsWereFoundTextFile, 1);
    };
    validation_->onShowInvalidValues = [this](const std::vector<CsvRowError>& rows) {
        pushDetail(
            CsvImportDetailController::Kind::InvalidValues,
            [&rows](CsvImportDetailController& screen) { screen.showInvalidValues(rows); },
            ui::TextId::TheseLinesHaveInvalidValues, 4);
    };
    validation_->onShowIgnoredRows = [this](const CsvIgnoredRows& rows) {
        pushDetail(
            CsvImportDetailController::Kind::IgnoredRows,
            [&rows](CsvImportDetailController& screen) { screen.showIgnoredRows(rows); },
            ui::TextId::TheseRowsWillNotBeImported, 4);
    };
}

ImportCsvFileController::~ImportCsvFileController() {
    alive_.end();
    setDropboxSource(nullptr);
    validation_->onValidationResult = nullptr;
    validation_->onShowFileColumns = nullptr;
    validation_->onShowInvalidValues = nullptr;
    validation_->onShowIgnoredRows = nullptr;
}

ModalWorkflowBaseDialog* ImportCsvFileController::dialog() const {
    return baseDialog_;
}

std::shared_ptr<ui::UIView> ImportCsvFileController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    picker_ =
        ui::makeSharedView<DestinationPickerView>("import0-1#DestinationPickerView", root->getSize(), true);
    picker_->setAutoresizingMask(ui::kResizeStretch);
    picker_->setTitle(ui::localized(ui::TextId::SelectTheFileLocation));
    picker_->onSelectionChanged = [this](std::int32_t selection) {
        source_ = selection;
        setPrimaryAction(2, canGoOn());
    };
    source_ = picker_->getSelection();
    root->addChild(picker_);
    return root;
}

void ImportCsvFileController::onViewLayout(UISize size, UISize previousSize) {
    ModalWorkflowController::onViewLayout(size, previousSize);
    if (picker_) {
        picker_->layoutForWidth(size);
    }
}

void ImportCsvFileController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    setPrimaryAction(2, canGoOn());
    showMessage(ui::localized(ui::TextId::ImportTabDelimitedTextFileUtf16),
                ui::localized(ui::TextId::IfUsingExcelUseExportFileType), 1);
}

void ImportCsvFileController::showMessage(const std::u16string& title, const std::u16string& text, int kind) {
    messageTitle_ = title;
    messageText_ = text;
    messageKind_ = kind;
    if (ModalWorkflowBaseDialog* frame = dialog()) {
        frame->showMessage(messageTitle_.c_str(), messageText_.empty() ? nullptr : messageText_.c_str(), kind,
                           nullptr);
    }
}

void ImportCsvFileController::setPrimaryAction(int kind, bool enabled) {
    ModalWorkflowBaseDialog* frame = dialog();
    ui::UIButton* button = frame != nullptr ? frame->getBarButton(2) : nullptr;
    if (button == nullptr) {
        return;
    }
    if (kind >= 0 && kind <= 2) {
        actionKind_ = kind;
        static constexpr ui::TextId kTexts[] = {
            ui::TextId::ImportCsvImport, ui::TextId::ShowErrorsDropboxExport, ui::TextId::NextCsvImport};
        button->setText(ui::localized(kTexts[kind]));
        button->onClicked = [this, kind](ui::UIButton*, const ui::UIEvent&) {
            if (kind == 0) {
                onImport();
            } else if (kind == 1) {
                onShowErrors();
            } else if (kind == 2) {
                onNext();
            }
        };
    }
    frame->layoutBarButtons();
    button->setEnabled(enabled);
    button->setAlpha(enabled ? 1.0f : 0.4f);
}

bool ImportCsvFileController::canGoOn() const {
    return source_ == DestinationPickerView::kLocal ||
           (source_ == DestinationPickerView::kDropbox && dropbox_);
}

void ImportCsvFileController::setDropboxSource(std::shared_ptr<CsvFileSourceControllerDropbox> dropbox) {
    if (dropbox_) {
        dropbox_->onStatus = nullptr;
        dropbox_->onPrimaryAction = nullptr;
    }
    dropbox_ = std::move(dropbox);
    if (dropbox_) {
        dropbox_->onStatus = [this](const CsvSourceStatus& status) { showSourceStatus(status); };
        dropbox_->onPrimaryAction = [this](int kind, bool enabled) { setPrimaryAction(kind, enabled); };
    }
}

void ImportCsvFileController::showSourceStatus(const CsvSourceStatus& status) {
    using Source = CsvFileSourceControllerDropbox;
    if ((status.flags & Source::kDownloaded) != 0 && !status.text.empty()) {
        openFile(status.text);
    }
    if (status.flags == 0) {
        showMessage(ui::localized(ui::TextId::AuthorizeYourDropboxAccount), u"", 1);
    } else if ((status.flags & Source::kError) != 0) {
        showMessage(ui::localized(ui::TextId::DropboxError), u"", 5);
    } else if ((status.flags & Source::kSearching) != 0) {
        showMessage(ui::localized(ui::TextId::SearchingForTextFiles), u"", 6);
    } else if ((status.flags & Source::kFilesFound) != 0) {
        showMessage(ui::localized(ui::TextId::ChooseAFileToImport), u"", 3);
    } else if ((status.flags & Source::kNoFiles) != 0) {
        showMessage(ui::localized(ui::TextId::NoTextFilesFound), u"", 1);
    } else if ((status.flags & Source::kDownloading) != 0) {
        showMessage(csvImportFormat(ui::TextId::DownloadingCsvImport, {csvSourceText(status.text, 255)}), u"",
                    6);
    }
}

void ImportCsvFileController::onShowErrors() {
    ModalWorkflowBaseDialog* frame = dialog();
    if (frame != nullptr && dropbox_ && frame->getTopViewController() == dropbox_.get()) {
        dropbox_->showErrors();
    }
}

void ImportCsvFileController::onNext() {
    if (source_ == DestinationPickerView::kDropbox) {
        ModalWorkflowBaseDialog* frame = dialog();
        if (frame != nullptr && dropbox_ && frame->getTopViewController() == this) {
            dropbox_->baseDialog_ = frame;
            frame->pushViewController(dropbox_, 1);
        }
        return;
    }
    if (source_ != 1 || !chooseLocalFile_) {
        return;
    }
    const utils::AliveFlag::Watch alive = alive_.watch();
    chooseLocalFile_([this, alive](const std::string& path) {
        if (alive.alive() && !path.empty()) {
            openFile(path);
        }
    });
}

void ImportCsvFileController::openFile(const std::string& path) {
    ModalWorkflowBaseDialog* frame = dialog();
    if (path.empty() || frame == nullptr) {
        return;
    }
    auto data = std::make_shared<CsvTransitionData>();
    data->path = path;
    validation_->baseDialog_ = frame;
    frame->pushViewController(validation_, 1, data);
}

void ImportCsvFileController::onValidationResult(CsvValidationStatus status) {
    switch (status) {
    case CsvValidationStatus::Valid:
        setPrimaryAction(0, true);
        showMessage(ui::localized(ui::TextId::VerifyFileContentBeforeFinally), u"", 1);
        break;
    case CsvValidationStatus::InvalidFile:
        setPrimaryAction(2, false);
        showMessage(ui::localized(ui::TextId::InvalidFileFormat),
                    csvImportInvalidFileText(validation_->result()), 5);
        break;
    case CsvValidationStatus::UnsupportedEncoding:
        setPrimaryAction(2, false);
        showMessage(ui::localized(ui::TextId::UnsupportedFileEncoding),
                    ui::localized(ui::TextId::OnlyUtf8Utf16LittleEndian), 5);
        break;
    case CsvValidationStatus::ValidWithWarnings:
        setPrimaryAction(0, true);
        showMessage(ui::localized(ui::TextId::VerifyFileContentBeforeFinally),
                    ui::localized(ui::TextId::ThereAreWarnings), 4);
        break;
    case CsvValidationStatus::NoTitleRow:
        setPrimaryAction(2, false);
        showMessage(ui::localized(ui::TextId::NoValidColumnsFoundTitleRow),
                    csvImportFormat(ui::TextId::ClickButtonUseColumnTitles,
                                    {ui::localized(ui::TextId::ShowFileColumns),
                                     ui::localized(ui::TextId::MissingColumns)}),
                    5);
        break;
    case CsvValidationStatus::None:
        break;
    }
}

void ImportCsvFileController::pushDetail(CsvImportDetailController::Kind kind,
                                         const std::function<void(CsvImportDetailController&)>& fill,
                                         ui::TextId message, int messageKind) {
    ModalWorkflowBaseDialog* frame = dialog();
    if (frame == nullptr) {
        return;
    }
    // A screen is built afresh every time, so it always shows the last file read.
    detail_ = std::make_shared<CsvImportDetailController>(kind);
    detail_->baseDialog_ = frame;
    fill(*detail_);
    frame->pushViewController(detail_, 1);
    showMessage(ui::localized(message), u"", messageKind);
}

void ImportCsvFileController::onImport() {
    if (completion) {
        completion(validation_->result().entries);
    }
}

std::shared_ptr<ImportCsvFileController>
createImportCsvFileController(std::shared_ptr<const ICsvImportTarget> target,
                              ImportCsvFileController::LocalFileChooser chooser,
                              ImportCsvFileController::Completion completion) {
    auto controller = std::make_shared<ImportCsvFileController>(std::move(target), std::move(chooser));
    controller->completion = std::move(completion);
    return controller;
}

} // namespace devicemanagement
