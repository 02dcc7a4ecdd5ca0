#include "projectconfiguration/workspace_panes.h"

#include "common/window_close_button.h"
#include "devicemanagement/adding/device_info_controller.h"
#include "devicemanagement/configuration/root_configuration_controller.h"
#include "devicemanagement/device_management_controller.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "devicemanagement/wifi/wifi_info_link.h"
#include "devicemanagement/wifi/wifi_info_view.h"
#include "model/project_model.h"
#include "projectconfiguration/preview_panel_toggle_button.h"
#include "projectconfiguration/workspace_adding_cameras.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/event.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/localized_strings.h"
#include "ui/more_control.h"
#include "ui/navigation_bar.h"
#include "ui/style.h"
#include "ui/view_controller.h"
#include "ui/view_manager.h"
#include "ui/window.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint32_t kWsPaneIcons[3] = {120, 121, 122};
constexpr UIColor kWsPreviewBackground{0.9216f, 0.9294f, 0.9412f, 1};
constexpr UIColor kWsShadowColor{0, 0, 0, 0.25f};
constexpr UIColor kWsPaneText{0.4784f, 0.4980f, 0.5333f, 1};
constexpr UIColor kWsToggleHighlight{0.2235f, 0.7529f, 1.0f, 1};
constexpr float kWsHeaderHeight = 60;
constexpr float kWsSettingsButtonWidth = 44;
// The width of the header's "more" control.
constexpr float kWsHeaderMenuWidth = 36;
constexpr std::uint32_t kWsAddCamerasIcon = 119;

UIColor wsSlate(std::uint32_t level) {
    return ui::shadeColor(ui::UIStyle::getCorporateColor(9), level);
}

void wsPlace(ui::UIView* view, const workspace::Frame& frame) {
    if (view != nullptr) {
        view->setPosition({frame.x, frame.y});
        view->setSize({frame.width, frame.height});
    }
}

ui::UIViewManager* wsPanesManager() {
    return ui::getUIViewManager();
}

} // namespace

// Closes a floating preview panel when the user presses into the configuration; never takes the event.
class WorkspacePanes::ConfigurationPressHandler final : public ui::UIEventHandler {
public:
    explicit ConfigurationPressHandler(WorkspacePanes& owner) : owner_(owner) {}
    ui::UIEventResult onPreviewEvent(ui::UIEventDispatch& dispatch) override {
        const ui::UIEvent* event = dispatch.getEvent(true);
        if (view_ != nullptr && event != nullptr && event->type == ui::UET_PointerDown &&
            view_->isPointerInside(*event, nullptr, 0)) {
            owner_.onConfigurationPressed();
        }
        return {};
    }
    void onAttached(bool attached, ui::UIView* view) override { view_ = attached ? view : nullptr; }

private:
    WorkspacePanes& owner_;
    ui::UIView* view_ = nullptr;
};

WorkspacePanes::WorkspacePanes(ui::UIViewController& screen, model::ProjectModel& model,
                               const AppServices& services, DeviceManagementController& deviceManagement,
                               devicemanagement::DeviceInfoController& deviceInfo,
                               RootConfigurationController& configurationRoot,
                               const WorkspaceAddingCameras& adding, bool cloudStatus,
                               utils::AliveFlag::Watch alive, Hooks hooks)
    : screen_(screen), model_(model), services_(services), deviceManagement_(deviceManagement),
      deviceInfo_(deviceInfo), configurationRoot_(configurationRoot), adding_(adding),
      cloudStatus_(cloudStatus), alive_(std::move(alive)), hooks_(std::move(hooks)),
      eventHandler_(std::make_unique<ConfigurationPressHandler>(*this)) {}

WorkspacePanes::~WorkspacePanes() = default;

void WorkspacePanes::detachConfigurationView() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (configurationView_) {
        configurationView_->setEventHandler(nullptr);
    }
}

void WorkspacePanes::releaseViews() {
    KV_ASSERT_OWNER_THREAD(thread_);
    eventHandler_.reset();
    previewToggle_.reset();
    // The strip leaves the view tree with the workspace, and its link stops following the Wi-Fi module,
    // which may go next.
    if (wifiInfo_) {
        wifiInfo_->view()->removeFromParent(true);
    }
    wifiInfo_.reset();
    previewPanel_.reset();
    if (headerBar_) {
        headerBar_->actionHandler = nullptr;
    }
    headerBar_.reset();
    navigationBar_.reset();
    tabStrip_.reset();
    paneButtons_.removeAllButtons();
    deviceListView_.reset();
    configurationView_.reset();
}

