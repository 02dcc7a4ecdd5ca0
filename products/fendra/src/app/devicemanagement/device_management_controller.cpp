#include "devicemanagement/device_management_controller.h"

#include "devicemanagement/device_list_controller.h"
#include "devicemanagement/installtool/poe_info_view.h"
#include "notificationsmanager/notifications_manager.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/graphics_types.h"
#include "ui/help_annotation.h"
#include "ui/localized_strings.h"
#include "ui/notification_center.h"
#include "ui/view.h"
#include "ui/view_manager.h"

#include <algorithm>

namespace {

constexpr UIColor kDmToolbarColor{0x15 / 255.0f, 0x18 / 255.0f, 0x1B / 255.0f, 1};
constexpr UIColor kDmWhite{1, 1, 1, 1};
constexpr UIColor kDmPressed{0, 0x8E / 255.0f, 0xCF / 255.0f, 1};
constexpr UIColor kDmHover{0x80 / 255.0f, 0xC7 / 255.0f, 0xE7 / 255.0f, 1};
constexpr UIColor kDmEditing{0x39 / 255.0f, 0xC0 / 255.0f, 1, 1};
constexpr std::uint32_t kDmAllStates = 63;
constexpr std::uint32_t kDmNormalState = 1;
constexpr std::uint32_t kDmPressedState = 2;
constexpr std::uint32_t kDmHoverState = 4;
constexpr int kDmSlideOptions = 10;
constexpr std::uint8_t kDmFollowSize = 15;
constexpr std::uint8_t kDmFollowWidthCentred = 31;
constexpr int kDmHintKind = 3;
constexpr int kDmHintDark = 1;

void dmSetHelp(ui::UIView& view, ui::TextId textId) {
    ui::UIHelpAnnotation annotation;
    annotation.body = ui::localized(textId);
    view.setHelpAnnotation(annotation);
}

} // namespace

DeviceManagementController::DeviceManagementController(model::IConfigurationHost* host,
                                                       model::ProjectModel& model,
                                                       model::IUserSettings* settings)
    : host_(host), model_(model) {
    deviceList_ = std::make_shared<DeviceListController>(model_, settings);
    addChildViewController(deviceList_);
    model_.setDevicesDelegate(this);
}

DeviceManagementController::~DeviceManagementController() {
    if (poeInfoView_) {
        poeInfoView_->onTopChanged = {};
        poeInfoView_->setDataSource(nullptr);
    }
    // A slide still running ends now, while everything it touches is here.
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
    if (menuShown_ || (model_.isSingleCameraProject() && addDevicesController_ != nullptr)) {
        removeChildViewController(addDevicesController_.get());
    }
    observeProjectSettings(nullptr);
    model_.setDevicesDelegate(nullptr);
    removeChildViewController(deviceList_.get());
}

