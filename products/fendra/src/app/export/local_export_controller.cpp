#include "export/local_export_controller.h"

#include "app/platform/file_picker.h"
#include "common/user_settings.h"
#include "io/io_manager.h"
#include "ui/alert_dialog.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/navigation_bar.h"
#include "ui/text_field.h"
#include "ui/text_id.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr float kLocalExportItemWidth = 350;
constexpr const char* kLocalExportExtensions[2] = {".txt", ".html"};

std::string localExportAsFolder(std::string path) {
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path;
}

} // namespace

LocalExportController::LocalExportController(ExportScreenContext context, std::int32_t localMode)
    : context_(std::move(context)), localMode_(localMode) {
    setTitle(ui::localized(ui::TextId::LocalExport));
}

LocalExportController::~LocalExportController() {
    alive_.end();
    if (listening_ && context_.manager != nullptr) {
        context_.manager->removeListener(&LocalExportController::onEvent, this);
    }
}

std::u16string LocalExportController::folderNameFor(const project::Project& project,
                                                    std::int64_t utcSeconds) {
    std::u16string name(project.info_.label);
    makeFileNameSafe(name);
    const std::time_t seconds = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32]{};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    return std::u16string(ui::localized(ui::TextId::Report)) + u" " + name + u" " + exportWide(stamp);
}

std::shared_ptr<ui::UITextField> LocalExportController::addFileNameField(int index) {
    std::shared_ptr<ui::UITextField> field =
        form_->addTextField(ui::localized(ui::TextId::ChooseFileName), u"", ui::UITextField::Plain);
    field->setMaxLength(128);
    field->setPlaceholder(exportWide(kLocalExportExtensions[index]).c_str());
    field->textDidChange = [this, index](ui::UITextField& changed) {
        const std::u16string text = changed.getText();
        if (std::any_of(text.begin(), text.end(), &isForbiddenFileNameCharacter)) {
            changed.setText(acceptedText_[index].c_str(), false);
            return;
        }
        acceptedText_[index] = text;
    };
    return field;
}

std::shared_ptr<ui::UIView> LocalExportController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    root->setAutoresizingMask(ui::kResizeStretch);
    form_ = ui::makeSharedView<ui::UIFormView>("locale0-0#UIFormView", math::vec2{0, 0}, root->getSize());
    form_->setItemWidth(kLocalExportItemWidth);
    form_->setAutoresizingMask(ui::kResizeStretch);
    root->addChild(form_);
    form_->addSectionTitle(ui::localized(ui::TextId::ExportPath));
    if (localMode_ == 1) {
        changeDirectory_ = form_->addButton(ui::localized(ui::TextId::ChangeExportDirectory));
        changeDirectory_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { chooseParentFolder(); };
    }
    pathLabel_ = form_->addLabel(u"placeholder", 0);
    form_->addSectionTitle(ui::localized(ui::TextId::ExportType));
    const auto toggled = [this](ui::UICheckbox*, bool) {
        textName_->setEnabled(textToggle_->isChecked());
        htmlName_->setEnabled(htmlToggle_->isChecked());
        updateExportAction();
    };
    textToggle_ = form_->addCheckbox(ui::localized(ui::TextId::TabSeparatedTextReport));
    textToggle_->changeCallback = toggled;
    textName_ = addFileNameField(0);
    htmlToggle_ = form_->addCheckbox(ui::localized(ui::TextId::HtmlReport));
    htmlToggle_->changeCallback = toggled;
    htmlName_ = addFileNameField(1);
    return root;
}

void LocalExportController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    if (context_.project == nullptr || context_.io == nullptr) {
        return;
    }
    exportTime_ = static_cast<std::int64_t>(std::time(nullptr));
    folderName_ = exportUtf8(folderNameFor(*context_.project, exportTime_));
    std::string parent;
    if (context_.settings != nullptr) {
        parent = context_.settings->getFolderSettings().localExportFolder;
    }
    if (parent.empty()) {
        if (const char* documents = context_.io->getLocationPath(io::kLocationDocuments)) {
            parent = documents;
        }
    }
    targetFolder_ = localExportAsFolder(localExportAsFolder(parent) + folderName_);
    pathLabel_->setText(exportWide(targetFolder_).c_str());
    workFolder_ = exportWorkFolder(*context_.io, *context_.project);
    exportSetCancel(baseDialog_, ui::localized(ui::TextId::Cancel), true);
    setNavigationEnabled(true);
    (void)checkTargetPath(workFolder_.size(), targetFolder_.size());
    if (context_.manager != nullptr) {
        listening_ = context_.manager->addListener(&LocalExportController::onEvent, this);
    }
}