void WorkspacePanes::onViewLayout(UISize size) {
    KV_ASSERT_OWNER_THREAD(thread_);
    layoutWorkspace(size);
    applyHiddenViews(hiddenViews_);
}

void WorkspacePanes::onScaleChanged() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (screen_.isViewLoaded()) {
        relayout(false);
    }
}

void WorkspacePanes::updateAddButton() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (addButton_) {
        addButton_->setHidden(adding_.screens() == nullptr);
    }
}

void WorkspacePanes::build(ui::UIView& root) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const UISize size = root.getSize();
    root.setBackgroundColor({1, 1, 1, 1});
    configurationView_ = configurationRoot_.getView();
    configurationView_->setIdentifier("projwo0-2#UIView");
    configurationView_->setAutoresizingMask(ui::kResizeNone);
    configurationView_->setBackgroundColor({1, 1, 1, 1});
    configurationView_->setEventHandler(eventHandler_.get());
    root.addChild(configurationView_);
    buildHeader(root, size.width);
    buildPreviewPanel(root, size.height);
    deviceListView_ = deviceManagement_.getView();
    deviceListView_->setIdentifier("projwo0-1#UIView");
    deviceListView_->setAutoresizingMask(ui::kResizeNone);
    deviceListView_->setBackgroundColor(wsSlate(5));
    root.addChild(deviceListView_);
    buildTabStrip(root, size.width);
    listShadow_ = ui::makeSharedUIView("projwo0-8#UIView", {0, 0}, {0, 0});
    listShadow_->setOutline({0, 5, 0, 0}, kWsShadowColor);
    root.addChild(listShadow_);
    stripShadow_ = ui::makeSharedUIView("projwo0-9#UIView", {0, 0}, {0, 0});
    stripShadow_->setOutline({0, 0, 5, 0}, kWsShadowColor);
    root.addChild(stripShadow_);
    updateHeaderTexts();
    layoutWorkspace({workspace::kVeryWideLimit, size.height});
}

void WorkspacePanes::buildHeader(ui::UIView& root, float width) {
    navigationBar_ = ui::makeSharedView<ui::UINavigationBar>("projwo0-4#UINavigationBar", math::vec2{0, 0},
                                                             UISize{width, kWsHeaderHeight}, nullptr);
    navigationBar_->setComponents(0);
    navigationBar_->setBackgroundColor({1, 1, 1, 1});
    navigationBar_->setBorder(ui::UIStyle::getCorporateColor(8), 8, 1);
    root.addChild(navigationBar_);
    headerBar_ = ui::makeSharedView<ProjectHeaderBar>("projwo0-3#ProjectHeaderBar", math::vec2{0, 0},
                                                      UISize{width, kWsHeaderHeight},
                                                      model_.getProject().info_, services_.notifications);
    headerBar_->build();
    headerBar_->setBackgroundColor(wsSlate(5));
    headerBar_->setBackButtonStyle(1, {{1, 1, 1, 1}, 12, 0});
    headerBar_->onBackPressed = [this](ui::UINavigationBar*) { goBack(); };
    headerBar_->actionHandler = [this](int action) { hooks_.headerAction(action); };
    // The single-camera assistant offers only the installation tools; the cloud status needs the
    // program's cloud error list.
    if (!model_.isSingleCameraProject()) {
        headerBar_->setMenuItemVisible(ProjectHeaderBar::kActionProjectSettings, true);
        if (cloudStatus_) {
            headerBar_->setMenuItemVisible(ProjectHeaderBar::kActionCloudStatus, true);
        }
    }
    headerBar_->setMenuItemVisible(ProjectHeaderBar::kActionInstallationTools, true);
    root.addChild(headerBar_);
    // The ways to add cameras, for a program that has the adding screens.
    addButton_ = ui::makeSharedView<ui::UIButton>("projwo1-3#UIButton", math::vec2{0, 0},
                                                  UISize{kWsSettingsButtonWidth, kWsSettingsButtonWidth},
                                                  ui::getIconGlyph(kWsAddCamerasIcon));
    addButton_->setFont(ui::kFontIcon32, 0, 63);
    addButton_->setTextColor({1, 1, 1, 1}, 63);
    addButton_->setBackgroundColor({0, 0, 0, 0}, 63);
    addButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { hooks_.addCameras(); };
    addButton_->setHidden(adding_.screens() == nullptr);
    headerBar_->addChild(addButton_);
    headerBar_->moveAbove(navigationBar_);
}