std::shared_ptr<ui::UIView> DeviceManagementController::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    root->setSize({240, 600});
    toolbar_ = ui::makeSharedUIView("devmgm0-1#UIView", {0, 600 - kToolbarHeight}, {240, kToolbarHeight});
    toolbar_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepBottom);
    toolbar_->setBackgroundColor(kDmToolbarColor);
    if (model_.isSingleCameraProject()) {
        // The column holds only the add-cameras menu, without toolbar (it is added at the first layout).
        return root;
    }
    std::shared_ptr<ui::UIView> list = deviceList_->getView();
    list->setPosition({0, 0});
    list->setSize({240, 600 - kToolbarHeight});
    list->setAutoresizingMask(ui::kResizeStretch);
    root->addChild(list);
    root->addChild(toolbar_);
    addButton_ = makeToolbarButton("devmgm0-2#UIButton", {20, 10}, {48, 40}, u"\uE8A1");
    addButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        endListEditing();
        if (makeAddCamerasMenu) {
            showAddDevicesMenu();
        } else if (addCamerasAction) {
            addCamerasAction();
        }
    };
    removeButton_ = makeToolbarButton("devmgm0-3#UIButton", {70, 10}, {48, 40}, u"\uE8AA");
    removeButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { toggleEditing(); };
    exportButton_ = makeToolbarButton("devmgm0-4#UIButton", {124, 10}, {96, 40}, u"\uE166");
    exportButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        endListEditing();
        if (host_ != nullptr) {
            host_->showExport();
        }
    };
    backButton_ =
        makeToolbarButton("devmgm0-6#UIButton", {20, 10}, {200, 40}, ui::localized(ui::TextId::Back));
    backButton_->setFont(ui::kFontBody, 0, kDmAllStates);
    backButton_->setAutoresizingMask(kDmFollowWidthCentred);
    backButton_->setHidden(true);
    backButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { revealList(); };
    backButton_->setKeyRole(ui::UIView::KeyRole::Cancel); // Escape leaves the add-cameras menu
    dmSetHelp(*addButton_, ui::TextId::AllowToAddCamerasToTheProject);
    dmSetHelp(*removeButton_, ui::TextId::AllowRemoveCamerasProject);
    dmSetHelp(*exportButton_, ui::TextId::ExportProjectSingleFileCreate);
    // The installation tool strip slides in above the toolbar while a tool is around; the list ends at it.
    poeInfoView_ = ui::makeSharedView<devicemanagement::PoeInfoView>(
        "devmgm0-6#PoeInfoView", math::vec2{0, 600 - kToolbarHeight - kPoeStripHeight},
        UISize{240, kPoeStripHeight});
    poeInfoView_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepBottom);
    root->addChild(poeInfoView_);
    poeInfoView_->moveBelow(toolbar_);
    poeInfoView_->onTopChanged = [this](float top) {
        if (deviceList_->isViewLoaded()) {
            const UISize size = deviceList_->getView()->getSize();
            deviceList_->getView()->setSize({size.width, std::max(0.0f, top)});
        }
    };
    poeInfoView_->setDataSource(poeSource_);
    return root;
}

void DeviceManagementController::setPoeDataSource(devicemanagement::IPoeDataSource* source) {
    poeSource_ = source;
    if (poeInfoView_) {
        poeInfoView_->setDataSource(source);
    }
}

std::shared_ptr<ui::UIButton> DeviceManagementController::makeToolbarButton(const char* identifier,
                                                                            math::vec2 position, UISize size,
                                                                            const char16_t* title) {
    auto button = ui::makeSharedView<ui::UIButton>(identifier, position, size, title);
    button->setFont(ui::kFontIcon24, 0, kDmAllStates);
    button->setTextColor(kDmWhite, kDmAllStates);
    button->setTextColor(kDmPressed, kDmPressedState);
    button->setTextColor(kDmHover, kDmHoverState);
    button->setBackgroundColor({0, 0, 0, 0}, kDmAllStates);
    button->setAutoresizingMask(ui::kResizeKeepLeft | ui::kResizeKeepBottom);
    toolbar_->addChild(button);
    return button;
}

void DeviceManagementController::onViewLayout(UISize size, UISize previousSize) {
    UIViewController::onViewLayout(size, previousSize);
    if (!toolbar_) {
        return;
    }
    const float bottom = getView()->getSafeAreaInsets().bottom;
    if (model_.isSingleCameraProject()) {
        addCamerasMenuAvailable();
        if (addDevicesController_ != nullptr && addDevicesController_->isViewLoaded()) {
            addDevicesController_->getView()->setPosition({0, 0});
            addDevicesController_->getView()->setSize({size.width, std::max(0.0f, size.height - bottom)});
        }
        return;
    }
    toolbar_->setPosition({0, size.height - kToolbarHeight - bottom});
    toolbar_->setSize({size.width, kToolbarHeight});
    // The bottom padding below the toolbar takes the toolbar's colour.
    if (bottom > 0) {
        if (!bottomFiller_) {
            bottomFiller_ = ui::makeSharedUIView("devmgm0-5#UIView", {0, 0}, {size.width, bottom});
            bottomFiller_->setBackgroundColor(kDmToolbarColor);
            bottomFiller_->setAutoresizingMask(ui::kResizeNone);
            getView()->addChild(bottomFiller_);
        }
        bottomFiller_->setPosition({0, size.height - bottom});
        bottomFiller_->setSize({size.width, bottom});
    } else if (bottomFiller_) {
        bottomFiller_->removeFromParent(true);
        bottomFiller_.reset();
    }
    const float stripTop = size.height - kToolbarHeight - bottom - kPoeStripHeight;
    if (poeInfoView_) {
        poeInfoView_->setSize({size.width, kPoeStripHeight});
        poeInfoView_->setInPosition({0, stripTop});
    }
    if (deviceList_->isViewLoaded()) {
        const bool stripIn = poeInfoView_ && poeInfoView_->isIn();
        deviceList_->getView()->setPosition({0, 0});
        deviceList_->getView()->setSize(
            {size.width, stripIn ? stripTop : size.height - kToolbarHeight - bottom});
    }
    if (addDevicesController_ != nullptr && addDevicesController_->isViewLoaded()) {
        addDevicesController_->getView()->setSize({size.width, size.height - kToolbarHeight - bottom});
    }
    listSizeChanged();
}

