#include "devicemanagement/installtool/poe_info_view.h"

#include "devicemanagement/installtool/poe_data_source.h"
#include "devicemanagement/installtool/poe_device.h"
#include "ui/animation.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/localized_strings.h"

namespace devicemanagement {

namespace {

constexpr float kPoeInfoSlideSeconds = 0.35f;
// #525F6B a quarter of the way to black.
constexpr UIColor kPoeInfoBackground{0.241f, 0.280f, 0.315f, 1};
constexpr UIColor kPoeInfoPressed{0, 0.557f, 0.812f, 1};        // #008ECF
constexpr UIColor kPoeInfoCancelled{0.016f, 0.322f, 0.490f, 1}; // #04527D
constexpr UIColor kPoeInfoOutline{0, 0, 0, 0.25f};
constexpr UIColor kPoeInfoTitleColour{0.498f, 0.549f, 0.592f, 1}; // #7F8C97
constexpr UIColor kPoeInfoWhite{1, 1, 1, 1};
constexpr UIColor kPoeInfoJoined{0.471f, 0.745f, 0.125f, 1}; // #78BE20
constexpr UIColor kPoeInfoApart{0.808f, 0.820f, 0.843f, 1};  // #CED1D7
// The icon font's round check mark: green while joined, light grey while not.
constexpr char16_t kPoeInfoJoinedGlyph[] = u"\uEB0A";
constexpr char16_t kPoeInfoApartGlyph[] = u"\uEB0A";

} // namespace

PoeInfoView::PoeInfoView(math::vec2 position, UISize size)
    : ui::UIView(position, size), inPosition_(position) {
    setBackgroundColor(kPoeInfoBackground);
    setOutline(UIRect{0, 0, 5, 0}, kPoeInfoOutline);
    title_ =
        ui::makeSharedView<ui::UILabel>("poe_in0-1#UILabel", math::vec2{20, 5}, UISize{size.width - 65, 20},
                                        ui::localized(ui::TextId::PortableInstallationToolPoeInfo));
    title_->setFont(ui::kFontRegularSmall, 0);
    title_->setTextColor(kPoeInfoTitleColour);
    title_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    name_ =
        ui::makeSharedView<ui::UILabel>("poe_in0-2#UILabel", math::vec2{20, 19}, UISize{size.width - 65, 25},
                                        ui::localized(ui::TextId::NoInstallationToolAvailable));
    name_->setFont(ui::kFontHeading, 0);
    name_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    name_->setTextColor(kPoeInfoWhite);
    name_->setVerticalAlignment(2);
    icon_ = ui::makeSharedView<ui::UILabel>("poe_in0-3#UILabel", math::vec2{size.width - 40, 0},
                                            UISize{40, size.height}, u"");
    icon_->setFont(ui::kFontSymbol32, 0);
    icon_->setTextAlignment(2);
    icon_->setVerticalAlignment(2);
    icon_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    addChild(title_);
    addChild(name_);
    addChild(icon_);
    // Out of view until a tool is there.
    setPosition({inPosition_.x, inPosition_.y + size.height});
    setHidden(true);
    refresh(true);
}

PoeInfoView::~PoeInfoView() {
    if (source_ != nullptr) {
        source_->removeListener(this);
    }
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
}

void PoeInfoView::setDataSource(IPoeDataSource* source) {
    if (source == source_) {
        return;
    }
    if (source_ != nullptr) {
        source_->removeListener(this);
    }
    source_ = source;
    if (source_ != nullptr) {
        source_->addListener(this, [this](PoeDeviceEvent kind, PoeDevice* tool, std::int32_t index) {
            onDataSourceEvent(kind, tool, index);
        });
    }
    refresh(false);
}

void PoeInfoView::onDataSourceEvent(PoeDeviceEvent, PoeDevice*, std::int32_t) {
    refresh(true);
}

void PoeInfoView::refresh(bool animated) {
    if (source_ == nullptr) {
        name_->setText(u"");
        return;
    }
    if (source_->availableDeviceCount() == 0) {
        name_->setText(ui::localized(ui::TextId::NoInstallationToolAvailable));
        slide(false, animated);
        source_->showDeviceConfiguration(nullptr);
        return;
    }
    PoeDevice* selected = source_->selectedDevice();
    if (selected != nullptr) {
        name_->setText(selected->getDisplayName().c_str());
        icon_->setHidden(false);
        const bool joined = selected == source_->connectedDevice();
        icon_->setText(joined ? kPoeInfoJoinedGlyph : kPoeInfoApartGlyph);
        icon_->setTextColor(joined ? kPoeInfoJoined : kPoeInfoApart);
    } else {
        name_->setText(ui::localized(ui::TextId::NoInstallationToolSelected));
        icon_->setHidden(true);
    }
    slide(true, animated);
}

void PoeInfoView::setInPosition(math::vec2 position) {
    inPosition_ = position;
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
    setPosition(in_ ? inPosition_ : math::vec2{inPosition_.x, inPosition_.y + getSize().height});
    setHidden(!in_);
    if (onTopChanged) {
        onTopChanged(in_ ? inPosition_.y : inPosition_.y + getSize().height);
    }
}

void PoeInfoView::slide(bool in, bool animated) {
    if (in == in_) {
        return;
    }
    in_ = in;
    if (onTopChanged) {
        onTopChanged(in ? inPosition_.y : inPosition_.y + getSize().height);
    }
    const math::vec2 target = in ? inPosition_ : math::vec2{inPosition_.x, inPosition_.y + getSize().height};
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
    if (in) {
        setHidden(false);
    }
    if (!animated) {
        setPosition(target);
        setHidden(!in);
        return;
    }
    ui::UIAnimation::animate(
        ui::UIAnimation::manager(), kPoeInfoSlideSeconds,
        [this, target](ui::UIAnimationController*) { setPosition(target); },
        [this](ui::UIAnimationResult, ui::UIAnimationTrack*) {
            if (!in_) {
                setHidden(true);
            }
        },
        ui::UIEasing::CubicInOut, 0, this);
}

bool PoeInfoView::onPointerDown(const ui::UIEvent& event) {
    if (isHidden() || !isPointerInside(event, nullptr, 0)) {
        return false;
    }
    setBackgroundColor(kPoeInfoPressed);
    title_->setTextColor(kPoeInfoWhite);
    return true;
}

void PoeInfoView::onPointerUp(const ui::UIEvent& event) {
    setBackgroundColor(kPoeInfoBackground);
    title_->setTextColor(kPoeInfoTitleColour);
    if (source_ != nullptr && isPointerInside(event, nullptr, 0)) {
        source_->showDeviceConfiguration(source_->selectedDevice());
    }
}

void PoeInfoView::onPointerCancel(const ui::UIEvent&) {
    setBackgroundColor(kPoeInfoCancelled);
}

} // namespace devicemanagement
