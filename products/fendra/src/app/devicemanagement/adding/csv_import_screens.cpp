#include "devicemanagement/adding/csv_import_screens.h"

#include "common/destination_picker_view.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/localized_format.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

#include <algorithm>
#include <string>

namespace devicemanagement {

namespace {

constexpr int kCsvImportTitle = 963;
constexpr int kCsvImportLocation = 946;
constexpr int kCsvImportBarTitle = 964;
constexpr int kCsvImportBarText = 965;
constexpr int kCsvImportImport = 955;
constexpr int kCsvImportShowErrors = 830;
constexpr int kCsvImportNext = 816;
constexpr int kCsvImportVerify = 997;
constexpr int kCsvImportWarnings = 999;
constexpr int kCsvImportInvalidFile = 958;
constexpr int kCsvImportInvalidFileText = 960;
constexpr int kCsvImportUnsupported = 967;
constexpr int kCsvImportUnsupportedText = 959;
constexpr int kCsvImportNoTitle = 956;
constexpr int kCsvImportNoTitleText = 957;
constexpr int kCsvImportShowColumns = 996;
constexpr int kCsvImportMissingColumns = 972;
constexpr int kCsvImportShowInvalid = 991;
constexpr int kCsvImportShowIgnored = 992;
// The warning glyph of the icon font, after a blank.
constexpr const char16_t* kCsvImportWarningGlyph = u" \uEB0C";

UIColor csvImportNotificationColor(int kind) {
    UIColor color{0, 0, 0, 1};
    ui::UIStyle::getNotificationColor(&color, kind);
    return color;
}

const char16_t* csvImportText(int id) {
    return ui::getLocalizedString(ui::getCurrentLanguage(), id);
}

// The text with each "%d" or "%s" replaced in turn by the next value, inserted as text.
std::u16string csvImportFormat(int id, const std::vector<std::u16string>& values) {
    std::u16string text = csvImportText(id);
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

std::shared_ptr<ui::UILabel> csvImportLabel(const char* id, math::vec2 position, float width,
                                            const char16_t* text) {
    auto label = ui::makeSharedView<ui::UILabel>(id, position, UISize{width, 30}, text);
    label->setFont(8, 0);
    label->setVerticalAlignment(1);
    return label;
}

} // namespace

// ---- validation step

CsvFileValidationController::CsvFileValidationController(std::shared_ptr<const ICsvImportTarget> target,
                                                         io::CsvLimits limits)
    : target_(std::move(target)), reader_(*target_, limits) {
    setTitle(csvImportText(kCsvImportTitle));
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
    const auto header = [&](const char* id, int text) {
        auto label = csvImportLabel(id, {left, y}, 460, csvImportText(text));
        label->setFont(7, 0);
        root->addChild(label);
        y += 36;
    };
    const auto title = [&](const char* id, int text) {
        root->addChild(csvImportLabel(id, {left, y}, titleWidth, csvImportText(text)));
    };
    const auto button = [&](const char* id, int text, float x) {
        auto made = ui::makeSharedView<ui::UIButton>(id, math::vec2{x, y}, UISize{buttonWidth, 30},
                                                     csvImportText(text));
        root->addChild(made);
        return made;
    };

    header("csvfil1-1#UILabel", 974);
    title("csvfil1-2#UILabel", 976);
    encoding_ = csvImportLabel("csvfil1-B#UILabel", {valueX, y}, 200, u"");
    root->addChild(encoding_);
    defaultColor_ = encoding_->getTextColor();
    y += 30;
    encodingInfo_ = csvImportLabel("csvfil1-3#UILabel", {valueX, y}, formWidth - titleWidth, u"");
    encodingInfo_->setFont(9, 0);
    encodingInfo_->setMultiline(true);
    root->addChild(encodingInfo_);
    y += 30;
    title("csvfil1-4#UILabel", 998);
    columns_ = csvImportLabel("csvfil1-C#UILabel", {valueX, y}, 60, u"0");
    root->addChild(columns_);
    columnsButton_ = button("csvfil1-D#UIButton", kCsvImportShowColumns, valueX + 70);
    columnsButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (onShowFileColumns) {
            onShowFileColumns(reader_.result().columnInfo);
        }
    };
    y += 46;
    header("csvfil2-1#UILabel", 995);
    title("csvfil2-2#UILabel", 989);
    cameras_ = csvImportLabel("csvfil2-6#UILabel", {valueX, y}, 60, u"0");
    root->addChild(cameras_);
    y += 40;
    title("csvfil2-3#UILabel", 993);
    invalid_ = csvImportLabel("csvfil2-8#UILabel", {valueX, y}, 60, u"0");
    root->addChild(invalid_);
    invalidButton_ = button("csvfil2-9#UIButton", kCsvImportShowInvalid, valueX + 70);
    invalidButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (onShowInvalidValues) {
            onShowInvalidValues(reader_.result().rowErrors);
        }
    };
    y += 40;
    title("csvfil2-4#UILabel", 987);
    ignored_ = csvImportLabel("csvfil2-A#UILabel", {valueX, y}, 60, u"0");
    root->addChild(ignored_);
    ignoredButton_ = button("csvfil1-E#UIButton", kCsvImportShowIgnored, valueX + 70);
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
        encoding_->setText((std::u16string(csvImportText(977)) + glyph).c_str());
        encoding_->setTextColor(warning);
        encodingInfo_->setText(csvImportText(978));
        break;
    case CsvEncoding::Unsupported:
        encoding_->setText(csvImportText(979));
        encoding_->setTextColor(csvImportNotificationColor(5));
        encodingInfo_->setText(u"");
        break;
    case CsvEncoding::Utf8:
    case CsvEncoding::Utf16LE:
        encoding_->setText(csvImportText(result.encoding == CsvEncoding::Utf8 ? 981 : 980));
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

// ---- source step

ImportCsvFileController::ImportCsvFileController(std::shared_ptr<const ICsvImportTarget> target,
                                                 LocalFileChooser chooseLocalFile)
    : chooseLocalFile_(std::move(chooseLocalFile)),
      validation_(std::make_shared<CsvFileValidationController>(std::move(target), kCsvImportLimits)) {
    setTitle(csvImportText(kCsvImportTitle));
    validation_->onValidationResult = [this](CsvValidationStatus status) { onValidationResult(status); };
}

ImportCsvFileController::~ImportCsvFileController() {
    *alive_ = false;
    validation_->onValidationResult = nullptr;
}

ModalWorkflowBaseDialog* ImportCsvFileController::dialog() const {
    return baseDialog_;
}

std::shared_ptr<ui::UIView> ImportCsvFileController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    picker_ =
        ui::makeSharedView<DestinationPickerView>("import0-1#DestinationPickerView", root->getSize(), true);
    picker_->setAutoresizingMask(15);
    picker_->setTitle(csvImportText(kCsvImportLocation));
    picker_->onSelectionChanged = [this](std::int32_t selection) {
        source_ = selection;
        // Files come from this computer only: the Dropbox source cannot be chosen here yet.
        setPrimaryAction(2, source_ == 1);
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
    setPrimaryAction(2, source_ == 1);
    showMessage(csvImportText(kCsvImportBarTitle), csvImportText(kCsvImportBarText), 1);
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
        static constexpr int kTexts[] = {kCsvImportImport, kCsvImportShowErrors, kCsvImportNext};
        button->setText(csvImportText(kTexts[kind]));
        button->onClicked = [this, kind](ui::UIButton*, const ui::UIEvent&) {
            if (kind == 0) {
                onImport();
            } else if (kind == 2) {
                onNext();
            }
        };
    }
    frame->layoutBarButtons();
    button->setEnabled(enabled);
    button->setAlpha(enabled ? 1.0f : 0.4f);
}