void LocalExportController::viewWillDisappear(ui::UIViewController* replacing) {
    ModalWorkflowController::viewWillDisappear(replacing);
    if (context_.manager != nullptr) {
        context_.manager->discardExportFolder();
        context_.manager->removeListener(&LocalExportController::onEvent, this);
        listening_ = false;
    }
}

void LocalExportController::onEvent(void* self, const LocalImportExportEvent* event) {
    if (self != nullptr && event != nullptr && event->event == kLocalImportExportFinished) {
        static_cast<LocalExportController*>(self)->onReportJobFinished(event->result);
    }
}

bool LocalExportController::fitFileNames(std::size_t a, std::size_t b) {
    const std::int64_t budget = static_cast<std::int64_t>(kPathLimit) -
                                static_cast<std::int64_t>(kLongestExtension) -
                                static_cast<std::int64_t>(std::max(a, b));
    if (budget <= 0) {
        return false;
    }
    std::u16string name = std::u16string(ui::localized(ui::TextId::Report)) + u" ";
    if (context_.project != nullptr) {
        std::u16string project(context_.project->info_.label);
        makeFileNameSafe(project);
        name += project;
    }
    name = name.substr(0, static_cast<std::size_t>(budget));
    for (int index = 0; index < 2; ++index) {
        ui::UITextField& field = index == 0 ? *textName_ : *htmlName_;
        field.setText(u"", false);
        field.setMaxLength(static_cast<std::int32_t>(budget));
        field.setText(name.c_str(), false);
        acceptedText_[index] = name;
    }
    return true;
}

bool LocalExportController::checkTargetPath(std::size_t a, std::size_t b) {
    pathFits_ = fitFileNames(a, b);
    if (!pathFits_) {
        exportShowMessage(baseDialog_, ui::localized(ui::TextId::ExportPathExceedsPathLengthLimit), nullptr,
                          kExportMessageError);
        exportSetAction(
            baseDialog_, ui::localized(ui::TextId::Export), [this] { startExport(); }, false);
        return false;
    }
    textToggle_->setChecked(true, false);
    htmlToggle_->setChecked(true, false);
    exportShowMessage(baseDialog_, ui::localized(ui::TextId::ConfigureTheExportSettings),
                      ui::localized(localMode_ == 1 ? ui::TextId::SelectLocalDirectoryTypesExport
                                                    : ui::TextId::SelectTypesExportWantGenerate),
                      kExportMessageInstruction);
    setInputsEnabled(true);
    exportSetAction(
        baseDialog_, ui::localized(ui::TextId::Export), [this] { startExport(); }, true);
    return true;
}

void LocalExportController::setNavigationEnabled(bool enabled) {
    exportSetCancel(baseDialog_, nullptr, enabled);
    if (baseDialog_ != nullptr && baseDialog_->getNavigationBar()) {
        ui::UINavigationBar& bar = *baseDialog_->getNavigationBar();
        bar.setBackButtonDisabled(false);
        bar.setBackButtonEnabled(enabled);
        bar.setBackButtonDisabled(!enabled);
    }
}

void LocalExportController::setInputsEnabled(bool enabled) {
    textToggle_->setEnabled(enabled);
    htmlToggle_->setEnabled(enabled);
    textName_->setEnabled(enabled && textToggle_->isChecked());
    htmlName_->setEnabled(enabled && htmlToggle_->isChecked());
}

void LocalExportController::updateExportAction() {
    exportSetAction(
        baseDialog_, ui::localized(ui::TextId::Export), [this] { startExport(); },
        textToggle_->isChecked() || htmlToggle_->isChecked());
}

void LocalExportController::startExport() {
    if (context_.project == nullptr) {
        return;
    }
    if (const int flags = exportDropboxSyncFlags(*context_.project, context_.projects); flags != 0) {
        const utils::AliveFlag::Watch alive = alive_.watch();
        makeDropboxSyncWarning(flags, ui::localized(ui::TextId::Export), [this, alive] {
            if (alive.alive()) {
                runExport();
            }
        })->show(true);
        return;
    }
    runExport();
}

