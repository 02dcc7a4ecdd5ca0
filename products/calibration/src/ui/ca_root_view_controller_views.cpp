// The calibration root controller's screen: the header with the leave and menu buttons, the project title
// and the four stage tabs with their status dots and chevrons; the stage toolbar; the content area into
// which the active stage's views go; the menus (the side navigation when the calibration stands alone, the
// more menu when it is embedded); the landing and project pages beside the side navigation; and the cover
// of a window that is too small.
#include "ui/ca_root_view_controller.h"

#include "project/ca_project.h"
#include "project/ca_user_data.h"
#include "stages/ca_stage_common.h"
#include "ui/button.h"
#include "ui/ca_onboarding.h"
#include "ui/ca_stage_status_indicator.h"
#include "ui/content_occlusion_view.h"
#include "ui/font_styles.h"
#include "ui/icon_button.h"
#include "ui/image.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/landing_page.h"
#include "ui/localized_strings.h"
#include "ui/more_control.h"
#include "ui/project_page.h"
#include "ui/side_navigation.h"
#include "ui/style.h"
#include "ui/toolbar.h"
#include "ui/view.h"
#include "ui/view_controller_root_view.h"
#include "ui/view_manager.h"
#include "ui/window.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr float kRootViewsHeaderHeight = 72;
constexpr float kRootViewsHeaderButtonWidth = 48;
constexpr float kRootViewsTitleRight = 350;
constexpr float kRootViewsTabTop = 16;
constexpr float kRootViewsTabHeight = 30;
constexpr float kRootViewsTabGap = 20;
constexpr float kRootViewsChevronWidth = 15;
constexpr float kRootViewsToolbarHeight = 48;
constexpr float kRootViewsPageLeft = 240;
constexpr float kRootViewsWideWindow = 1194;
constexpr float kRootViewsDividerWidth = 5;
constexpr float kRootViewsStripHeight = 8;
constexpr char kRootViewsStripImage[] = "ui-toolkit/flowband/flowband_strip.png";
constexpr uint32_t kRootViewsAllStates = 63;
constexpr ui::TextId kRootViewsTabTexts[CaRootViewController::kStageCount + 1] = {
    ui::TextId::Unknown, ui::TextId::Scenario, ui::TextId::Distortion, ui::TextId::Perspective,
    ui::TextId::Finish};
constexpr char16_t kRootViewsLeaveGlyph[] = u"\uE0A0";
constexpr char16_t kRootViewsMenuGlyph[] = u"\uE234";
constexpr char16_t kRootViewsChevronGlyph[] = u"\uE181";
constexpr char16_t kRootViewsMoreGlyph[] = u"\uE47C";
constexpr char16_t kRootViewsCoverLeaveGlyph[] = u"\uE0A0";

constexpr UIColor kRootViewsWhite{1, 1, 1, 1};
constexpr UIColor kRootViewsBlack{0, 0, 0, 1};
constexpr UIColor kRootViewsLightGrey{191.0f / 255, 192.0f / 255, 194.0f / 255, 1};
constexpr UIColor kRootViewsBlue{0, 142.0f / 255, 207.0f / 255, 1};
constexpr UIColor kRootViewsDarkBlue{0, 86.0f / 255, 145.0f / 255, 1};
constexpr UIColor kRootViewsGreen{120.0f / 255, 190.0f / 255, 32.0f / 255, 1};

