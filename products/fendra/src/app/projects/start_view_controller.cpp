#include "projects/start_view_controller.h"

#include "common/user_settings.h"
#include "common/window_close_button.h"
#include "helper/help_topics.h"
#include "projects/indicator_view.h"
#include "projects/projects_browser_view_controller.h"
#include "projects/toggle_view.h"
#include "projects/ui_start_toggle_button.h"
#include "ui/button.h"
#include "ui/draw_context.h"
#include "ui/font_styles.h"
#include "ui/help_annotation.h"
#include "ui/icon_button.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/navigation_bar.h"
#include "ui/navigation_controller.h"
#include "ui/scroll_view.h"
#include "ui/style.h"
#include "ui/view_manager.h"
#include "ui/window.h"
#include "utils/assert.h"

#include <algorithm>

namespace {

// Help topics of the tiles and the settings button.
constexpr int kStartSingleCameraHelpTopic = 0;
constexpr int kStartProjectHelpTopic = 1;
constexpr int kStartSettingsHelpTopic = 2;
constexpr float kStartBandTop = 120;
constexpr float kStartTileInset = 15;
constexpr float kStartTileSize = 230;
constexpr float kStartButtonHeight = 48;
constexpr UISize kStartLogoSize{108, 24};

void startHelp(ui::UIView& view, int topic) {
    const helper::HelpContent content = helper::helpTopicContent(topic);
    ui::UIHelpAnnotation annotation;
    annotation.title = content.text;
    view.setHelpAnnotation(annotation);
}

const ui::UIWindowMetrics& startMetrics() {
    static const ui::UIWindowMetrics fallback;
    ui::UIViewManager* manager = ui::getUIViewManager();
    const ui::UIWindow* window = manager != nullptr ? manager->getWindow() : nullptr;
    return window != nullptr ? *window->getMetrics() : fallback;
}

ui::UINavigationController* startRootNavigation() {
    ui::UIViewManager* manager = ui::getUIViewManager();
    return manager != nullptr ? dynamic_cast<ui::UINavigationController*>(manager->getRootViewController())
                              : nullptr;
}

} // namespace

StartViewController::StartViewController(const ProjectScreenContext& context) : context_(context) {}

StartViewController::~StartViewController() = default;

ui::UIButton* StartViewController::getSettingsButton() const {
    return settingsButton_.get();
}

std::shared_ptr<ToggleView> StartViewController::makeTile(const char* identifier, ui::TextId titleText,
                                                          const char* picturePrefix) {
    auto tile = ui::makeSharedView<ToggleView>(identifier, math::vec2{0, 0},
                                               UISize{kStartTileSize, kStartTileSize}, kStartTileInset);
    tile->build();
    tile->getButton()->setText(ui::localized(titleText));
    // White on the selected and highlighted faces, grey at rest, blue under the pointer and while pressed.
    const struct {
        const char* suffix;
        std::uint32_t states;
    } kPictures[] = {{"-white-active", UIStartToggleButton::kAllStates}, {"-grey", 1}, {"-blue", 6}};
    for (const auto& picture : kPictures) {
        ui::UIImage image;
        if (image.loadNamed((std::string(picturePrefix) + picture.suffix).c_str(), 1)) {
            tile->getButton()->setStateImage(image, picture.states);
        }
    }
    return tile;
}