void LocalExportController::runExport() {
    setInputsEnabled(false);
    setNavigationEnabled(false);
    const std::int32_t result = submitReportJob(localMode_ == 1);
    if (result != kLocalExportOk) {
        exportShowMessage(baseDialog_, exportFormat(ui::TextId::TheExportFailedErrorCode, result).c_str(),
                          nullptr, kExportMessageError);
        setNavigationEnabled(true);
        return;
    }
    exportShowMessage(baseDialog_, ui::localized(ui::TextId::Exporting), nullptr, kExportMessageProgress);
}

std::int32_t LocalExportController::submitReportJob(bool withTarget) {
    if (context_.manager == nullptr || context_.project == nullptr) {
        return kLocalExportOther;
    }
    context_.manager->discardExportFolder();
    const bool text = textToggle_->isChecked();
    const bool html = htmlToggle_->isChecked();
    KV_CHECK(text || html);
    const std::string textFile = exportUtf8(textName_->getText()) + kLocalExportExtensions[0];
    const std::string htmlFile = exportUtf8(htmlName_->getText()) + kLocalExportExtensions[1];
    LocalExportJob job;
    job.type = text && html ? LocalExportJob::ET_HtmlAndTextReport
               : html       ? LocalExportJob::ET_HtmlReport
                            : LocalExportJob::ET_TextReport;
    job.fileName = text ? textFile : htmlFile;
    job.secondFileName = text && html ? htmlFile : std::string();
    job.workFolder = workFolder_;
    if (withTarget) {
        job.targetFolder = exportUtf8(pathLabel_->getText().c_str());
    }
    job.creationTime = exportTime_;
    job.overwrite = true;
    return context_.manager->startExportJob(*context_.project, job);
}

void LocalExportController::onReportJobFinished(std::int32_t result) {
    setNavigationEnabled(true);
    if (result != kLocalExportOk) {
        exportShowMessage(baseDialog_, exportFormat(ui::TextId::TheExportFailedErrorCode, result).c_str(),
                          nullptr, kExportMessageError);
        return;
    }
    exportSetAction(
        baseDialog_, ui::localized(ui::TextId::Open),
        [this] {
            if (context_.openPath) {
                context_.openPath(exportUtf8(pathLabel_->getText().c_str()));
            }
        },
        true);
    exportSetCancel(baseDialog_, ui::localized(ui::TextId::DoneWsCalibration), true);
    exportShowMessage(baseDialog_, ui::localized(ui::TextId::ExportFinished), nullptr, kExportMessageSuccess);
}

void LocalExportController::chooseParentFolder() {
    if (!context_.choosePath) {
        return;
    }
    std::string folder;
    if (context_.settings != nullptr) {
        folder = context_.settings->getFolderSettings().localExportFolder;
    }
    if (folder.empty() && context_.io != nullptr) {
        if (const char* documents = context_.io->getLocationPath(io::kLocationDocuments)) {
            folder = documents;
        }
    }
    app::FilePickerRequest request;
    request.kind = app::FilePickerRequest::kFolder;
    request.defaultFolder = folder.c_str();
    const utils::AliveFlag::Watch alive = alive_.watch();
    context_.choosePath(request, [this, alive](const std::string& path) {
        if (alive.alive() && !path.empty()) {
            onParentFolderChosen(path);
        }
    });
}

void LocalExportController::onParentFolderChosen(const std::string& folder) {
    const std::string target = localExportAsFolder(localExportAsFolder(folder) + folderName_);
    pathLabel_->setText(exportWide(target).c_str());
    if (!fitFileNames(workFolder_.size(), target.size())) {
        exportShowMessage(baseDialog_, ui::localized(ui::TextId::ExportPathExceedsPathLengthLimit), nullptr,
                          kExportMessageError);
        exportSetAction(
            baseDialog_, ui::localized(ui::TextId::Export), [this] { startExport(); }, false);
        return;
    }
    setInputsEnabled(true);
    exportShowMessage(baseDialog_, ui::localized(ui::TextId::ConfigureTheExportSettings),
                      ui::localized(ui::TextId::SelectLocalDirectoryTypesExport), kExportMessageInstruction);
    updateExportAction();
    if (context_.settings != nullptr) {
        context_.settings->getFolderSettings().localExportFolder = folder;
        (void)context_.settings->save();
    }
}

void LocalExportController::openHtmlReport() {
    if (!context_.openPath) {
        return;
    }
    const std::string report = workFolder_ + exportUtf8(htmlName_->getText()) + kLocalExportExtensions[1];
    if (!context_.openPath(report)) {
        context_.openPath(workFolder_);
    }
}