// The icon font has no glyph for some of the entries' own icons; the nearest ones it has stand in.
// The entries of the more menu, in their order.
struct RootViewsMoreEntry {
    int32_t menuItem;
    const char* identifier;
    const char16_t* glyph;
    ui::TextId text;
};
constexpr int kRootViewsMoreExport = 0;
constexpr int kRootViewsMoreImport = 1;
constexpr int kRootViewsMoreFromCamera = 2;
constexpr int kRootViewsMoreDiscard = 3;
constexpr int kRootViewsMoreProject = 4;
constexpr RootViewsMoreEntry kRootViewsMoreEntries[] = {
    {CaRootViewController::kMenuSave, "root_c0-11#UIIconButton", u"\uE42F",
     ui::TextId::ExportCalibrationFile},
    {CaRootViewController::kMenuOpen, "root_c0-12#UIIconButton", u"\uE430",
     ui::TextId::ImportCalibrationFile},
    {CaRootViewController::kMenuOpen, "-#UIIconButton", u"\uF204", ui::TextId::ImportFromCamera},
    {CaRootViewController::kMenuDiscard, "-#UIIconButton", u"\uE118", ui::TextId::DiscardCalibrationData},
    // The project page, which the side navigation shows beside it.
    {0, "root_c0-16#UIIconButton", u"\uE45E", ui::TextId::ProjectInformation},
};

// The window's compact layout (layout mode 1) shows the blue strip below the header.
bool rootViewsCompactLayout() {
    ui::UIViewManager* manager = ui::getUIViewManager();
    ui::UIWindow* window = manager != nullptr ? manager->getWindow() : nullptr;
    return window != nullptr && window->getMetrics()->layoutMode == 1;
}

UIColor rootViewsChevronColour(bool reached) {
    return reached ? kRootViewsGreen : ui::shadeColor(kRootViewsLightGrey, 1);
}

std::shared_ptr<ui::UIButton> rootViewsHeaderButton(const char* identifier, float x, const char16_t* text) {
    auto button = ui::makeSharedView<ui::UIButton>(
        identifier, math::vec2{x, 0}, UISize{kRootViewsHeaderButtonWidth, kRootViewsHeaderHeight}, text);
    button->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
    ui::UIStyle::applyActionButtonStyle(button.get(), static_cast<int32_t>(ui::UIActionButtonKind::TextOnly),
                                        nullptr);
    button->setFont(ui::kFontIcon24, 0, kRootViewsAllStates);
    return button;
}

} // namespace

std::shared_ptr<ui::UIView> CaRootViewController::onLoadView() {
    // The controller's own root view, so that it lays its views out when the window changes.
    auto root = ui::makeSharedView<ui::UIViewControllerRootView>("root_c0-1#UIView", math::vec2{0, 0},
                                                                 UISize{kMinimumWidth, 768});
    root->setController(this);
    root->setBackgroundColor(kRootViewsWhite);
    toolbar_ = ui::makeSharedView<ui::UIToolbar>(
        "root_c0-5#UIToolbar", math::vec2{kRootViewsTitleRight, kRootViewsHeaderHeight},
        UISize{kMinimumWidth - kRootViewsTitleRight, kRootViewsToolbarHeight}, ui::UIToolbar::kLight);
    toolbar_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    toolbar_->setHidden(true);
    root->addChild(toolbar_);
    buildHeader(*root);
    if (rootViewsCompactLayout()) {
        stripImage_ = ui::makeSharedView<ui::UIImageView>("root_c0-9#UIImageView",
                                                          math::vec2{0, kRootViewsHeaderHeight},
                                                          UISize{kMinimumWidth, kRootViewsStripHeight});
        stripImage_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepBottom);
        ui::UIImage image;
        if (image.loadNamed(kRootViewsStripImage, 1)) {
            stripImage_->setImage(image);
        }
        stripImage_->setContentMode(6);
        root->addChild(stripImage_);
    }
    content_ = ui::makeSharedUIView("root_c0-F#UIView", math::vec2{0, kRootViewsHeaderHeight},
                                    UISize{kMinimumWidth, 768 - kRootViewsHeaderHeight});
    content_->setAutoresizingMask(ui::kResizeStretch);
    root->addChild(content_);
    toolbar_->bringToFront();
    buildMoreMenu();
    if (sideNavigation_ != nullptr) {
        sideNavigation_->setHostView(root);
    }
    applyTabs();
    if (activeStage_ > 0) {
        tabGroup_.selectButtonWithTag(activeStage_, false, true);
        installStageViews(stageViews_);
    }
    return root;
}

