#include "devicemanagement/configuration/camera_configuration_menu.h"

#include "devicemanagement/configuration/camera_configuration_menu_delegate.h"
#include "helper/date_time_formatter.h"
#include "ui/form_view.h"
#include "ui/image.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/view_manager.h"

#include <optional>
#include <string>

namespace {

constexpr UIColor kMenuClear{0, 0, 0, 0};
constexpr std::uint8_t kMenuFollowSize = 15;
constexpr float kMenuItemWidth = 600;
constexpr float kMenuCardSpacing = 32;
constexpr float kMenuNarrow = 500;

// "%s" markers of a localised text filled in order; the text is never used as a format.
std::u16string menuFill(ui::TextId id, std::initializer_list<const char16_t*> values) {
    std::u16string text = ui::localized(id);
    std::size_t from = 0;
    for (const char16_t* value : values) {
        const std::size_t at = text.find(u"%s", from);
        if (at == std::u16string::npos) {
            break;
        }
        text.replace(at, 2, value);
        from = at + std::char_traits<char16_t>::length(value);
    }
    return text;
}

} // namespace

CameraConfigurationMenu::CameraConfigurationMenu(math::vec2 position, UISize size,
                                                 ICameraConfigurationMenuDelegate* delegate,
                                                 std::uint32_t entries)
    : ui::UIView(position, size), delegate_(delegate) {
    setBackgroundColor(ui::shadeColor(ui::UIStyle::getCorporateColor(8), 0));
    formView_ = ui::makeSharedView<ui::UIFormView>("cfgmenu-1#UIFormView", math::vec2{0, 0}, size);
    formView_->setAutoresizingMask(kMenuFollowSize);
    formView_->setBackgroundColor(kMenuClear);
    formView_->setItemWidth(kMenuItemWidth);
    addChild(formView_);
    if ((entries & kBasicSetup) != 0) {
        basicSetupItem_ =
            addItem(kBasicSetup, ui::TextId::BasicSetup, ui::TextId::ChangeBasicSettingsLikeCamera,
                    "images/configuration/BasicSettingsBlack");
    }
    if ((entries & kImageSettings) != 0) {
        imageSettingsItem_ =
            addItem(kImageSettings, ui::TextId::ImageSettings, ui::TextId::AdjustImageSettingsLikeFieldView,
                    "images/configuration/ImageSettingsBlack");
    }
    if ((entries & kRelvane) != 0) {
        relvaneItem_ = addItem(kRelvane, ui::TextId::RelvaneCameraMenu,
                               ui::TextId::RegisterCameraVarnethRelvane, "images/configuration/RelvaneBlack");
    }
    if ((entries & kCalibration) != 0) {
        calibrationItem_ =
            addItem(kCalibration, ui::TextId::Calibration, ui::TextId::PrepareCameraOptimalUsageVideo,
                    "images/configuration/CalibrationBlack");
    }
}

CameraConfigurationMenu::~CameraConfigurationMenu() = default;

std::shared_ptr<CameraMenuItem> CameraConfigurationMenu::addItem(std::uint32_t entry, ui::TextId titleId,
                                                                 ui::TextId descriptionId,
                                                                 const char* picture) {
    if (!firstItem_) {
        formView_->addSpacing(kMenuCardSpacing);
    }
    firstItem_ = false;
    auto item =
        ui::makeSharedView<CameraMenuItem>("cfgmenu-2#CameraMenuItem", math::vec2{0, 0}, UISize{400, 100});
    item->setTitle(ui::localized(titleId));
    ui::UIImage image;
    if (image.loadNamed(picture, 1)) {
        item->setImage(image);
    }
    item->setDescription(ui::localized(descriptionId));
    item->setFormView(formView_);
    const bool request = entry == kImageSettings || entry == kCalibration;
    item->onTap = [this, entry, request](int line) {
        if (delegate_ == nullptr) {
            return;
        }
        const std::int32_t number = line;
        delegate_->cameraMenuEntryChosen(entry, request ? &number : nullptr);
    };
    CameraMenuItem* raw = item.get();
    ui::UIFormView::RowMetrics metrics;
    metrics.minimumHeight = 0;
    formView_->addCustomView(
        item, [raw](ui::UIView*, float width) { return raw->formLayout(width); }, &metrics);
    return item;
}

void CameraConfigurationMenu::onLayout(const ui::UILayoutRecord& record) {
    ui::UIView::onLayout(record);
    const float width = getSize().width;
    if (width < kMenuNarrow) {
        formView_->setContentInsets({16, 16, 16, 16});
    } else {
        formView_->setContentInsets({32, 30, 32, 30});
    }
    if (calibrationItem_ == nullptr) {
        return;
    }
    bool fits = true;
    if (ui::UIViewManager* manager = ui::getUIViewManager()) {
        if (const ui::UIView* root = manager->getRootView()) {
            const UISize window = root->getSize();
            fits = window.width >= kCalibrationMinimumWidth && window.height >= kCalibrationMinimumHeight;
        }
    }
    calibrationItem_->setAvailable(fits);
    calibrationItem_->setMessage(fits ? nullptr : ui::localized(ui::TextId::CalibrationNotAvailableCurrent));
}

