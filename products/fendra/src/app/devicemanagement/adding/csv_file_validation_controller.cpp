#include "devicemanagement/adding/csv_file_validation_controller.h"

#include "devicemanagement/adding/csv_import_text.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

#include <algorithm>
#include <string>

namespace devicemanagement {

namespace {

// The warning glyph of the icon font, after a blank.
constexpr const char16_t* kCsvValidationWarningGlyph = u" \uEB0C";

std::shared_ptr<ui::UILabel> csvValidationLabel(const char* id, math::vec2 position, float width,
                                                const char16_t* text) {
    auto label = ui::makeSharedView<ui::UILabel>(id, position, UISize{width, 30}, text);
    label->setFont(ui::kFontHeading, 0);
    label->setVerticalAlignment(1);
    return label;
}

} // namespace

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
        auto label = csvValidationLabel(id, {left, y}, 460, ui::localized(text));
        label->setFont(ui::kFontBody, 0);
        root->addChild(label);
        y += 36;
    };
    const auto title = [&](const char* id, ui::TextId text) {
        root->addChild(csvValidationLabel(id, {left, y}, titleWidth, ui::localized(text)));
    };
    const auto button = [&](const char* id, ui::TextId text, float x) {
        auto made = ui::makeSharedView<ui::UIButton>(id, math::vec2{x, y}, UISize{buttonWidth, 30},
                                                     ui::localized(text));
        root->addChild(made);
        return made;
    };

    header("csvfil1-1#UILabel", ui::TextId::FileInformation);
    title("csvfil1-2#UILabel", ui::TextId::FileEncoding);
    encoding_ = csvValidationLabel("csvfil1-B#UILabel", {valueX, y}, 200, u"");
    root->addChild(encoding_);
    defaultColor_ = encoding_->getTextColor();
    y += 30;
    encodingInfo_ = csvValidationLabel("csvfil1-3#UILabel", {valueX, y}, formWidth - titleWidth, u"");
    encodingInfo_->setFont(ui::kFontRegularSmall, 0);
    encodingInfo_->setMultiline(true);
    root->addChild(encodingInfo_);
    y += 30;
    title("csvfil1-4#UILabel", ui::TextId::ValidColumns);
    columns_ = csvValidationLabel("csvfil1-C#UILabel", {valueX, y}, 60, u"0");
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
    cameras_ = csvValidationLabel("csvfil2-6#UILabel", {valueX, y}, 60, u"0");
    root->addChild(cameras_);
    y += 40;
    title("csvfil2-3#UILabel", ui::TextId::CamerasWithInvalidValues);
    invalid_ = csvValidationLabel("csvfil2-8#UILabel", {valueX, y}, 60, u"0");
    root->addChild(invalid_);
    invalidButton_ = button("csvfil2-9#UIButton", ui::TextId::ShowInvalidValues, valueX + 70);
    invalidButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (onShowInvalidValues) {
            onShowInvalidValues(reader_.result().rowErrors);
        }
    };
    y += 40;
    title("csvfil2-4#UILabel", ui::TextId::IgnoredCameras);
    ignored_ = csvValidationLabel("csvfil2-A#UILabel", {valueX, y}, 60, u"0");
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
    const std::u16string glyph = kCsvValidationWarningGlyph;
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

} // namespace devicemanagement