void CaRootViewController::buildHeader(ui::UIView& root) {
    header_ = ui::makeSharedUIView("root_c0-6#UIView", math::vec2{0, 0},
                                   UISize{kMinimumWidth, kRootViewsHeaderHeight});
    header_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    root.addChild(header_);
    float x = 0;
    if (options_.onFinished) {
        leaveButton_ = rootViewsHeaderButton(
            "root_c0-7#UIButton", x, options_.backText != nullptr ? options_.backText : kRootViewsLeaveGlyph);
        leaveButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { finish(); };
        header_->addChild(leaveButton_);
        x += kRootViewsHeaderButtonWidth;
    }
    if (options_.embedded == 0) {
        menuButton_ = rootViewsHeaderButton("root_c0-8#UIButton", x, kRootViewsMenuGlyph);
        menuButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
            if (!isSideNavigationOpen()) {
                openSideNavigation();
            }
        };
        header_->addChild(menuButton_);
        x += kRootViewsHeaderButtonWidth;
    }
    const float t = x + 16;
    const char16_t* name = getProjectName(project_);
    titleLabel_ = ui::makeSharedView<ui::UILabel>(
        "root_c0-A#UILabel", math::vec2{t, 14}, UISize{kRootViewsTitleRight - t, 22},
        name != nullptr && name[0] != 0 ? name : ui::localized(ui::TextId::Unnamed));
    subtitleLabel_ = ui::makeSharedView<ui::UILabel>("root_c0-B#UILabel", math::vec2{t, 36},
                                                     UISize{kRootViewsTitleRight - t, 22}, u"");
    titleLabel_->setFont(ui::kFontMedium, 0);
    subtitleLabel_->setFont(ui::kFontLight, 0);
    for (const auto& label : {titleLabel_, subtitleLabel_}) {
        label->setTextColor(kRootViewsBlack);
        label->setTextAlignment(0);
        label->setVerticalAlignment(0);
        label->setAutoresizingMask(ui::kResizeKeepTopLeft);
        header_->addChild(label);
    }

    float tabX = kRootViewsTitleRight + 16;
    for (int32_t i = 1; i <= kStageCount; ++i) {
        auto tab = ui::makeSharedView<ui::UIToggleButton>(
            "root_c0-C#UIToggleButton", math::vec2{tabX, kRootViewsTabTop}, UISize{150, kRootViewsTabHeight},
            ui::UIToggleButton::kText, ui::localized(kRootViewsTabTexts[i]), 0);
        ui::UIStyle::applyTabButtonStyle(tab.get());
        tab->setVerticalAlignment(2);
        tab->setBackgroundColor(kRootViewsWhite, kRootViewsAllStates);
        tab->setFont(ui::kFontLight, 0, kRootViewsAllStates);
        tab->setTag(i);
        const UIRect bounds = tab->getContentBounds();
        tab->setSize(UISize{bounds.right - bounds.left, kRootViewsTabHeight});
        tab->setEnabled(false);
        header_->addChild(tab);
        tabGroup_.addButton(tab);
        tabs_[static_cast<size_t>(i)] = tab;

        const float width = tab->getSize().width;
        auto indicator = ui::makeSharedView<CaStageStatusIndicator>(
            "root_c0-D#CaStageStatusIndicator", math::vec2{tabX, 1}, UISize{width, kRootViewsTabHeight});
        indicator->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
        indicator->setStatus(static_cast<int32_t>(CaStageStatus::Locked));
        header_->addChild(indicator);
        indicators_[static_cast<size_t>(i)] = indicator;
        tabX += width + kRootViewsTabGap;
        if (i < kStageCount) {
            auto chevron = ui::makeSharedView<ui::UILabel>(
                "root_c0-E#UILabel", math::vec2{tabX, kRootViewsTabTop},
                UISize{kRootViewsChevronWidth, kRootViewsTabHeight}, kRootViewsChevronGlyph);
            chevron->setFont(ui::kFontIcon24, 0);
            chevron->setTextAlignment(2);
            chevron->setVerticalAlignment(2);
            chevron->setTextColor(rootViewsChevronColour(false));
            header_->addChild(chevron);
            chevrons_[static_cast<size_t>(i + 1)] = chevron;
            tabX += kRootViewsChevronWidth + kRootViewsTabGap;
        }
    }
    tabGroup_.selectionChanged = [this](ui::UIButton* button) {
        if (button != nullptr && button->isSelected()) {
            setActiveStage(button->getTag());
        }
    };
}