void DeviceManagementController::listSizeChanged() {
    if (addDevicesController_ != nullptr && addDevicesController_->isViewLoaded()) {
        addDevicesController_->getView()->setNeedsLayout(false);
    }
    if (!toolbar_ || addButton_ == nullptr) {
        return;
    }
    const UISize bar = toolbar_->getSize();
    const float y = (bar.height - 40) / 2;
    const float xs[] = {bar.width / 4 - 30, (bar.width - 40) / 2, 3 * bar.width / 4 - 10};
    ui::UIButton* buttons[] = {addButton_.get(), removeButton_.get(), exportButton_.get()};
    for (int i = 0; i < 3; ++i) {
        buttons[i]->setPosition({xs[i], y});
        buttons[i]->setSize({40, 40});
    }
    deviceList_->layoutSearchControls();
}

void DeviceManagementController::toggleEditing() {
    const bool editing = !deviceList_->isEditing();
    deviceList_->setEditing(editing, true);
    setRemoveGlyphActive(editing);
}

void DeviceManagementController::endListEditing() {
    if (deviceList_->isEditing()) {
        deviceList_->setEditing(false, true);
    }
    setRemoveGlyphActive(false);
}

void DeviceManagementController::setRemoveGlyphActive(bool active) {
    if (removeButton_) {
        removeButton_->setTextColor(active ? kDmEditing : kDmWhite, kDmNormalState);
    }
}

void DeviceManagementController::devicesDidReload() {
    deviceList_->devicesDidReload();
}
void DeviceManagementController::selectionDidClear() {
    deviceList_->selectionDidClear();
}
void DeviceManagementController::selectRow(model::IndexPath path) {
    deviceList_->selectRow(path);
    revealList();
}
void DeviceManagementController::rowInserted(model::IndexPath path, bool select) {
    deviceList_->rowInserted(path, select);
    revealList();
}
void DeviceManagementController::rowDidUpdate(model::IndexPath path) {
    deviceList_->rowDidUpdate(path);
}

void DeviceManagementController::rowRemoved(model::IndexPath path) {
    deviceList_->rowRemoved(path);
    if (model_.activeDevices().empty() && model_.completedDevices().empty() && deviceList_->isEditing()) {
        endListEditing();
    }
}

void DeviceManagementController::observeProjectSettings(NotificationsManager* notifications) {
    if (notifications_ != nullptr) {
        notifications_->removeObserver(this);
    }
    notifications_ = notifications;
    if (notifications_ != nullptr) {
        notifications_->addObserver(this, NID_ProjectSettingsSaved,
                                    &DeviceManagementController::onProjectSettingsSaved);
    }
}

void DeviceManagementController::onProjectSettingsSaved(void* observer, void*) {
    static_cast<DeviceManagementController*>(observer)->showStartHint();
}

void DeviceManagementController::showStartHint() {
    if (!model_.isRegularProject() || !model_.getProject().devices.empty() || addButton_ == nullptr ||
        isAddDevicesMenuShown()) {
        return;
    }
    ui::UIViewManager* manager = ui::getUIViewManager();
    if (ui::IUINotificationCenter* center = manager != nullptr ? manager->getNotificationCenter() : nullptr) {
        center->showInteractionHint(addButton_, ui::localized(ui::TextId::StartAddingCameras), kDmHintKind,
                                    kDmHintDark);
    }
}

UISize DeviceManagementController::menuSize() {
    const UISize size = getView()->getSize();
    const float bottom = getView()->getSafeAreaInsets().bottom;
    return {size.width, std::max(0.0f, size.height - kToolbarHeight - bottom)};
}