std::shared_ptr<ui::UIView> StartViewController::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    const UISize size = root->getSize();
    root->setBackgroundColor({1, 1, 1, 1});
    // A project file dropped on the screen is imported as one handed over.
    root->setDropHandler([this](void* data) {
        const std::string path = droppedProjectFile(data);
        if (!path.empty()) {
            openImport(path);
        }
        return !path.empty();
    });
    const UIColor grey = ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightGray);

    contentView_ = ui::makeSharedUIView("start48-3#UIView", {0, kStartBandTop},
                                        {size.width, size.height - kStartBandTop});
    contentView_->setBackgroundColor(ui::shadeColor(grey, 0));
    contentView_->setBorder(grey, 4, 1);
    root->addChild(contentView_);

    navigationBar_ = ui::makeSharedView<ui::UINavigationBar>("start48-4#UINavigationBar", math::vec2{0, 0},
                                                             UISize{size.width, 60}, nullptr);
    navigationBar_->setComponents(startMetrics().layoutMode == 1
                                      ? ui::UINavigationBar::Components::Title |
                                            ui::UINavigationBar::Components::BottomStrip
                                      : ui::UINavigationBar::Components::Title);
    navigationBar_->setBackgroundColor({1, 1, 1, 1});
    navigationBar_->setTitle(ui::localized(ui::TextId::ModeSelection));
    root->addChild(navigationBar_);

    settingsButton_ = ui::makeSharedView<ui::UIIconButton>("start48-5#UIIconButton", u"\uE23F", 12, u"",
                                                           math::vec2{size.width - 110, 60}, UISize{44, 60},
                                                           ui::UIIconButton::kIconLeft);
    ui::UIStyle::applyActionButtonStyle(settingsButton_.get(),
                                        static_cast<std::int32_t>(ui::UIActionButtonKind::TextOnly), nullptr);
    settingsButton_->setTextColor({0, 0, 0, 1}, 1);
    settingsButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (settingsAction) {
            settingsAction();
        }
    };
    startHelp(*settingsButton_, kStartSettingsHelpTopic);
    root->addChild(settingsButton_);

    logoView_ =
        ui::makeSharedView<ui::UIImageView>("start48-6#UIImageView", math::vec2{0, 0}, kStartLogoSize);
    logoView_->setContentMode(ui::UIImageView::kModeCentre);
    ui::UIImage logo;
    if (logo.loadNamed("images/varneth-logo", 1)) {
        logoView_->setImage(logo);
    }
    root->addChild(logoView_);

    tileScrollView_ =
        ui::makeSharedView<ui::UIScrollView>("start48-7#UIScrollView", math::vec2{0, 0}, UISize{0, 0});
    tileScrollView_->setContentSize({size.width, 0});
    contentView_->addChild(tileScrollView_);

    singleCameraTile_ =
        makeTile("start48-8#ToggleView", ui::TextId::SingleCameraAssistant, "images/start/single-mode");
    projectTile_ = makeTile("start48-9#ToggleView", ui::TextId::Kelvara, "images/start/project-mode");
    startHelp(*singleCameraTile_->getButton(), kStartSingleCameraHelpTopic);
    startHelp(*projectTile_->getButton(), kStartProjectHelpTopic);
    tileScrollView_->addChild(singleCameraTile_);
    tileScrollView_->addChild(projectTile_);
    modeGroup_.addButton(projectTile_->getButton());
    modeGroup_.addButton(singleCameraTile_->getButton());
    modeGroup_.selectionChanged = [this](ui::UIButton* button) {
        StartMode mode = StartMode::None;
        if (button != nullptr && button->isSelected()) {
            mode = button == singleCameraTile_->getButton().get() ? StartMode::SingleCamera
                   : button == projectTile_->getButton().get()    ? StartMode::Project
                                                                  : StartMode::None;
        }
        selectMode(mode);
    };

    descriptionLabel_ =
        ui::makeSharedView<ui::UILabel>("start48-10#UILabel", math::vec2{0, 0}, UISize{size.width, 40},
                                        ui::localized(ui::TextId::UseSingleCameraAssistant));
    descriptionLabel_->setMultiline(true);
    descriptionLabel_->setTextAlignment(1);
    descriptionLabel_->setVerticalAlignment(1);
    descriptionLabel_->setTextColor({0, 0, 0, 1});
    contentView_->addChild(descriptionLabel_);

    continueButton_ = ui::makeSharedView<ui::UIButton>("start48-11#UIButton", math::vec2{0, 0},
                                                       UISize{100, kStartButtonHeight},
                                                       ui::localized(ui::TextId::Continue));
    ui::UIStyle::applyActionButtonStyle(continueButton_.get(),
                                        static_cast<std::int32_t>(ui::UIActionButtonKind::Filled), nullptr);
    continueButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { onContinue(); };
    contentView_->addChild(continueButton_);
    return root;
}

