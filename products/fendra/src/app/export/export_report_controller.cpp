#include "export/export_report_controller.h"

#include "common/destination_picker_view.h"
#include "export/dropbox_export_controller.h"
#include "export/local_export_controller.h"
#include "ui/localized_strings.h"
#include "ui/text_id.h"

ExportReportController::ExportReportController(ExportScreenContext context) : context_(std::move(context)) {
    setTitle(ui::localized(ui::TextId::ExportYourProjects));
}

ExportReportController::~ExportReportController() = default;

std::shared_ptr<ui::UIView> ExportReportController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    root->setAutoresizingMask(ui::kResizeStretch);
    picker_ =
        ui::makeSharedView<DestinationPickerView>("projec0-1#DestinationPickerView", root->getSize(), true);
    picker_->setAutoresizingMask(ui::kResizeStretch);
    picker_->setTitle(ui::localized(ui::TextId::SelectTheDestination));
    picker_->onSelectionChanged = [this](std::int32_t selection) {
        destination_ = selection == 2 ? 2 : 1;
        updateAction();
    };
    root->addChild(picker_);
    return root;
}

void ExportReportController::onViewLayout(UISize size, UISize previousSize) {
    ModalWorkflowController::onViewLayout(size, previousSize);
    if (picker_) {
        picker_->layoutForWidth(size);
    }
}

void ExportReportController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    exportShowMessage(baseDialog_, ui::localized(ui::TextId::ChooseTheExportDestination),
                      ui::localized(ui::TextId::NextStepConfigureTypeExport), kExportMessageInstruction);
    exportSetCancel(baseDialog_, ui::localized(ui::TextId::Cancel), true);
    updateAction();
}

void ExportReportController::updateAction() {
    exportSetAction(
        baseDialog_, ui::localized(ui::TextId::NextCsvImport), [this] { goNext(); },
        destination_ == 1 || context_.uploads != nullptr);
}

void ExportReportController::goNext() {
    if (baseDialog_ == nullptr) {
        return;
    }
    if (destination_ == 2) {
        if (context_.uploads == nullptr) {
            return;
        }
        if (!dropboxExport_) {
            dropboxExport_ = std::make_shared<DropboxExportController>(
                context_, context_.accounts, context_.uploads, context_.cloudErrors);
        }
        dropboxExport_->baseDialog_ = baseDialog_;
        baseDialog_->pushViewController(dropboxExport_, 2, nullptr);
        return;
    }
    if (!localExport_) {
        localExport_ = std::make_shared<LocalExportController>(context_, 1);
    }
    localExport_->baseDialog_ = baseDialog_;
    baseDialog_->pushViewController(localExport_, 2, nullptr);
}