void CaRootViewController::buildMoreMenu() {
    if (options_.embedded == 0 || options_.menuItems == 0) {
        return;
    }
    moreControl_ =
        ui::makeSharedView<ui::UIMoreControl>("root_c0-10#UIMoreControl", math::vec2{314, 0},
                                              UISize{36, kRootViewsHeaderHeight}, kRootViewsMoreGlyph);
    moreControl_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
    moreControl_->setHideWhenEmpty(true);
    moreControl_->setBackgroundColor(kRootViewsWhite);
    moreControl_->setButtonBackgroundColor(kRootViewsWhite, kRootViewsAllStates);
    moreControl_->setButtonTextColor(kRootViewsDarkBlue, kRootViewsAllStates);
    moreControl_->setButtonTextColor(ui::shadeColor(kRootViewsBlue, 1), ui::kButtonStateHover);
    moreControl_->setButtonTextColor(kRootViewsBlue, ui::kButtonStateSelected);
    header_->addChild(moreControl_);
    std::weak_ptr<ui::UIMoreControl> weak = moreControl_;
    for (int index = 0; index < static_cast<int>(std::size(kRootViewsMoreEntries)); ++index) {
        const RootViewsMoreEntry& entry = kRootViewsMoreEntries[index];
        const bool present = entry.menuItem != 0 ? (options_.menuItems & entry.menuItem) != 0 : true;
        if (!present) {
            continue;
        }
        auto button = ui::makeSharedView<ui::UIIconButton>(entry.identifier, entry.glyph, ui::kFontIcon24,
                                                           ui::localized(entry.text), math::vec2{0, 0},
                                                           UISize{200, 48}, ui::UIIconButton::kIconLeft);
        ui::UIStyle::applyActionButtonStyle(button.get(),
                                            static_cast<int32_t>(ui::UIActionButtonKind::TextOnly), nullptr);
        button->setMultiline(true);
        button->setTextAlignment(0);
        button->setFont(ui::kFontRegular, 0, kRootViewsAllStates);
        button->onClicked = [this, weak, index](ui::UIButton*, const ui::UIEvent&) {
            if (std::shared_ptr<ui::UIMoreControl> control = weak.lock()) {
                control->dismissMenu();
            }
            switch (index) {
            case kRootViewsMoreExport: {
                const char16_t* name = getProjectName(project_);
                showSavePicker(kFileCalibration, name);
                break;
            }
            case kRootViewsMoreImport:
                showOpenPicker(kFileCalibration);
                break;
            case kRootViewsMoreFromCamera:
                importFromCamera();
                break;
            case kRootViewsMoreDiscard:
                confirmDiscardCalibration();
                break;
            case kRootViewsMoreProject:
                openSideNavigation();
                break;
            default:
                break;
            }
        };
        moreControl_->addItem(button, true);
        if (index == kRootViewsMoreFromCamera) {
            // Enabled by the update while the camera holds calibrations.
            importFromCameraEntry_ = button;
            button->setEnabled(false);
        }
    }
}