void CameraConfigurationMenu::forceItemRefresh() {
    for (CameraMenuItem* item :
         {basicSetupItem_.get(), imageSettingsItem_.get(), relvaneItem_.get(), calibrationItem_.get()}) {
        if (item != nullptr) {
            item->markForRefresh();
        }
    }
}

void CameraConfigurationMenu::update(const CameraMenuValues& values) {
    updateBasicSetup(values);
    updateImageSettings(values);
    updateRelvane(values);
    updateCalibration(values);
}

void CameraConfigurationMenu::updateBasicSetup(const CameraMenuValues& values) {
    if (basicSetupItem_ == nullptr) {
        return;
    }
    basicSetupItem_->setKind(values.basicSetupState);
    basicSetupItem_->setLineStatus(values.basicSetupState, 1);
    basicSetupItem_->setLineTitle(values.basicSetupTitle.c_str(), 1);
    basicSetupItem_->setLineSubtitle(u"", 1);
    basicSetupItem_->setEnabled(true);
}

void CameraConfigurationMenu::updateImageSettings(const CameraMenuValues& values) {
    if (imageSettingsItem_ == nullptr) {
        return;
    }
    CameraMenuItem& item = *imageSettingsItem_;
    const bool enabled = values.reachable && values.serviceAccess;
    const std::uint32_t lines = values.lines;
    if (enabled && values.regularProject) {
        const auto count = static_cast<std::uint32_t>(values.snapshotTimes.size());
        item.setLineCount(count);
        bool all = true;
        helper::DateTimeFormatter formatter;
        for (std::uint32_t i = 1; i <= count; ++i) {
            const std::uint64_t time = values.snapshotTimes[i - 1];
            if (time != 0) {
                char16_t date[64] = {};
                char16_t clock[64] = {};
                formatter.format(static_cast<sys::Time64>(time), date, 64,
                                 helper::DateTimeFormatter::DateOnly);
                formatter.format(static_cast<sys::Time64>(time), clock, 64,
                                 helper::DateTimeFormatter::TimeOnly);
                const std::u16string title = std::u16string(u"\uE0C8 ") + date + u" \uE0EF " + clock;
                item.setLineStatus(MenuItemState::Ok, i);
                item.setLineTitle(title.c_str(), i);
                item.setLineSubtitle(menuFill(ui::TextId::LatestSnapshotTakenOnAt, {date, clock}).c_str(), i);
            } else {
                all = false;
                item.setLineStatus(MenuItemState::Warning, i);
                item.setLineTitle(ui::localized(ui::TextId::NoSnapshotCreatedYet), i);
                item.setLineSubtitle(u"", i);
            }
        }
        item.setKind(all ? MenuItemState::Ok : MenuItemState::Warning);
    } else {
        item.setKind(MenuItemState::Neutral);
        const std::uint32_t count = lines == 1 ? 0 : lines;
        item.setLineCount(count);
        for (std::uint32_t i = 1; i <= count; ++i) {
            item.setLineStatus(MenuItemState::Neutral, i);
            item.setLineTitle(u"", i);
            item.setLineSubtitle(u"", i);
        }
    }
    item.setEnabled(enabled);
}

void CameraConfigurationMenu::updateRelvane(const CameraMenuValues& values) {
    if (relvaneItem_ == nullptr) {
        return;
    }
    CameraMenuItem& item = *relvaneItem_;
    item.setLineCount(1);
    ui::TextId text = values.relvaneText;
    MenuItemState state = values.relvaneState;
    if (!values.reachable) {
        text = ui::TextId::CameraIsCurrentlyNotAvailable;
        state = MenuItemState::Error;
    } else if (!values.recentFirmware) {
        text = ui::TextId::CameraFirmwareDoesNotSupport;
        state = MenuItemState::Error;
    }
    item.setKind(state);
    item.setLineStatus(state, 1);
    item.setLineTitle(ui::localized(text), 1);
    item.setLineSubtitle(u"", 1);
    item.setEnabled(values.recentFirmware && values.reachable);
}

void CameraConfigurationMenu::updateCalibration(const CameraMenuValues& values) {
    if (calibrationItem_ == nullptr) {
        return;
    }
    CameraMenuItem& item = *calibrationItem_;
    if (values.panoramic) {
        item.setLineCount(1);
        item.setLineStatus(MenuItemState::Error, 1);
        item.setLineTitle(ui::localized(ui::TextId::CalibrationNotAvailablePanoramic), 1);
        item.setLineSubtitle(u"", 1);
        item.setKind(MenuItemState::Error);
        item.setEnabled(false);
        return;
    }
    const auto count = static_cast<std::uint32_t>(values.calibrated.size());
    item.setLineCount(count);
    bool all = true;
    for (std::uint32_t i = 1; i <= count; ++i) {
        const bool present = values.calibrated[i - 1];
        all = all && present;
        item.setLineStatus(present ? MenuItemState::Ok : MenuItemState::Neutral, i);
        item.setLineTitle(
            ui::localized(present ? ui::TextId::CameraIsCalibrated : ui::TextId::NoCalibrationStartedYet), i);
        item.setLineSubtitle(u"", i);
    }
    if (all) {
        item.setKind(MenuItemState::Ok);
    }
    item.setEnabled(values.reachable);
}
