#include "devicemanagement/adding/import_csv_file_controller.h"

#include "common/destination_picker_view.h"
#include "devicemanagement/adding/csv_file_source_dropbox.h"
#include "devicemanagement/adding/csv_import_text.h"
#include "ui/button.h"
#include "ui/localized_strings.h"

#include <string>

namespace devicemanagement {

namespace {

// Why the file is not a table: the line and its fault where the reader found one, else the file's limits.
std::u16string csvSourceInvalidFileText(const CsvValidationResult& result) {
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

} // namespace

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
                    csvSourceInvalidFileText(validation_->result()), 5);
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