void CaRootViewController::buildSideNavigation() {
    sideNavigation_ = std::make_unique<ui::SideNavigationPresenter>();
    std::vector<ui::SideNavigationItem> primary;
    auto add = [&primary](ui::TextId text, const char16_t* glyph, int id, auto action) {
        ui::SideNavigationItem& item = primary.emplace_back();
        item.title = ui::localized(text);
        item.glyph = glyph;
        item.id = id;
        item.action = [action](ui::UIButton*, const ui::UIEvent&) { action(); };
        return &item;
    };
    // Embedded, the side navigation only carries the project page: the more menu has the file entries.
    if (options_.embedded == 0) {
        const int32_t items = options_.menuItems;
        if ((items & kMenuOpen) != 0) {
            add(ui::TextId::OpenProject, u"\uE3F7", 0, [this] { showOpenPicker(kFileProject); });
        }
        if ((items & kMenuSave) != 0) {
            add(ui::TextId::SaveProject, u"\uE461", kNavigationSaveTag,
                [this] { showSavePicker(kFileProject, nullptr); });
        }
        if ((items & kMenuCamera) != 0) {
            add(ui::TextId::VarnethCamera, u"\uF204", 0, [this] { showConnectDialog(); });
        }
        if ((items & kMenuPortal) != 0) {
            add(ui::TextId::VarnethRelvaneRoot, u"\uE0F2", 0, [this] { showPortalDialog(); });
        }
        if ((items & kMenuImage) != 0) {
            add(ui::TextId::Image, u"\uF20D", 0, [this] { showImagePicker(); })->secondText =
                ui::localized(ui::TextId::CalibrateVarnethCameraSnapshot);
        }
        if ((items & kMenuExportProject) != 0) {
            add(ui::TextId::ExportProject, u"\uE42F", kNavigationExportTag, [this] { showExportPicker(); });
        }
        if (options_.onSettings) {
            add(ui::TextId::SettingsRoot, u"\uE23F", 0, [this] { options_.onSettings(); });
        }
    }
    sideNavigation_->setPrimaryItems(primary);

    std::vector<ui::SideNavigationItem> secondary(1);
    secondary[0].title = ui::localized(ui::TextId::ResetUserData);
    secondary[0].action = [this](ui::UIButton*, const ui::UIEvent&) {
        if (userData_ != nullptr) {
            resetUserData(userData_);
        }
        if (shownPage_ == nullptr && isSideNavigationOpen()) {
            closeSideNavigation();
        }
    };
    sideNavigation_->setSecondaryItems(secondary);
    sideNavigation_->onDidShow = [this] { showProjectPage(); };
    sideNavigation_->onWillHide = [this] { removeShownPage(); };
    setNavigationEntriesEnabled(false);
}

void CaRootViewController::setNavigationEntriesEnabled(bool enabled) {
    if (sideNavigation_ != nullptr) {
        sideNavigation_->setItemEnabled(kNavigationSaveTag, enabled);
        sideNavigation_->setItemEnabled(kNavigationExportTag, enabled);
    }
}

void CaRootViewController::openSideNavigation() {
    if (sideNavigation_ == nullptr || !isViewLoaded()) {
        return;
    }
    // Not dimmed: the page beside it is to be used.
    sideNavigation_->show(false, project_ != nullptr);
}

void CaRootViewController::closeSideNavigation() {
    if (sideNavigation_ != nullptr && isSideNavigationOpen()) {
        sideNavigation_->hide();
    }
}

bool CaRootViewController::isSideNavigationOpen() const {
    if (sideNavigation_ == nullptr) {
        return false;
    }
    return sideNavigation_->getPanel()->getParent() != nullptr && !sideNavigation_->getPanel()->isHidden();
}