void DeviceManagementController::addCamerasMenuAvailable() {
    if (!model_.isSingleCameraProject() || !isViewLoaded() || addDevicesController_ != nullptr ||
        !makeAddCamerasMenu) {
        return;
    }
    addDevicesController_ = makeAddCamerasMenu();
    if (addDevicesController_ == nullptr) {
        return;
    }
    addChildViewController(addDevicesController_);
    std::shared_ptr<ui::UIView> menu = addDevicesController_->getView();
    const UISize size = getView()->getSize();
    menu->setPosition({0, 0});
    menu->setSize({size.width, std::max(0.0f, size.height - getView()->getSafeAreaInsets().bottom)});
    menu->setAutoresizingMask(kDmFollowSize);
    getView()->addChild(menu);
}

bool DeviceManagementController::isAddDevicesMenuShown() const {
    return menuShown_ || (addCamerasShown && addCamerasShown());
}

void DeviceManagementController::showAddDevicesMenu() {
    if (!isViewLoaded() || !model_.isRegularProject()) {
        return;
    }
    if (addDevicesController_ == nullptr && makeAddCamerasMenu) {
        addDevicesController_ = makeAddCamerasMenu();
    }
    if (addDevicesController_ == nullptr) {
        return;
    }
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
    if (!menuShown_) {
        addChildViewController(addDevicesController_);
    }
    menuShown_ = true;
    std::shared_ptr<ui::UIView> menu = addDevicesController_->getView();
    const UISize size = menuSize();
    menu->setSize(size);
    menu->setAutoresizingMask(kDmFollowSize);
    if (menu->getParent() != getView().get()) {
        menu->setPosition({-size.width, 0});
        getView()->addChild(menu);
    }
    toolbar_->bringToFront();
    backButton_->setAlpha(0);
    backButton_->setHidden(false);
    if (model::DeviceData* selected = model_.selectedDevice()) {
        model_.deselectDeviceAt(model_.indexPathOfDevice(selected));
    }
    std::shared_ptr<ui::UIView> list = deviceList_->getView();
    ui::UIAnimation::animate(
        ui::UIAnimation::manager(), kSlideSeconds,
        [this, menu](ui::UIAnimationController*) {
            menu->setPosition({0, 0});
            for (ui::UIButton* button : {addButton_.get(), removeButton_.get(), exportButton_.get()}) {
                button->setAlpha(0);
            }
            backButton_->setAlpha(1);
        },
        [this, list](ui::UIAnimationResult, ui::UIAnimationTrack*) {
            for (ui::UIButton* button : {addButton_.get(), removeButton_.get(), exportButton_.get()}) {
                button->setHidden(true);
            }
            list->setHidden(true);
        },
        ui::UIEasing::CubicOut, kDmSlideOptions, this);
}

void DeviceManagementController::revealList() {
    if (!menuShown_) {
        // The menu as the workspace presents it by itself.
        if (addCamerasShown && addCamerasShown() && closeAddCameras) {
            closeAddCameras();
        }
        return;
    }
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
    menuShown_ = false;
    for (ui::UIButton* button : {addButton_.get(), removeButton_.get(), exportButton_.get()}) {
        button->setHidden(false);
    }
    deviceList_->getView()->setHidden(false);
    std::shared_ptr<ui::UIView> menu = addDevicesController_->getView();
    const float width = getView()->getSize().width;
    std::weak_ptr<ui::UIViewController> weakMenu = addDevicesController_;
    ui::UIAnimation::animate(
        ui::UIAnimation::manager(), kSlideSeconds,
        [this, menu, width](ui::UIAnimationController*) {
            menu->setPosition({-width, 0});
            for (ui::UIButton* button : {addButton_.get(), removeButton_.get(), exportButton_.get()}) {
                button->setAlpha(1);
            }
            backButton_->setAlpha(0);
        },
        [this, menu, weakMenu](ui::UIAnimationResult, ui::UIAnimationTrack*) {
            if (menuShown_) {
                return; // opened again meanwhile
            }
            backButton_->setHidden(true);
            menu->removeFromParent(false);
            if (std::shared_ptr<ui::UIViewController> controller = weakMenu.lock()) {
                removeChildViewController(controller.get());
            }
        },
        ui::UIEasing::CubicOut, kDmSlideOptions, this);
}
