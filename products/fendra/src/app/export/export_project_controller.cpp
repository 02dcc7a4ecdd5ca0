#include "export/export_project_controller.h"

#include "helper/conversion_helpers.h"
#include "io/io_manager.h"
#include "ui/alert_dialog.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/navigation_bar.h"
#include "ui/text_field.h"
#include "ui/text_id.h"
#include "ui/view.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr float kProjectExportItemWidth = 320;
constexpr std::uint8_t kProjectExportReadOnly = 16;

std::shared_ptr<ui::UITextField> projectExportField(ui::UIFormView& form, ui::TextId caption) {
    std::shared_ptr<ui::UITextField> field =
        form.addTextField(ui::localized(caption), u"", ui::UITextField::Plain);
    field->setUserInteractionMode(kProjectExportReadOnly);
    field->setBackgroundColor({1, 1, 1, 1});
    return field;
}

} // namespace

ExportProjectController::ExportProjectController(ExportScreenContext context) : context_(std::move(context)) {
    setTitle(ui::localized(ui::TextId::ProjectExport));
}

ExportProjectController::~ExportProjectController() {
    if (listening_ && context_.manager != nullptr) {
        context_.manager->removeListener(&ExportProjectController::onEvent, this);
    }
}

std::shared_ptr<ui::UIView> ExportProjectController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    root->setAutoresizingMask(ui::kResizeStretch);
    form_ = ui::makeSharedView<ui::UIFormView>("export0-0#UIFormView", math::vec2{0, 0}, root->getSize());
    form_->setItemWidth(kProjectExportItemWidth);
    form_->setAutoresizingMask(ui::kResizeStretch);
    root->addChild(form_);
    form_->addSectionTitle(ui::localized(ui::TextId::ExportPath));
    pathLabel_ = form_->addLabel(u"", 0);
    form_->addSectionTitle(ui::localized(ui::TextId::ProjectInformationImport));
    name_ = projectExportField(*form_, ui::TextId::NameImportProject);
    locationGroup_ = form_->pushGroup();
    location_ = projectExportField(*form_, ui::TextId::Location);
    form_->popGroup();
    completed_ = projectExportField(*form_, ui::TextId::CompletedCameras);
    creationTime_ = projectExportField(*form_, ui::TextId::CreationTime);
    message_ = form_->addLabel(u"", 0);
    if (const project::Project* project = context_.project) {
        name_->setText(project->info_.label, false);
        location_->setText(project->info_.location, false);
        form_->setGroupVisible(locationGroup_, project->info_.location[0] != 0, false);
        int finished = 0;
        int counted = 0;
        for (const project::Device& device : project->devices) {
            finished += device.commissioningState == 1 ? 1 : 0;
            counted += device.commissioningState == 0 || device.commissioningState == 1 ? 1 : 0;
        }
        const std::u16string text = exportWide(std::to_string(finished) + " / " + std::to_string(counted));
        completed_->setText(text.c_str(), false);
    }
    return root;
}

void ExportProjectController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    workFolder_ = context_.io != nullptr && context_.project != nullptr
                      ? exportWorkFolder(*context_.io, *context_.project)
                      : std::string();
    exportSetAction(
        baseDialog_, ui::localized(ui::TextId::Export), [this] { onExportPressed(); }, true);
    exportSetCancel(baseDialog_, ui::localized(ui::TextId::Cancel), true);
    message_->setText(u"");
    if (context_.manager != nullptr) {
        listening_ = context_.manager->addListener(&ExportProjectController::onEvent, this);
    }
}

void ExportProjectController::viewDidAppear() {
    ModalWorkflowController::viewDidAppear();
    pathLabel_->setText(exportWide(targetFile_).c_str());
    startProjectExport();
}

void ExportProjectController::viewWillDisappear(ui::UIViewController* replacing) {
    ModalWorkflowController::viewWillDisappear(replacing);
    if (context_.manager != nullptr) {
        context_.manager->discardExportFolder();
        context_.manager->removeListener(&ExportProjectController::onEvent, this);
        listening_ = false;
    }
}