void WorkspacePanes::buildPreviewPanel(ui::UIView& root, float height) {
    previewPanel_ = ui::makeSharedUIView("projwo0-5#UIView", {0, 0}, {workspace::kPreviewWidth + 26, height});
    previewPanel_->setBackgroundColor(kWsPreviewBackground);
    previewPanel_->setUserInteractionMode(3);
    previewPanel_->setOutline({0, 5, 0, 0}, kWsShadowColor);
    root.addChild(previewPanel_);
    std::shared_ptr<ui::UIView> info = deviceInfo_.getView();
    info->setIdentifier("projwo0-6#UIView");
    info->setPosition({0, 0});
    info->setSize(previewPanel_->getSize());
    info->setAutoresizingMask(ui::kResizeStretch);
    info->setBackgroundColor(kWsPreviewBackground);
    previewPanel_->addChild(info);
    // The computer's current WLAN, for a program with the Wi-Fi connection module.
    if (services_.wifiModule != nullptr) {
        auto strip = ui::makeSharedView<devicemanagement::WifiInfoView>(
            "projwo0-10#WifiInfoView", math::vec2{10, 10}, UISize{info->getSize().width - 20, 50});
        strip->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
        info->addChild(strip);
        wifiInfo_ = std::make_unique<devicemanagement::WifiInfoLink>(*services_.wifiModule, std::move(strip));
    }
    previewToggle_ = ui::makeSharedView<PreviewPanelToggleButton>("projwo0-7#PreviewPanelToggleButton", 10.0f,
                                                                  math::vec2{0, height / 2},
                                                                  UISize{31, workspace::kToggleHeight});
    previewToggle_->setColors(ui::UIStyle::getCorporateColor(4), kWsToggleHighlight);
    previewToggle_->pressHandler = [this](PreviewPanelToggleButton*, const ui::UIEvent&) {
        // The tab has already turned; the panel follows from the state it had.
        previewOpen_ = !previewToggle_->isOpen();
        togglePreviewPanel();
    };
    previewPanel_->addChild(previewToggle_);
}

void WorkspacePanes::buildTabStrip(ui::UIView& root, float width) {
    tabStrip_ = ui::makeSharedUIView("projwo1-2#UIView", {0, 0}, {width, workspace::kStripHeight});
    tabStrip_->setBackgroundColor(wsSlate(6));
    root.addChild(tabStrip_);
    static const char* const kIdentifiers[3] = {"projwo1-3#UIToggleButton", "projwo1-4#UIToggleButton",
                                                "projwo1-5#UIToggleButton"};
    for (int i = 0; i < 3; ++i) {
        auto button = ui::makeSharedView<ui::UIToggleButton>(
            kIdentifiers[i], math::vec2{80.0f * static_cast<float>(i), 0},
            UISize{80, workspace::kStripHeight}, ui::UIToggleButton::kText, ui::getIconGlyph(kWsPaneIcons[i]),
            0);
        button->setTag(i);
        button->setFont(ui::kFontSymbol32, 0, 63);
        button->setTextColor(kWsPaneText, 63);
        button->setTextColor({1, 1, 1, 1}, 14);
        button->setBackgroundColor(wsSlate(6), 63);
        button->setBackgroundColor(ui::UIStyle::getCorporateColor(4), 14);
        tabStrip_->addChild(button);
        paneButtons_.addButton(button);
    }
    pane_ = workspace::P_DeviceList;
    paneButtons_.selectButtonWithTag(0, false, false);
    paneButtons_.selectionChanged = [this](ui::UIButton* button) {
        if (button != nullptr) {
            showPane(button->getTag());
        }
    };
}

void WorkspacePanes::updateHeaderTexts() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!headerBar_) {
        return;
    }
    if (model_.isSingleCameraProject()) {
        headerBar_->setTitle(ui::localized(ui::TextId::SingleCameraAssistantWs));
        return;
    }
    const project::ProjectInfo& info = model_.getProject().info_;
    headerBar_->setTitle(info.label);
    headerBar_->setSubtitle(info.location);
}

ui::UIButton* WorkspacePanes::getCloudButton() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return headerBar_ ? headerBar_->getMenuItem(ProjectHeaderBar::kActionCloudStatus) : nullptr;
}

