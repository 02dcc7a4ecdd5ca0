#include "devicemanagement/adding/scan_network_controller.h"

#include "devicemanagement/adding/custom_network_scan_result_cell.h"
#include "model/project_model.h"
#include "siteselection/network_scan_view_controller.h"
#include "ui/button.h"
#include "ui/callout.h"
#include "ui/checkbox.h"
#include "ui/form_view.h"
#include "ui/localized_strings.h"

#include <algorithm>

namespace devicemanagement {

namespace {

// Cameras and encoders; type name, address and MAC text; firmware 6.0.0 and later.
constexpr int kScanNetworkKinds = 3;
constexpr int kScanNetworkSearchFields = 14;
constexpr std::uint32_t kScanNetworkMinimumFirmware = 0x06000000;
constexpr float kScanNetworkFormHeight = 180;
constexpr float kScanNetworkNarrowWidth = 415;
constexpr float kScanNetworkNarrowExtra = 22;

} // namespace

ScanNetworkController::ScanNetworkController(const AppServices& services, model::ProjectModel& model)
    : services_(services), model_(model) {
    setTitle(ui::localized(ui::TextId::NetworkScanResults));
}

ScanNetworkController::~ScanNetworkController() {
    if (scanList_) {
        scanList_->setItemFilter({});
        scanList_->setItemSelectedCallback({});
        scanList_->setItemDeselectedCallback({});
    }
}

std::shared_ptr<ui::UIView> ScanNetworkController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    root->setBackgroundColor({1, 1, 1, 1});
    scanList_ = std::make_shared<CustomNetworkScanViewController>(services_.discovery, true, 1, 2);
    scanList_->setScanMode(1);
    addChildViewController(scanList_);
    scanList_->setKindFilter(kScanNetworkKinds);
    scanList_->setSearchFields(kScanNetworkSearchFields);
    scanList_->setStartFlags(siteselection::StartScan | siteselection::ShowKnownDevices |
                             siteselection::RescanOnce);
    scanList_->setMinimumFirmwareVersion(kScanNetworkMinimumFirmware);
    scanList_->setAllowsMultipleSelection(multiSelect_);
    scanList_->setItemSelectedCallback(
        [this](const std::u16string&, const std::shared_ptr<siteselection::NetworkScanItem>&) {
            onSelectionChanged();
        });
    scanList_->setItemDeselectedCallback(
        [this](const std::u16string&, const std::shared_ptr<siteselection::NetworkScanItem>&) {
            updateAddButton();
        });
    std::shared_ptr<ui::UIView> list = scanList_->getView();
    list->setPosition({0, 0});
    list->setSize(root->getSize());
    list->setAutoresizingMask(ui::kResizeStretch);
    root->addChild(list);
    rowHeight_ = scanList_->getRowHeight();
    if (model_.isRegularProject() && (multiSelect_ || offerSettingsImport_)) {
        auto strip = ui::makeSharedUIView("scanne1-7#UIView", {0, list->getSize().height - 2},
                                          {list->getSize().width, 2});
        strip->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepBottom);
        strip->setOutline({0, 0, 1, 0}, {0.808f, 0.820f, 0.843f, 1});
        list->addChild(strip);
        bottomForm_ = ui::makeSharedView<ui::UIFormView>(
            "scanne2-8#UIFormView", math::vec2{0, 0}, UISize{root->getSize().width, kScanNetworkFormHeight});
        bottomForm_->setItemWidth(500);
        bottomForm_->setAutoresizingMask(ui::kResizeKeepLeftRight);
        root->addChild(bottomForm_);
        if (multiSelect_) {
            buttonRow_ = bottomForm_->beginRowComposition(1);
            selectAll_ = bottomForm_->addButton(ui::localized(ui::TextId::SelectAll));
            selectAll_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
                scanList_->selectAllItems();
            };
            cancelSelection_ = bottomForm_->addButton(ui::localized(ui::TextId::CancelTheSelection));
            cancelSelection_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
                scanList_->deselectAllItems();
            };
            bottomForm_->endRowComposition();
        }
        if (offerSettingsImport_) {
            std::shared_ptr<ui::UICallout> note = bottomForm_->addCallout(40);
            note->setIdentifier("scanne2-9#UICallout");
            note->setText(ui::localized(ui::TextId::SelectCheckBoxImportCurrent));
            importCheckbox_ = bottomForm_->addCheckbox(ui::localized(ui::TextId::ImportCameraSettings));
            importCheckbox_->changeCallback = [this](ui::UICheckbox*, bool checked) {
                importCameraSettings_ = checked;
            };
        }
    }
    return root;
}

void ScanNetworkController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    if (ModalWorkflowBaseDialog* frame = baseDialog_) {
        if (ui::UIButton* button = frame->getBarButton(2)) {
            button->setHidden(!multiSelect_);
            button->setText(ui::localized(ui::TextId::AddSelected));
            button->setEnabled(false);
            button->setAlpha(0.6f);
            button->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { addSelected(); };
        }
        frame->layoutBarButtons();
        frame->clearMessage();
    }
}

void ScanNetworkController::onViewLayout(UISize size, UISize previousSize) {
    ModalWorkflowController::onViewLayout(size, previousSize);
    if (bottomForm_ && scanList_) {
        if (buttonRow_ >= 0) {
            bottomForm_->setRowCompositionMode(buttonRow_, size.height >= 500 ? 1 : 0);
        }
        bottomForm_->setSize({size.width, bottomForm_->getSize().height});
        bottomForm_->updateLayout(true);
        const float height = std::max(bottomForm_->getFormContentHeight(), 1.0f);
        bottomForm_->setSize({size.width, height});
        bottomForm_->setPosition({0, size.height - height});
        scanList_->getView()->setSize({size.width, size.height - height});
    }
    if (rowHeight_ <= 0 || !scanList_) {
        return;
    }
    if (size.width < kScanNetworkNarrowWidth && previousSize.width >= kScanNetworkNarrowWidth) {
        scanList_->setRowHeight(rowHeight_ + kScanNetworkNarrowExtra);
    } else if (size.width >= kScanNetworkNarrowWidth && previousSize.width < kScanNetworkNarrowWidth) {
        scanList_->setRowHeight(rowHeight_);
    }
}

void ScanNetworkController::onSelectionChanged() {
    if (!multiSelect_) {
        addSelected();
        return;
    }
    updateAddButton();
}

void ScanNetworkController::updateAddButton() {
    if (!multiSelect_ || baseDialog_ == nullptr || !scanList_) {
        return;
    }
    if (ui::UIButton* button = baseDialog_->getBarButton(2)) {
        const bool any = !scanList_->getSelectedItems().empty();
        button->setEnabled(any);
        button->setAlpha(any ? 1.0f : 0.4f);
        button->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { addSelected(); };
    }
    baseDialog_->layoutBarButtons();
}

void ScanNetworkController::addSelected() {
    if (!completion || !scanList_) {
        return;
    }
    const Items items = scanList_->getSelectedItems();
    if (items.empty()) {
        return;
    }
    completion(items, importCameraSettings_);
}

} // namespace devicemanagement