void CaRootViewController::onUnloadView() {
    closeSideNavigation();
    removeStageViews();
    if (shownPage_ != nullptr) {
        shownPage_->removeFromParent(true);
        shownPage_.reset();
    }
    tabGroup_.removeAllButtons();
    tabs_ = {};
    indicators_ = {};
    chevrons_ = {};
    importFromCameraEntry_.reset();
    moreControl_.reset();
    toolbar_.reset();
    header_.reset();
    titleLabel_.reset();
    subtitleLabel_.reset();
    leaveButton_.reset();
    menuButton_.reset();
    content_.reset();
    stripImage_.reset();
    occlusion_.reset();
    if (auto* rootView = dynamic_cast<ui::UIViewControllerRootView*>(getView().get())) {
        rootView->setController(nullptr);
    }
}

void CaRootViewController::viewDidAppear() {
    ui::UIViewManager* manager = ui::getUIViewManager();
    std::shared_ptr<ui::UIView> root = isViewLoaded() ? getView() : nullptr;
    if (options_.noHelpButton == 0 && manager != nullptr && root != nullptr) {
        const ui::UIStyleMetrics metrics = ui::UIStyle::getResponsiveMetrics(root->getSize().width);
        const math::vec2 anchor{root->getSize().width - metrics.horizontalMargin,
                                metrics.barHeight / 2 + root->getSafeAreaInsets().top};
        manager->setHelpButtonVisible(true, &anchor);
    }
    if (options_.showLanding != 0) {
        showPage(project_ != nullptr ? std::static_pointer_cast<ui::UIView>(projectPage_)
                                     : std::static_pointer_cast<ui::UIView>(landingPage_));
        if (options_.embedded == 0) {
            setNavigationEntriesEnabled(project_ != nullptr);
            if (!isSideNavigationOpen()) {
                openSideNavigation();
            }
        }
    }
    if (manager != nullptr) {
        manager->setHelpButtonAction([this] {
            if (ui::UIViewManager* current = ui::getUIViewManager()) {
                current->hideHelp();
            }
            if (onboarding_ != nullptr && stageViews_.helpTopic != 0) {
                onboarding_->showHelpTopic(stageViews_.helpTopic, 0);
            }
        });
    }
    if (occlusion_ != nullptr) {
        occlusion_->bringToFront();
    }
}

void CaRootViewController::viewWillDisappear(ui::UIViewController* replacing) {
    ui::UIViewController::viewWillDisappear(replacing);
    if (ui::UIViewManager* manager = ui::getUIViewManager()) {
        manager->setHelpButtonAction({});
        if (options_.noHelpButton == 0) {
            manager->setHelpButtonVisible(false, nullptr);
        }
    }
}

void CaRootViewController::onViewLayout(UISize size, UISize previousSize) {
    (void)previousSize;
    layoutViews(size);
}

void CaRootViewController::layoutViews(UISize size) {
    std::shared_ptr<ui::UIView> root = isViewLoaded() ? getView() : nullptr;
    const UIInsets insets = root != nullptr ? root->getSafeAreaInsets() : UIInsets{};
    const float bar = size.width < kRootViewsWideWindow ? 48.0f : 64.0f;
    if (header_ != nullptr) {
        header_->setPosition(math::vec2{0, insets.top});
        header_->setSize(UISize{size.width, bar});
        for (const auto& label : {titleLabel_, subtitleLabel_}) {
            const math::vec2 at = label->getPosition();
            label->setPosition(math::vec2{at.x, label == titleLabel_ ? bar / 2 - 22 : bar / 2});
        }
        for (const auto& indicator : indicators_) {
            if (indicator != nullptr) {
                indicator->setPosition(math::vec2{indicator->getPosition().x, bar <= 48 ? 10.0f : 2.0f});
                indicator->setSize(UISize{indicator->getSize().width, kRootViewsTabHeight});
            }
        }
        if (moreControl_ != nullptr) {
            moreControl_->setSize(UISize{moreControl_->getSize().width, bar});
        }
    }
    float y = bar + insets.top;
    if (stripImage_ != nullptr) {
        stripImage_->setPosition(math::vec2{0, y});
        stripImage_->setSize(UISize{size.width, kRootViewsStripHeight});
        y += kRootViewsStripHeight;
    }
    if (toolbar_ != nullptr) {
        toolbar_->setPosition(math::vec2{kRootViewsTitleRight, y});
        toolbar_->setSize(UISize{std::max(0.0f, size.width - kRootViewsTitleRight), kRootViewsToolbarHeight});
    }
    if (content_ != nullptr) {
        content_->setPosition(math::vec2{0, y});
        content_->setSize(UISize{size.width, std::max(0.0f, size.height - y - insets.bottom)});
    }
    if (shownPage_ != nullptr) {
        shownPage_->setPosition(math::vec2{kRootViewsPageLeft, 0});
        shownPage_->setSize(UISize{std::max(0.0f, size.width - kRootViewsPageLeft), size.height});
    }
    updateOcclusion(size);
}

