#include "devicemanagement/installtool/poe_devices_persistence_list_controller.h"

#include "devicemanagement/installtool/poe_device.h"
#include "devicemanagement/installtool/poe_device_persistence_settings_controller.h"
#include "devicemanagement/installtool/poe_table_view_cell.h"
#include "helper/help_topics.h"
#include "sys/uuid.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/table_view.h"
#include "utils/string.h"

#include <string>

namespace devicemanagement {

namespace {

constexpr int kPoeListCellReuse = 1;
constexpr int kPoeListErrorKind = 5;
constexpr UIColor kPoeListEditColour{0.322f, 0.373f, 0.420f, 1}; // #525F6B
constexpr UIColor kPoeListWhite{1, 1, 1, 1};
constexpr UIColor kPoeListEvenRow{0.933f, 0.953f, 0.965f, 1}; // #EEF3F6
// The portable installation tool, with its support article.
constexpr std::int32_t kPoeListHelpTopic = 22;

std::u16string poeListWide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    char16_t wide[128] = {};
    utils::utf8ToUtf16(text.c_str(), wide, 128);
    return wide;
}

} // namespace

PoeDevicesPersistenceListController::PoeDevicesPersistenceListController(IPoeDataSource* source)
    : source_(source) {
    setTitle(ui::localized(ui::TextId::PortableInstallationTools));
    if (source_ != nullptr) {
        source_->addListener(
            this, [this](PoeDeviceEvent kind, PoeDevice*, std::int32_t) { onDataSourceEvent(kind); });
    }
}

PoeDevicesPersistenceListController::~PoeDevicesPersistenceListController() {
    if (source_ != nullptr) {
        source_->removeListener(this);
    }
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

std::shared_ptr<ui::UIView> PoeDevicesPersistenceListController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    // The help overlay explains the tool on the dialog's message bar.
    if (ui::UIView* bar = baseDialog_ != nullptr ? baseDialog_->getMessageArea() : nullptr) {
        const helper::HelpContent help = helper::helpTopicContent(kPoeListHelpTopic);
        ui::UIHelpAnnotation annotation;
        annotation.title = help.title;
        annotation.body = help.text;
        bar->setHelpAnnotation(annotation);
    }
    const UISize size = root->getSize();
    addButton_ = ui::makeSharedView<ui::UIButton>("poe_de0-A#UIButton",
                                                  math::vec2{size.width - 160, size.height - 160},
                                                  UISize{80, 80}, ui::getIconGlyph(8));
    ui::UIStyle::applyButtonStyle(addButton_.get(), 0, 20);
    addButton_->setAutoresizingMask(ui::kResizeStretch);
    addButton_->setHidden(true);
    addButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { showAddTool(); };
    root->addChild(addButton_);
    table_ = ui::makeSharedView<ui::UITableView>("scanwl0-8#UITableView", math::vec2{0, 0}, size);
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setAutoresizingMask(ui::kResizeStretch);
    root->addChild(table_);
    editButton_ = ui::makeSharedView<ui::UIButton>("poe_de0-B#UIButton", math::vec2{0, 0}, UISize{44, 44},
                                                   ui::getIconGlyph(21));
    editButton_->setFont(ui::kFontSymbol32, 0, ui::kButtonStateAll);
    editButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        table_->setEditing(!table_->isEditing(), true, false);
    };
    barButtons_ = {editButton_};
    return root;
}

void PoeDevicesPersistenceListController::viewWillAppear(ui::UIViewController* replaced,
                                                         ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    table_->reloadData();
    refresh();
}

void PoeDevicesPersistenceListController::refresh() {
    if (baseDialog_ != nullptr) {
        // A tool that could not be kept is reported here (the folder or the file could not be written).
        const std::int32_t error = source_ != nullptr ? source_->lastError() : PoeMessage::None;
        baseDialog_->showMessage(ui::localized(ui::TextId::ManagePortableInstallationTools),
                                 error != PoeMessage::None ? ui::localized(static_cast<ui::TextId>(error))
                                                           : nullptr,
                                 error != PoeMessage::None ? kPoeListErrorKind : 1, &barButtons_);
        // The frame dresses message buttons as text on its coloured bar; the edit toggle is an icon.
        if (editButton_) {
            editButton_->setFont(ui::kFontSymbol32, 0, ui::kButtonStateAll);
            editButton_->setTextColor(kPoeListEditColour, ui::kButtonStateAll);
            editButton_->setTextColor(PoeTableViewCell::kSelectedColour, ui::kButtonStatePressed);
        }
        if (ui::UIButton* button = baseDialog_->getBarButton(2)) {
            button->setHidden(false);
            button->setEnabled(true);
            button->setText(ui::localized(ui::TextId::Add));
            button->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { showAddTool(); };
        }
        baseDialog_->layoutBarButtons();
    }
    const std::size_t count = source_ != nullptr ? source_->deviceCount() : 0;
    if (addButton_) {
        addButton_->setHidden(count > 0);
    }
    if (table_) {
        table_->setHidden(count == 0);
    }
}

