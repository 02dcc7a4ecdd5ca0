#include "devicemanagement/configuration/root_configuration_controller.h"

#include "common/icon_above_text.h"
#include "devicemanagement/adding/configuration_companion.h"
#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "model/project_model.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/style_targets.h"

namespace {

constexpr UIColor kRootNoDeviceBackground{0xEF / 255.0f, 0xEF / 255.0f, 0xF0 / 255.0f, 1};
constexpr UIColor kRootNoDeviceText{0x7A / 255.0f, 0x7F / 255.0f, 0x88 / 255.0f, 1};
constexpr UIColor kRootWhite{1, 1, 1, 1};
constexpr char16_t kRootNoCameraGlyph[] = u"\uE220";
// The text's side margins, its first height and the gap between the icon and the text.
constexpr float kRootTextMargin = 10;
constexpr float kRootTextHeight = 150;
constexpr float kRootIconGap = 8;
constexpr std::uint32_t kRootNoAnimation = 0;

} // namespace

std::shared_ptr<ui::UIView> NoDeviceSelectedController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ui::UIViewController::onLoadView();
    const UISize size = root->getSize();
    root->setBackgroundColor(kRootNoDeviceBackground);
    icon_ = ui::makeSharedView<ui::UILabel>("rootco0-1#UILabel", math::vec2{0, 0}, UISize{100, 100},
                                            kRootNoCameraGlyph);
    icon_->setFont(ui::kFontSymbol150, 0);
    icon_->fitToContent(true, UIRect{0, 0, 0, 0});
    icon_->setTextColor(kRootWhite);
    icon_->setTextAlignment(ui::kTextAlignCenter);
    root->addChild(icon_);
    text_ = ui::makeSharedView<ui::UILabel>("rootco0-2#UILabel", math::vec2{kRootTextMargin, 0},
                                            UISize{size.width - 2 * kRootTextMargin, kRootTextHeight},
                                            ui::localized(ui::TextId::NoCameraSelected));
    text_->setFont(ui::kFontHeading, ui::kFontLargeHeadingSize);
    text_->setMultiline(true);
    text_->setTextColor(kRootNoDeviceText);
    text_->setTextAlignment(ui::kTextAlignCenter);
    text_->setVerticalAlignment(ui::kTextAlignCenter);
    root->addChild(text_);
    onViewLayout(size, size);
    return root;
}

void NoDeviceSelectedController::onViewLayout(UISize size, UISize previousSize) {
    ui::UIViewController::onViewLayout(size, previousSize);
    if (!icon_ || !text_) {
        return;
    }
    placeIconAboveText(*icon_, *text_, UIRect{0, 0, size.height, size.width}, kRootTextMargin, kRootIconGap);
}

RootConfigurationController::RootConfigurationController(ConfigurationHostLink host,
                                                         model::ProjectModel* model)
    : ui::UINavigationController(0), host_(std::move(host)), model_(model) {
    setNavigationBarHidden(true);
    setContentInsets(UIInsets{0, 0, 0, 0});
    noDeviceController_ = std::make_shared<NoDeviceSelectedController>();
    singleDeviceController_ = std::make_shared<ConfigureSingleDeviceController>(host_, model);
}

RootConfigurationController::~RootConfigurationController() {
    if (model_ != nullptr) {
        model_->setSelectionListener(nullptr);
    }
}

void RootConfigurationController::attach() {
    replaceTopViewController(noDeviceController_, kRootNoAnimation);
    if (model_ != nullptr) {
        model_->setSelectionListener(this);
        // A model may have selected a camera while it loaded (the only camera of a project), before it had
        // a listener: show that camera, as the device list does.
        if (model::DeviceData* selected = model_->getSelectedDevice()) {
            selectedDevice_ = selected;
            selectedDeviceDidUpdate(selected);
        }
    }
}

bool RootConfigurationController::isTopShown() const {
    const ui::UIViewController* top = getTopViewController();
    return top != nullptr && top->getCurrentState() == ui::AS_DidAppear;
}

void RootConfigurationController::selectedDeviceDidUpdate(model::DeviceData* device) {
    model::DeviceData* previous = selectedDevice_;
    if (device != nullptr) {
        selectedDevice_ = device;
    }
    if (getTopViewController() != singleDeviceController_.get()) {
        replaceTopViewController(singleDeviceController_, kRootNoAnimation);
    }
    singleDeviceController_->setDevice(device);
    if (companion_ != nullptr && device != nullptr) {
        if (device != companionDevice_) {
            companionDevice_ = device;
            companion_->setDevice(device);
        }
        companion_->deviceDidUpdate();
    }
    if (device != previous) {
        host_.revealConfiguration(true);
    }
}

void RootConfigurationController::selectionDidClear() {
    singleDeviceController_->setDevice(nullptr);
    if (companion_ != nullptr) {
        companionDevice_ = nullptr;
        companion_->setDevice(nullptr);
    }
    if (isTopShown() && getTopViewController() != noDeviceController_.get()) {
        replaceTopViewController(noDeviceController_, kRootNoAnimation);
    }
}

void RootConfigurationController::selectedDeviceIsCompleted() {
    singleDeviceController_->scrollDataViewToTop();
}