void StartViewController::selectMode(StartMode mode) {
    KV_CHECK_MSG(mode == StartMode::SingleCamera || mode == StartMode::Project, "Invalid mode selection!");
    selectedMode_ = mode;
    const bool single = mode == StartMode::SingleCamera;
    singleCameraTile_->getIndicator()->setHidden(!single);
    projectTile_->getIndicator()->setHidden(single);
    descriptionLabel_->setText(ui::localized(single ? ui::TextId::UseSingleCameraAssistant
                                                    : ui::TextId::UseKelvaraCommissionMultiCamera));
    if (std::shared_ptr<ui::UIView> view = isViewLoaded() ? getView() : nullptr) {
        layoutViews(view->getSize());
    }
}

void StartViewController::onContinue() {
    const std::shared_ptr<ui::UIButton> selected = modeGroup_.getSelectedButton();
    if (!selected) {
        return;
    }
    if (selected == singleCameraTile_->getButton()) {
        if (context_.openSingleCamera) {
            context_.openSingleCamera();
        }
        return;
    }
    if (ui::UINavigationController* navigation = startRootNavigation()) {
        navigation->pushViewController(std::make_shared<ProjectsBrowserViewController>(context_), 2, nullptr);
    }
}

void StartViewController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    UIViewController::viewWillAppear(replaced, transitionData);
    const std::int32_t stored =
        context_.userSettings != nullptr ? context_.userSettings->getFolderSettings().startMode : 1;
    modeGroup_.selectButtonAt(stored == 1 ? 0 : 1, true);
    if (auto* import = dynamic_cast<ImportTransitionData*>(transitionData)) {
        openImport(import->path());
    }
    if (navigationBar_) {
        placeWindowCloseButton(ui::getUIViewManager(), *navigationBar_);
    }
}

void StartViewController::openImport(const std::string& path) {
    // The whole path: one cut short would name another file, or none.
    auto copy = std::make_shared<ImportTransitionData>(path);
    if (ui::UINavigationController* navigation = startRootNavigation()) {
        navigation->pushViewController(std::make_shared<ProjectsBrowserViewController>(context_), 2, copy);
    }
}

void StartViewController::viewWillDisappear(ui::UIViewController* replacing) {
    UIViewController::viewWillDisappear(replacing);
    if (context_.userSettings != nullptr) {
        context_.userSettings->getFolderSettings().startMode =
            modeGroup_.getSelectedButton() == projectTile_->getButton() ? 1 : 0;
        context_.userSettings->save();
    }
}

void StartViewController::onViewLayout(UISize size, UISize previousSize) {
    UIViewController::onViewLayout(size, previousSize);
    layoutViews(size);
}

void StartViewController::onScaleChanged(const ui::UIEvent& event) {
    UIViewController::onScaleChanged(event);
    if (std::shared_ptr<ui::UIView> view = isViewLoaded() ? getView() : nullptr) {
        view->setNeedsLayout(false);
    }
}