void CaRootViewController::updateOcclusion(UISize size) {
    std::shared_ptr<ui::UIView> root = isViewLoaded() ? getView() : nullptr;
    if (root == nullptr) {
        return;
    }
    const bool small = size.width < kMinimumWidth || size.height < kMinimumHeight;
    if (small && occlusion_ == nullptr) {
        occlusion_ = ui::makeSharedView<ContentOcclusionView>("root_c0-13#ContentOcclusionView",
                                                              math::vec2{0, 0}, size);
        occlusion_->setAutoresizingMask(ui::kResizeStretch);
        if (options_.onFinished) {
            auto leave = ui::makeSharedView<ui::UIButton>(
                "root_c0-14#UIButton", math::vec2{0, 0}, UISize{48, 48},
                options_.backText != nullptr ? options_.backText : kRootViewsCoverLeaveGlyph);
            leave->setFont(ui::kFontIcon24, 0, kRootViewsAllStates);
            leave->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { options_.onFinished(nullptr); };
            occlusion_->addChild(leave);
        }
        root->addChild(occlusion_);
    } else if (small) {
        occlusion_->setSize(size);
    } else if (occlusion_ != nullptr) {
        occlusion_->removeFromParent(true);
        occlusion_.reset();
    }
}

void CaRootViewController::installStageViews(CaStageViews& views) {
    if (content_ == nullptr) {
        return;
    }
    const UISize area = content_->getSize();
    const float a = views.sidebar != nullptr ? views.sidebar->getSize().width : 0.0f;
    const float hb = views.bottom != nullptr ? views.bottom->getSize().height : 0.0f;
    const float tb = views.toolbar != nullptr ? kRootViewsToolbarHeight : 0.0f;
    if (views.main != nullptr) {
        const float mainHeight = std::max(0.0f, area.height - hb - tb);
        views.main->removeFromParent(false);
        views.main->setSize(UISize{area.width - a, mainHeight});
        views.main->setPosition(math::vec2{a, tb});
        views.main->setAutoresizingMask(ui::kResizeStretch);
        content_->addChild(views.main);
        if (views.sidebar != nullptr) {
            views.sidebar->removeFromParent(false);
            views.sidebar->setPosition(math::vec2{0, 0});
            views.sidebar->setSize(UISize{a, area.height});
            views.sidebar->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
            content_->addChild(views.sidebar);
        }
        if (views.bottom != nullptr) {
            views.bottom->removeFromParent(false);
            views.bottom->setSize(UISize{area.width - a, hb});
            views.bottom->setPosition(math::vec2{a, tb + mainHeight});
            views.bottom->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepBottom);
            content_->addChild(views.bottom);
        }
    }
    if (toolbar_ != nullptr) {
        if (views.toolbar != nullptr) {
            toolbar_->setConfiguration(views.toolbar.get());
            toolbar_->setHidden(false);
        } else {
            toolbar_->setHidden(true);
        }
    }
    std::shared_ptr<ui::UIView> root = isViewLoaded() ? getView() : nullptr;
    if (root != nullptr && views.sidebar != nullptr && options_.dividerStyle != 0 &&
        views.divider == nullptr) {
        views.divider = ui::makeSharedUIView("root_c0-15#UIView", math::vec2{a, 0},
                                             UISize{kRootViewsDividerWidth, root->getSize().height});
        views.divider->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
        if (options_.dividerStyle == 2) {
            views.divider->setOutline(UIRect{0, 5, 0, 0}, UIColor{0, 0, 0, 0.25f});
        } else if (options_.dividerStyle == 1) {
            views.divider->setBorder(kRootViewsLightGrey, 1, 1);
        }
        root->addChild(views.divider);
        root->setNeedsLayout(false);
    }
}

