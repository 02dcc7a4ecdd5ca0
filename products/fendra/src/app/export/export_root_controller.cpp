#include "export/export_root_controller.h"

#include "app/platform/file_picker.h"
#include "common/destination_picker_view.h"
#include "common/user_settings.h"
#include "export/export_project_controller.h"
#include "export/export_report_controller.h"
#include "io/io_manager.h"
#include "ui/alert_dialog.h"
#include "ui/icon_glyphs.h"
#include "ui/localized_strings.h"
#include "ui/text_id.h"

namespace {

// Icon ids of the two export types.
constexpr std::uint32_t kExportRootProjectIcon = 123;
constexpr std::uint32_t kExportRootReportIcon = 91;

std::string exportRootParentFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

ExportRootController::ExportRootController(ExportScreenContext context) : context_(std::move(context)) {
    setTitle(ui::localized(ui::TextId::ExportYourProjects));
    reportDescription_ =
        exportFormat(ui::TextId::ExportHtmlFileTabSeparatedFile, ui::localized(ui::TextId::Report));
    projectDescription_ =
        exportFormat(ui::TextId::ExportProjectBackUpImportAnother, ui::localized(ui::TextId::Project));
}

ExportRootController::~ExportRootController() {
    alive_.end();
}

std::shared_ptr<ui::UIView> ExportRootController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    root->setAutoresizingMask(ui::kResizeStretch);
    picker_ =
        ui::makeSharedView<DestinationPickerView>("export1-1#DestinationPickerView", root->getSize(), true);
    picker_->setAutoresizingMask(ui::kResizeStretch);
    picker_->setButtonContent(0, ui::localized(ui::TextId::Project),
                              ui::getIconGlyph(kExportRootProjectIcon));
    picker_->setButtonContent(1, ui::localized(ui::TextId::Report), ui::getIconGlyph(kExportRootReportIcon));
    picker_->onSelectionChanged = [this](std::int32_t selection) {
        if (selection == 1 || selection == 2) {
            exportType_ = selection == 1 ? kProject : kReport;
            showTypeDescription();
        }
    };
    if (picker_->getSelection() == 1 || picker_->getSelection() == 2) {
        exportType_ = picker_->getSelection() == 1 ? kProject : kReport;
    }
    root->addChild(picker_);
    return root;
}

void ExportRootController::onViewLayout(UISize size, UISize previousSize) {
    ModalWorkflowController::onViewLayout(size, previousSize);
    if (picker_) {
        picker_->layoutForWidth(size);
    }
}

void ExportRootController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    exportSetCancel(baseDialog_, ui::localized(ui::TextId::Cancel), true);
    exportSetAction(
        baseDialog_, ui::localized(ui::TextId::NextCsvImport), [this] { goNext(); }, true);
    showTypeDescription();
}

void ExportRootController::showTypeDescription() {
    KV_CHECK(exportType_ == kReport || exportType_ == kProject);
    const std::u16string& text = exportType_ == kReport ? reportDescription_ : projectDescription_;
    exportShowMessage(baseDialog_, ui::localized(ui::TextId::ChooseTheExportType), text.c_str(),
                      kExportMessageInstruction);
}

void ExportRootController::goNext() {
    if (baseDialog_ == nullptr) {
        return;
    }
    if (exportType_ == kReport) {
        if (!report_) {
            report_ = std::make_shared<ExportReportController>(context_);
        }
        report_->baseDialog_ = baseDialog_;
        baseDialog_->pushViewController(report_, 2, nullptr);
        return;
    }
    const int flags =
        context_.project != nullptr ? exportDropboxSyncFlags(*context_.project, context_.projects) : 0;
    if (flags != 0) {
        const utils::AliveFlag::Watch alive = alive_.watch();
        makeDropboxSyncWarning(flags, ui::localized(ui::TextId::NextCsvImport), [this, alive] {
            if (alive.alive()) {
                chooseProjectFile();
            }
        })->show(true);
        return;
    }
    chooseProjectFile();
}

std::string ExportRootController::suggestedFileName() const {
    std::u16string name = context_.project != nullptr ? std::u16string(context_.project->info_.label) : u"";
    makeFileNameSafe(name);
    return exportUtf8(name) + ".kelvx";
}

void ExportRootController::chooseProjectFile() {
    if (!context_.choosePath) {
        return;
    }
    std::string folder;
    if (context_.settings != nullptr) {
        folder = context_.settings->getFolderSettings().projectExportFolder;
    }
    if (folder.empty() && context_.io != nullptr) {
        if (const char* documents = context_.io->getLocationPath(io::kLocationDocuments)) {
            folder = documents;
        }
    }
    const std::string fileName = suggestedFileName();
    app::FilePickerRequest request;
    request.kind = app::FilePickerRequest::kSave;
    request.filters[0] = {"*.kelvx", "application/octet-stream", nullptr};
    request.filterCount = 1;
    request.filterName = ui::localized(ui::TextId::SupportedFileFormat);
    request.defaultFolder = folder.c_str();
    request.defaultFileName = fileName.c_str();
    const utils::AliveFlag::Watch alive = alive_.watch();
    context_.choosePath(request, [this, alive](const std::string& path) {
        if (alive.alive() && !path.empty()) {
            onProjectFileChosen(path);
        }
    });
}

void ExportRootController::onProjectFileChosen(const std::string& path) {
    if (baseDialog_ == nullptr) {
        return;
    }
    if (!project_) {
        project_ = std::make_shared<ExportProjectController>(context_);
    }
    project_->baseDialog_ = baseDialog_;
    project_->setTargetFile(path);
    baseDialog_->pushViewController(project_, 2, nullptr);
    if (context_.settings != nullptr) {
        context_.settings->getFolderSettings().projectExportFolder = exportRootParentFolder(path);
        (void)context_.settings->save();
    }
}