void PoeDevicesPersistenceListController::onDataSourceEvent(PoeDeviceEvent kind) {
    switch (kind) {
    case PoeDeviceEvent::DeviceAdded:
    case PoeDeviceEvent::DeviceUpdated:
    case PoeDeviceEvent::DeviceRemoved:
    case PoeDeviceEvent::DeviceFound:
    case PoeDeviceEvent::DeviceLost:
        if (table_) {
            table_->reloadData();
            refresh();
        }
        break;
    default:
        break;
    }
}

void PoeDevicesPersistenceListController::pushForm(PoeDeviceSettings settings, bool update) {
    ModalWorkflowBaseDialog* dialog = baseDialog_;
    form_ = std::make_shared<PoeDevicePersistenceSettingsController>(dialog, std::move(settings));
    IPoeDataSource* source = source_;
    form_->completion = [source, update, dialog](const PoeDeviceSettings& done) {
        if (source != nullptr) {
            if (update) {
                source->updateSavedDevice(done);
            } else {
                source->addSavedDevice(done);
            }
        }
        // The whole workflow closes: through its presenter when it has one.
        if (dialog == nullptr) {
            return;
        }
        if (dialog->cancelHandler) {
            dialog->cancelHandler();
        } else {
            dialog->dismissModalViewController(1);
        }
    };
    if (dialog != nullptr) {
        dialog->pushViewController(form_, 1);
    }
}

void PoeDevicesPersistenceListController::showAddTool() {
    PoeDeviceSettings settings;
    settings.mode = 0;
    sys::generateUUID(&settings.id);
    pushForm(std::move(settings), false);
}

void PoeDevicesPersistenceListController::showEditTool(int row) {
    if (source_ == nullptr || row < 0 || static_cast<std::size_t>(row) >= source_->deviceCount()) {
        return;
    }
    const PoeDevice* tool = source_->deviceAt(static_cast<std::size_t>(row));
    PoeDeviceSettings settings;
    settings.mode = 1;
    settings.id = tool->id;
    settings.ssid = tool->getSsidText();
    settings.wlanKey = poeListWide(tool->wlanKey);
    settings.userName = poeListWide(tool->userName);
    settings.password = poeListWide(tool->password);
    pushForm(std::move(settings), true);
}

int PoeDevicesPersistenceListController::numberOfRowsInSection(int) {
    return source_ != nullptr ? static_cast<int>(source_->deviceCount()) : 0;
}

std::shared_ptr<ui::UITableViewCell> PoeDevicesPersistenceListController::createCell(int) {
    return ui::makeSharedView<PoeTableViewCell>("poe_de0-C#PoeTableViewCell");
}

std::shared_ptr<ui::UITableViewCell> PoeDevicesPersistenceListController::cellForRow(ui::UITableView& table,
                                                                                     int row, bool) {
    std::shared_ptr<ui::UITableViewCell> cell = table.dequeueReusableCell(kPoeListCellReuse);
    auto* poeCell = dynamic_cast<PoeTableViewCell*>(cell.get());
    if (poeCell == nullptr || source_ == nullptr || static_cast<std::size_t>(row) >= source_->deviceCount()) {
        return cell;
    }
    poeCell->setBackgroundColor(row % 2 == 1 ? kPoeListWhite : kPoeListEvenRow);
    poeCell->label().setText(source_->deviceAt(static_cast<std::size_t>(row))->getDisplayName().c_str());
    return cell;
}

int PoeDevicesPersistenceListController::editingStyleForRow(int) {
    return ui::kTableEditingStyleDelete;
}

void PoeDevicesPersistenceListController::commitEditingStyle(int, int row) {
    if (source_ != nullptr && row >= 0 && static_cast<std::size_t>(row) < source_->deviceCount()) {
        source_->removeSavedDevice(source_->deviceAt(static_cast<std::size_t>(row)));
    }
}

void PoeDevicesPersistenceListController::didSelectRow(int row) {
    showEditTool(row);
}

} // namespace devicemanagement