void ImportCsvFileController::onNext() {
    if (source_ != 1 || !chooseLocalFile_) {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    chooseLocalFile_([this, alive](const std::string& path) {
        if (!alive.expired() && *alive.lock() && !path.empty()) {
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
        showMessage(csvImportText(kCsvImportVerify), u"", 1);
        break;
    case CsvValidationStatus::InvalidFile:
        setPrimaryAction(2, false);
        showMessage(csvImportText(kCsvImportInvalidFile),
                    csvImportFormat(kCsvImportInvalidFileText, {u"2", u"600", u"64"}), 5);
        break;
    case CsvValidationStatus::UnsupportedEncoding:
        setPrimaryAction(2, false);
        showMessage(csvImportText(kCsvImportUnsupported), csvImportText(kCsvImportUnsupportedText), 5);
        break;
    case CsvValidationStatus::ValidWithWarnings:
        setPrimaryAction(0, true);
        showMessage(csvImportText(kCsvImportVerify), csvImportText(kCsvImportWarnings), 4);
        break;
    case CsvValidationStatus::NoTitleRow:
        setPrimaryAction(2, false);
        showMessage(csvImportText(kCsvImportNoTitle),
                    csvImportFormat(kCsvImportNoTitleText, {csvImportText(kCsvImportShowColumns),
                                                            csvImportText(kCsvImportMissingColumns)}),
                    5);
        break;
    case CsvValidationStatus::None:
        break;
    }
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