void CaRootViewController::removeStageViews() {
    for (std::shared_ptr<ui::UIView>* view :
         {&stageViews_.main, &stageViews_.sidebar, &stageViews_.divider, &stageViews_.bottom}) {
        if (*view != nullptr) {
            (*view)->removeFromParent(false);
        }
    }
    if (toolbar_ != nullptr && (stageViews_.toolbar != nullptr || stageViews_.toolbarExtra != nullptr)) {
        toolbar_->setHidden(true);
        toolbar_->clear();
    }
}

void CaRootViewController::showPage(const std::shared_ptr<ui::UIView>& page) {
    std::shared_ptr<ui::UIView> root = isViewLoaded() ? getView() : nullptr;
    if (root == nullptr || page == nullptr) {
        return;
    }
    if (shownPage_ != nullptr && shownPage_ != page) {
        shownPage_->removeFromParent(true);
        shownPage_->releaseSurfaceCache(true);
        shownPage_.reset();
        header_->setHidden(false);
    }
    page->setPosition(math::vec2{kRootViewsPageLeft, 0});
    page->setSize(UISize{std::max(0.0f, root->getSize().width - kRootViewsPageLeft), root->getSize().height});
    page->setAutoresizingMask(ui::kResizeStretch);
    if (page->getParent() != root.get()) {
        page->removeFromParent(false);
        root->addChild(page);
    }
    shownPage_ = page;
    header_->setHidden(true);
    if (occlusion_ != nullptr) {
        occlusion_->bringToFront();
    }
}

void CaRootViewController::showProjectPage() {
    if (project_ != nullptr) {
        showPage(projectPage_);
    }
}

void CaRootViewController::removeShownPage() {
    if (shownPage_ != nullptr && project_ != nullptr) {
        shownPage_->removeFromParent(true);
        shownPage_->releaseSurfaceCache(true);
        shownPage_.reset();
    }
    if (header_ != nullptr && shownPage_ == nullptr) {
        header_->setHidden(false);
    }
}

void CaRootViewController::applyTabs() {
    for (int32_t i = 1; i <= kStageCount; ++i) {
        const auto index = static_cast<size_t>(i);
        const CaStageStatus status = project_ != nullptr ? tabStatus_[index] : CaStageStatus::Locked;
        if (tabs_[index] != nullptr) {
            tabs_[index]->setEnabled(status != CaStageStatus::Locked);
        }
        if (indicators_[index] != nullptr) {
            indicators_[index]->setStatus(static_cast<int32_t>(status));
        }
        if (chevrons_[index] != nullptr) {
            chevrons_[index]->setTextColor(rootViewsChevronColour(status != CaStageStatus::Locked));
        }
    }
}

void CaRootViewController::updateMenus() {
    if (importFromCameraEntry_ != nullptr) {
        importFromCameraEntry_->setEnabled(cameraHoldsCalibration(getProjectImageSource(project_)));
    }
    if (shownPage_ != nullptr && shownPage_ == projectPage_) {
        projectPage_->updateOnlineButton();
    }
}