void WorkspacePanes::keepHeaderClearOfCaption() {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::int32_t state = screen_.getCurrentState();
    if (!headerBar_ || !screen_.isViewLoaded() || (state != ui::AS_WillAppear && state != ui::AS_DidAppear)) {
        return;
    }
    ui::UIView* more = headerBar_->getMoreControl();
    if (more == nullptr || more->isHidden()) {
        return;
    }
    // The header places the control at its right end when it lays out; that comes first.
    headerBar_->updateLayout(false);
    const float width = headerBar_->getSize().width;
    float captionLeft = width;
    if (ui::UIViewManager* manager = wsPanesManager()) {
        captionLeft = manager->getCaptionRect().left;
    }
    more->setPosition(
        {std::min(width, captionLeft) - kWsHeaderMenuWidth, screen_.getView()->getSafeAreaInsets().top});
    headerBar_->keepCloseButtonBesideMenu();
}

void WorkspacePanes::layoutWorkspace(UISize size) {
    if (!headerBar_) {
        return;
    }
    workspace::LayoutInput in;
    in.size = size;
    ui::UIViewManager* manager = wsPanesManager();
    if (manager != nullptr && manager->getWindow() != nullptr) {
        in.barHeight = manager->getWindow()->getMetrics()->barHeight;
        in.scale = std::max(1.0f, manager->getWindowScale());
        const UIRect caption = manager->getCaptionRect();
        in.captionWidth = std::max(0.0f, caption.right - caption.left);
    }
    if (screen_.isViewLoaded()) {
        in.padding = screen_.getView()->getSafeAreaInsets();
    }
    in.previewOpen = previewOpen_;
    in.pane = pane_;
    in.regularProject = model_.isRegularProject();
    // The header's components by width (a strip under narrow headers); the header draws its own
    // title.
    headerBar_->setComponents(size.width < workspace::kNarrowLimit ? 9u : 1u);
    in.headerHeight = headerBar_->setBarHeight({size.width, in.barHeight}).height;
    layout_ = workspace::computeLayout(in);
    hiddenViews_ = layout_.hiddenViews;
    previewFloating_ = layout_.previewFloating;
    const UISize listBefore = deviceListView_->getSize();
    updateCloseButtons(layout_.narrow);
    applyLayout();
    const UISize listAfter = deviceListView_->getSize();
    if ((listAfter.width != listBefore.width || listAfter.height != listBefore.height)) {
        deviceManagement_.listSizeChanged();
    }
    keepHeaderClearOfCaption();
}

void WorkspacePanes::updateCloseButtons(bool narrow) {
    KV_ASSERT_OWNER_THREAD(thread_);
    ui::UINavigationBar& top = narrow ? *headerBar_ : *navigationBar_;
    placeWindowCloseButton(wsPanesManager(), top, narrow ? navigationBar_.get() : headerBar_.get());
}

void WorkspacePanes::applyLayout() {
    const workspace::LayoutResult& l = layout_;
    headerBar_->setSize({l.header.width, l.header.height});
    // The add button sits left of the header's menu and close button; the title stays clear of it.
    float menuWidth = headerBar_->getMoreControl()->isHidden() ? 0 : kWsHeaderMenuWidth;
    if (const std::shared_ptr<ui::UIButton>& close = headerBar_->getCloseButton()) {
        menuWidth += close->getSize().width;
    }
    addButton_->setPosition({std::max(0.0f, l.header.width - menuWidth - kWsSettingsButtonWidth - 8),
                             std::max(0.0f, l.header.height - kWsSettingsButtonWidth) * 0.5f});
    float titleWidth = l.maxTitleWidth;
    if (!addButton_->isHidden()) {
        const float clear = std::max(0.0f, l.header.width - menuWidth - kWsSettingsButtonWidth - 16 - 48);
        titleWidth = titleWidth < 0 ? clear : std::min(titleWidth, clear);
    }
    headerBar_->setMaxTitleWidth(titleWidth);
    // The bar takes the header's height as its own: given only as a size, it would put its own height
    // back and ask every ancestor for another layout pass.
    navigationBar_->setPosition({l.navigationBar.x, l.navigationBar.y});
    navigationBar_->setFrameHeight({l.navigationBar.width, l.navigationBar.height});
    if (!l.narrow) {
        navigationBar_->setBorder(wsSlate(5), 8, 1);
    }
    wsPlace(deviceListView_.get(), l.deviceList);
    wsPlace(configurationView_.get(), l.configuration);
    wsPlace(previewPanel_.get(), l.preview);
    wsPlace(tabStrip_.get(), l.tabStrip);
    wsPlace(stripShadow_.get(), l.stripShadow);
    wsPlace(listShadow_.get(), l.listShadow);
    for (int i = 0; i < paneButtons_.getButtonCount(); ++i) {
        if (std::shared_ptr<ui::UIButton> button = paneButtons_.getButtonAt(i)) {
            wsPlace(button.get(), l.paneButtons[static_cast<std::size_t>(i)]);
        }
    }
    previewToggle_->setPosition(l.togglePosition);
}

