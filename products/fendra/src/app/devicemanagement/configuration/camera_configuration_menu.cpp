#include "devicemanagement/configuration/camera_configuration_menu.h"

#include "devicemanagement/configuration/camera_configuration_menu_delegate.h"
#include "helper/date_time_formatter.h"
#include "ui/animation.h"
#include "ui/document_view.h"
#include "ui/form_view.h"
#include "ui/image.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/view_manager.h"

#include <optional>
#include <string>

namespace {

constexpr UIColor kMenuClear{0, 0, 0, 0};
constexpr UIColor kMenuWhite{1, 1, 1, 1};
constexpr UIColor kMenuCover{0x40 / 255.0f, 0x42 / 255.0f, 0x45 / 255.0f, 1};
constexpr std::uint8_t kMenuFollowSize = 15;
constexpr float kMenuItemWidth = 600;
constexpr float kMenuCardSpacing = 32;
constexpr float kMenuNarrow = 500;
constexpr int kMenuAnimationOptions = 10;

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

// ---- CameraConfigurationHead

CameraConfigurationHead::CameraConfigurationHead(math::vec2 position, UISize size)
    : ui::UIView(position, size) {
    setBackgroundColor(ui::UIStyle::getCorporateColor(4));
    documentView_ = ui::makeSharedView<ui::UIDocumentView>(
        "cfghead-1#UIDocumentView", nullptr, math::vec2{10, 0}, UISize{size.width - 10, size.height});
    documentView_->setBackgroundColor(kMenuClear);
    documentView_->setEdgeShadows(0);
    documentView_->setAutoresizingMask(ui::kResizeNone);
    documentView_->setContentInsets(UIRect{0, 10, 0, 20});
    documentView_->setHeadingColor(kMenuWhite);
    documentView_->setTextColor(kMenuWhite);
    documentView_->setLineSpacing(0.1f);
    addChild(documentView_);
}

CameraConfigurationHead::~CameraConfigurationHead() = default;

void CameraConfigurationHead::onLayout(const ui::UILayoutRecord& record) {
    ui::UIView::onLayout(record);
    const UISize size = getSize();
    const float content = documentView_->getContentHeight(false);
    const float inset = std::max(0.0f, (size.height - content) / 2);
    documentView_->setSize(size);
    documentView_->setContentInsets(UIRect{inset, 10, inset, 20});
}

void CameraConfigurationHead::setTexts(const char16_t* heading, const char16_t* cameraName) {
    documentView_->clear();
    if (heading != nullptr && heading[0] != 0) {
        documentView_->addHeading(heading, true);
    }
    if (cameraName != nullptr && cameraName[0] != 0) {
        const std::u16string line = std::u16string(ui::localized(ui::TextId::CameraLabel)) + cameraName;
        documentView_->addParagraph(line.c_str(), true);
    }
    setNeedsLayout(true);
}

// ---- CameraConfigurationMenu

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

// ---- StatusPresentationView

StatusPresentationView::StatusPresentationView(math::vec2 position, UISize size)
    : ui::UIView(position, size) {}

StatusPresentationView::~StatusPresentationView() {
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
}

void StatusPresentationView::present(const std::shared_ptr<ui::UIView>& view, int transition) {
    if (view == nullptr) {
        return;
    }
    view->setAutoresizingMask(kMenuFollowSize);
    view->setSize(getSize());
    view->setPosition({0, 0});
    const std::shared_ptr<ui::UIView> old = current_.lock();
    if (old == nullptr) {
        addChild(view);
        current_ = view;
        return;
    }
    if (old == view) {
        return;
    }
    // A running slide ends first: its completion removes the head it replaced and its cover.
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
    current_ = view;
    if (transition != T_SlideOut && transition != T_SlideIn) {
        addChild(view);
        old->removeFromParent(true);
        return;
    }
    auto cover = ui::makeSharedUIView("cfgpres-1#UIView", old->getPosition(), old->getSize());
    cover->setBackgroundColor(kMenuCover);
    const bool slideOut = transition == T_SlideOut;
    if (slideOut) {
        cover->setAlpha(1);
        addChild(cover);
        cover->sendToBack();
        addChild(view);
        view->sendToBack();
    } else {
        cover->setAlpha(0);
        addChild(cover);
        view->setPosition({0, -view->getSize().height});
        addChild(view);
    }
    ui::UIAnimation::animate(
        ui::UIAnimation::manager(), kTransitionSeconds,
        [old, view, cover, slideOut](ui::UIAnimationController*) {
            if (slideOut) {
                old->setPosition({0, -old->getSize().height});
                cover->setAlpha(0);
            } else {
                view->setPosition({0, 0});
                cover->setAlpha(1);
            }
        },
        [old, cover](ui::UIAnimationResult, ui::UIAnimationTrack*) {
            old->removeFromParent(false);
            cover->removeFromParent(true);
        },
        ui::UIEasing::CubicInOut, kMenuAnimationOptions, this);
}