void ExportProjectController::onExportPressed() {
    if (context_.project == nullptr) {
        return;
    }
    if (const int flags = exportDropboxSyncFlags(*context_.project, context_.projects); flags != 0) {
        makeDropboxSyncWarning(flags, ui::localized(ui::TextId::Export), [this] {
            startProjectExport();
        })->show(true);
        return;
    }
    startProjectExport();
}

void ExportProjectController::startProjectExport() {
    if (context_.manager == nullptr || context_.project == nullptr || workFolder_.empty()) {
        return;
    }
    const std::size_t slash = targetFile_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : targetFile_.substr(0, slash + 1);
    const std::string fileName = slash == std::string::npos ? targetFile_ : targetFile_.substr(slash + 1);
    if (fileName.empty() ||
        std::max(targetFile_.size(), workFolder_.size() + fileName.size()) > kExportMaxPathBytes) {
        exportShowMessage(baseDialog_, ui::localized(ui::TextId::ExportPathExceedsPathLengthLimit), nullptr,
                          kExportMessageError);
        exportSetAction(
            baseDialog_, ui::localized(ui::TextId::Export), [this] { onExportPressed(); }, false);
        return;
    }
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    char time[64]{};
    helper::formatDeviceTime(now, time, sizeof time);
    creationTime_->setText(exportWide(time).c_str(), false);
    LocalExportJob job;
    job.type = LocalExportJob::ET_Project;
    job.workFolder = workFolder_;
    job.targetFolder = folder;
    job.fileName = fileName;
    job.creationTime = now;
    job.overwrite = true;
    const std::int32_t result = context_.manager->startExportJob(*context_.project, job);
    if (result == kLocalExportOk) {
        exportShowMessage(baseDialog_, ui::localized(ui::TextId::Exporting), nullptr, kExportMessageProgress);
        exportSetAction(
            baseDialog_, ui::localized(ui::TextId::Export), [this] { onExportPressed(); }, false);
    } else if (result == kLocalExportNoSpace) {
        exportShowMessage(baseDialog_, ui::localized(ui::TextId::ThereNotEnoughStorageSpaceExport), nullptr,
                          kExportMessageError);
    }
}

void ExportProjectController::onEvent(void* self, const LocalImportExportEvent* event) {
    if (self != nullptr && event != nullptr) {
        static_cast<ExportProjectController*>(self)->onProjectJobEvent(*event);
    }
}

void ExportProjectController::setNavigationEnabled(bool enabled) {
    exportSetCancel(baseDialog_, nullptr, enabled);
    if (baseDialog_ != nullptr && baseDialog_->getNavigationBar()) {
        ui::UINavigationBar& bar = *baseDialog_->getNavigationBar();
        bar.setBackButtonDisabled(false);
        bar.setBackButtonEnabled(enabled);
        bar.setBackButtonDisabled(!enabled);
    }
}

void ExportProjectController::onProjectJobEvent(const LocalImportExportEvent& event) {
    if (event.event == kLocalImportExportStarted) {
        setNavigationEnabled(false);
        return;
    }
    setNavigationEnabled(true);
    if (event.result != kLocalExportOk) {
        exportShowMessage(baseDialog_,
                          exportFormat(ui::TextId::TheExportFailedErrorCode, event.result).c_str(), nullptr,
                          kExportMessageError);
        return;
    }
    exportSetAction(
        baseDialog_, ui::localized(ui::TextId::Open),
        [this] {
            const std::size_t slash = targetFile_.rfind('/');
            if (context_.openPath && slash != std::string::npos) {
                context_.openPath(targetFile_.substr(0, slash + 1));
            }
        },
        true);
    exportSetCancel(baseDialog_, ui::localized(ui::TextId::DoneWsCalibration), true);
    exportShowMessage(baseDialog_, ui::localized(ui::TextId::ExportFinished), nullptr, kExportMessageSuccess);
}