void WorkspacePanes::applyHiddenViews(std::uint32_t mask) {
    if (!headerBar_) {
        return;
    }
    deviceListView_->setHidden((mask & workspace::HV_DeviceList) != 0);
    configurationView_->setHidden((mask & workspace::HV_Configuration) != 0);
    previewPanel_->setHidden((mask & workspace::HV_Preview) != 0);
    tabStrip_->setHidden((mask & workspace::HV_TabStrip) != 0);
    stripShadow_->setHidden((mask & workspace::HV_TabStrip) != 0);
    previewToggle_->setHidden((mask & workspace::HV_PreviewToggle) != 0);
    listShadow_->setHidden((mask & workspace::HV_ListShadow) != 0);
    updateDeviceInfoShown();
}

void WorkspacePanes::updateDeviceInfoShown() {
    deviceInfo_.setContentInsets({layout_.companionLeft, 0, layout_.companionRight, 10});
    deviceInfo_.setShown(previewOpen_ && (hiddenViews_ & workspace::HV_Preview) == 0);
}

void WorkspacePanes::relayout(bool animated) {
    if (!screen_.isViewLoaded()) {
        return;
    }
    const UISize size = screen_.getView()->getSize();
    if (!animated) {
        layoutWorkspace(size);
        applyHiddenViews(hiddenViews_);
        return;
    }
    const utils::AliveFlag::Watch alive = alive_;
    ui::UIAnimation::animate(
        ui::UIAnimation::manager(), 0.3f,
        [this, size](ui::UIAnimationController*) {
            applyHiddenViews(hiddenViews_ & workspace::HV_ListShadow);
            layoutWorkspace(size);
        },
        [this, alive](ui::UIAnimationResult result, ui::UIAnimationTrack*) {
            if (alive.alive() && result != ui::UIAnimationResult::EAS_Replaced) {
                applyHiddenViews(hiddenViews_);
            }
        },
        ui::UIEasing::CubicOut, 10, &screen_, &screen_);
}

void WorkspacePanes::showPane(std::int32_t pane) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (pane == pane_ || pane < workspace::P_DeviceList || pane > workspace::P_Preview) {
        return;
    }
    pane_ = pane;
    if (pane != workspace::P_DeviceList) {
        const bool wide =
            screen_.isViewLoaded() && screen_.getView()->getSize().width >= workspace::kWideLimit;
        previewOpen_ = pane == workspace::P_Preview || wide;
        if (previewToggle_) {
            previewToggle_->setOpen(previewOpen_);
        }
    }
    paneButtons_.selectButtonWithTag(pane, false, false);
    relayout(true);
}

void WorkspacePanes::togglePreviewPanel() {
    KV_ASSERT_OWNER_THREAD(thread_);
    const bool wasOpen = previewOpen_;
    previewOpen_ = !previewOpen_;
    if (previewToggle_) {
        previewToggle_->setOpen(previewOpen_);
    }
    if (wasOpen && pane_ == workspace::P_Preview && (hiddenViews_ & workspace::HV_TabStrip) == 0) {
        showPane(workspace::P_Configuration);
    } else if (!wasOpen && pane_ == workspace::P_Configuration) {
        showPane(workspace::P_Preview);
    } else {
        relayout(true);
    }
}

void WorkspacePanes::onConfigurationPressed() {
    if (previewFloating_ && screen_.isViewLoaded() &&
        screen_.getView()->getSize().width < workspace::kNarrowLimit) {
        showPane(workspace::P_Configuration);
    }
}

void WorkspacePanes::showDeviceList() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (pane_ == workspace::P_DeviceList) {
        return;
    }
    pane_ = workspace::P_DeviceList;
    paneButtons_.selectButtonWithTag(0, false, false);
    relayout(true);
}

void WorkspacePanes::revealConfiguration(bool reveal) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!reveal) {
        return;
    }
    showPane(workspace::P_Configuration);
    if (screen_.isViewLoaded() && screen_.getView()->getSize().width >= workspace::kWideLimit &&
        !previewOpen_) {
        togglePreviewPanel();
    }
}

void WorkspacePanes::goBack() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if ((hiddenViews_ & workspace::HV_TabStrip) != 0 || pane_ == workspace::P_DeviceList) {
        hooks_.leaveProject();
        return;
    }
    if (pane_ == workspace::P_Configuration) {
        showDeviceList();
    } else {
        showPane(workspace::P_Configuration);
    }
}