void StartViewController::layoutViews(UISize size) {
    if (!contentView_) {
        return;
    }
    const ui::UIWindowMetrics& metrics = startMetrics();
    const float barTop = navigationBar_->setBarHeight(UISize{size.width, metrics.barHeight}).height;
    const float band = metrics.barHeight;
    contentView_->setPosition({0, barTop + band});
    contentView_->setSize({size.width, std::max(0.0f, size.height - barTop - band)});
    const float contentHeight = contentView_->getSize().height;
    const float inset = kStartTileInset;
    const bool compact = metrics.sizeClass == 0;
    const float bottomPadding = isViewLoaded() ? getView()->getSafeAreaInsets().bottom : 0.0f;
    if (!compact) {
        const bool small = size.width < 820 || size.height < 550;
        const float tile = std::min(2 * inset + (small ? 220.0f : 260.0f), (size.width - 32 - 10) / 2);
        projectTile_->setSize({tile, tile});
        singleCameraTile_->setSize({tile, tile});
        projectTile_->setPosition({0, 0});
        singleCameraTile_->setPosition({tile - 10, 0});
        const UISize tiles{2 * tile - 10, tile};
        tileScrollView_->setContentSize(tiles);
        tileScrollView_->setSize(tiles);
        const float column = std::max(368.0f, size.width - 40);
        const float columnLeft = (size.width - column) / 2;
        tileScrollView_->setPosition(
            {(column - tiles.width) / 2 + columnLeft, 0.4f * contentHeight - tiles.height / 2});
        navigationBar_->setTitleStyle({{0, 0, 0, 1}, 1, 32});
        descriptionLabel_->setFont(ui::kFontRegular, 0);
        const UIRect text = descriptionLabel_->measureContent(true, column);
        descriptionLabel_->setSize({std::min(column, text.width()), text.height()});
        const float labelY = tileScrollView_->getPosition().y + tiles.height;
        descriptionLabel_->setPosition(
            {(column - descriptionLabel_->getSize().width) / 2 + columnLeft, labelY});
        const float width = std::max(175.0f, continueButton_->getContentBounds().width());
        continueButton_->setSize({width, kStartButtonHeight});
        const float gap = small ? 45.0f : 27.0f;
        const float wanted = gap + labelY + (contentHeight - (gap + labelY) - kStartButtonHeight) / 2;
        const float actual = std::min(wanted, contentHeight - 10 - kStartButtonHeight);
        continueButton_->setPosition({(size.width - width) / 2, actual});
        if (actual != wanted) {
            descriptionLabel_->setPosition(
                {descriptionLabel_->getPosition().x,
                 std::min(labelY, actual - 10 - descriptionLabel_->getSize().height)});
        }
    } else {
        descriptionLabel_->setFont(ui::kFontRegular, 0);
        const float reserve = std::max(16.0f, bottomPadding) + kStartLogoSize.height + 64;
        const float free = contentHeight - reserve - 85 - 16;
        const float inner = std::clamp(free / 2 - 10, 125.0f, 170.0f);
        const float tile = 2 * inset + inner;
        projectTile_->setSize({tile, tile});
        singleCameraTile_->setSize({tile, tile});
        projectTile_->setPosition({(size.width - tile) / 2, 0});
        singleCameraTile_->setPosition({(size.width - tile) / 2, tile - 10});
        tileScrollView_->setContentSize({size.width, 2 * tile - 10});
        const float height = std::max(0.0f, std::min(free, 2 * tile - 10));
        tileScrollView_->setSize({size.width, height});
        tileScrollView_->setPosition({0, std::max(0.0f, (free - height) / 2)});
        const float width = std::max(inner, continueButton_->getContentBounds().width());
        continueButton_->setSize({width, kStartButtonHeight});
        continueButton_->setPosition({(size.width - width) / 2, contentHeight - reserve});
        const float labelY = tileScrollView_->getPosition().y + height;
        descriptionLabel_->setPosition({16, labelY});
        descriptionLabel_->setSize({size.width - 32, std::max(0.0f, contentHeight - reserve - labelY)});
        navigationBar_->setTitleStyle({{0, 0, 0, 1}, 1, 20});
    }
    float right = size.width - metrics.horizontalMargin;
    if (!compact) {
        logoView_->setPosition({right - kStartLogoSize.width, barTop + (band - kStartLogoSize.height) / 2});
        right -= kStartLogoSize.width + 32;
    } else {
        logoView_->setPosition({right - kStartLogoSize.width,
                                size.height - kStartLogoSize.height - std::max(16.0f, bottomPadding)});
    }
    const float settingsWidth = std::max(44.0f, settingsButton_->getContentBounds().width());
    settingsButton_->setSize({settingsWidth, band});
    settingsButton_->setPosition({right - settingsWidth, barTop});
}
