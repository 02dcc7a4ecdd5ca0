#include "devicemanagement/installtool/poe_action_panel.h"

#include "devicemanagement/configuration/device_action_panel_parent.h"
#include "devicemanagement/installtool/poe_settings_delegate.h"
#include "devicemanagement/installtool/poe_view_style.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

#include <algorithm>

namespace devicemanagement {

namespace {

constexpr UIColor kPoeActionPanelGrey{0.937f, 0.937f, 0.941f, 1};
constexpr UIColor kPoeActionBorder{0.749f, 0.753f, 0.761f, 1}; // #BFC0C2
constexpr UIColor kPoeActionShadow{0, 0, 0, 0.25f};
constexpr float kPoeActionDrawerSeconds = 0.3f;

} // namespace

const char16_t* poeActionTitle(PoeActionState code) {
    switch (code) {
    case PoeActionState::NotFound:
        return ui::localized(ui::TextId::InstallationToolNotFound);
    case PoeActionState::Connect:
        return ui::localized(ui::TextId::ConnectPoeSettings);
    case PoeActionState::Disconnect:
        return ui::localized(ui::TextId::DisconnectPoeSettings);
    case PoeActionState::SignIn:
        return ui::localized(ui::TextId::SignInPoeSettings);
    case PoeActionState::Apply:
        return ui::localized(ui::TextId::ApplySettings);
    case PoeActionState::Revert:
        return ui::localized(ui::TextId::Revert);
    case PoeActionState::ShowCameraInProject:
        return ui::localized(ui::TextId::ShowCameraInProject);
    case PoeActionState::ShowCamera:
        return ui::localized(ui::TextId::ShowCamera);
    case PoeActionState::AddCamera:
        return ui::localized(ui::TextId::AddCameraToProject);
    case PoeActionState::ConnectToCamera:
        return ui::localized(ui::TextId::ConnectToCameraPoeSettings);
    case PoeActionState::ShowProjectSettings:
        return ui::localized(ui::TextId::ShowProjectSettings);
    default:
        return ui::localized(ui::TextId::NoTextAvail);
    }
}

PoeActionPanel::PoeActionPanel(math::vec2 position, UISize size, IPoeSettingsDelegate* delegate,
                               DeviceActionPanelParent* parent)
    : ui::UIView(position, size), delegate_(delegate), parent_(parent) {
    setShadow({0, 0}, 6, 0, kPoeActionShadow);
    button_ = ui::makeSharedView<ui::UIButton>(
        "poe_co1-14#UIButton", math::vec2{33, (size.height - kButtonHeight) / 2},
        UISize{size.width - 66, kButtonHeight}, ui::localized(ui::TextId::ApplySettings));
    ui::UIStyle::applyActionButtonStyle(button_.get(), static_cast<int>(ui::UIActionButtonKind::Filled),
                                        nullptr);
    button_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (delegate_ != nullptr) {
            delegate_->poeApplyChosen();
        }
    };
    addChild(button_);
    const float parentWidth = parent_ != nullptr ? parent_->getSize().width : size.width;
    const float parentHeight = parent_ != nullptr ? parent_->getSize().height : 0;
    drawer_ = ui::makeSharedUIView("poe_co1-15#UIView", {10, parentHeight + 5}, {parentWidth - 20, 40});
    drawer_->setBackgroundColor(kPoeActionPanelGrey);
    drawer_->setShadow({0, 0}, 6, 0, kPoeActionShadow);
    drawer_->setHidden(true);
    const float drawerWidth = drawer_->getSize().width;
    drawerLabel_ = ui::makeSharedView<ui::UILabel>("poe_co1-16#UILabel", math::vec2{20, 5},
                                                   UISize{std::max(0.0f, drawerWidth - 200), 40}, u"");
    drawerLabel_->setMultiline(true);
    drawerLabel_->setVerticalAlignment(2);
    drawerLabel_->setTextColor(kPoeViewsDarkText);
    drawer_->addChild(drawerLabel_);
    drawerButton_ = ui::makeSharedView<ui::UIButton>("poe_co1-17#UIButton", math::vec2{drawerWidth - 250, 7},
                                                     UISize{230, 40}, u"");
    drawerButton_->setFont(ui::kFontHeading, 0, kPoeViewsAllStates);
    drawerButton_->setTextColor(kPoeViewsDarkText, kPoeViewsAllStates);
    drawerButton_->setBackgroundColor({1, 1, 1, 1}, kPoeViewsAllStates);
    drawerButton_->setTextColor({1, 1, 1, 1}, 2);
    drawerButton_->setBackgroundColor(ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightBlue), 2);
    drawerButton_->setTextColor(kPoeActionBorder, 8);
    drawerButton_->setBorder(kPoeActionBorder, 15, 1);
    drawerButton_->setShadow({0, 0}, 6, -3, kPoeActionShadow, kPoeViewsAllStates);
    drawer_->addChild(drawerButton_);
    if (parent_ != nullptr) {
        parent_->addChild(drawer_);
    }
}

PoeActionPanel::~PoeActionPanel() {
    // A drawer still moving stops where it is; its completion no longer reaches the panel.
    ++drawerSlides_;
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
    if (drawer_ && drawer_->getParent() != nullptr) {
        drawer_->removeFromParent(false);
    }
}

void PoeActionPanel::setState(PoeActionState state, PoeActionState drawer) {
    state_ = state;
    switch (state) {
    case PoeActionState::None:
    case PoeActionState::NoCamera:
        button_->setHidden(true);
        break;
    case PoeActionState::NotFound:
    case PoeActionState::Connect:
    case PoeActionState::SignIn:
    case PoeActionState::Apply:
    case PoeActionState::ShowCameraInProject:
    case PoeActionState::ShowCamera:
    case PoeActionState::AddCamera:
    case PoeActionState::ConnectToCamera:
    case PoeActionState::ShowProjectSettings:
        button_->setHidden(false);
        button_->setText(poeActionTitle(state));
        break;
    default:
        button_->setText(poeActionTitle(state));
        break;
    }
    button_->onClicked = [this, state](ui::UIButton*, const ui::UIEvent&) {
        if (delegate_ != nullptr) {
            delegate_->poeActionChosen(state);
        }
    };
    if (drawer == PoeActionState::Disconnect || drawer == PoeActionState::Revert) {
        showDrawer(drawer);
    } else {
        hideDrawer();
    }
    layoutContent(getSize().width);
}

void PoeActionPanel::showDrawer(PoeActionState code) {
    drawerLabel_->setText(ui::localized(code == PoeActionState::Disconnect
                                            ? ui::TextId::DisconnectFromInstallationTool
                                        : code == PoeActionState::Revert ? ui::TextId::UndoLocalChanges
                                                                         : ui::TextId::NoDescrAvail));
    drawerButton_->setHidden(false);
    drawerButton_->setText(poeActionTitle(code));
    drawerButton_->onClicked = [this, code](ui::UIButton*, const ui::UIEvent&) {
        if (delegate_ != nullptr) {
            delegate_->poeActionChosen(code);
        }
    };
    drawerCode_ = code;
    if (!drawerIn_) {
        if (drawer_->isHidden()) {
            placeDrawer(); // out of sight below the parent as it is now
        }
        // Sized for its new texts first: the slide ends with the drawer's whole height above the bottom.
        layoutContent(getSize().width);
        drawerIn_ = true;
        drawer_->setHidden(false);
        slideDrawer();
    }
}

void PoeActionPanel::hideDrawer() {
    drawerCode_ = PoeActionState::None;
    if (!drawerIn_) {
        return;
    }
    drawerIn_ = false;
    slideDrawer();
}

// The drawer slides to where placeDrawer puts it; the content takes its new height once it is there.
void PoeActionPanel::slideDrawer() {
    if (parent_ == nullptr) {
        drawer_->setHidden(!drawerIn_);
        return;
    }
    const float height = parent_->getSize().height;
    const math::vec2 target = drawerIn_
                                  ? math::vec2{drawer_->getPosition().x, height - drawer_->getSize().height}
                                  : math::vec2{10, height + 5};
    // A slide still running gives way to this one, from where the drawer is now.
    const std::uint32_t slide = ++drawerSlides_;
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
    drawerSliding_ = true;
    ui::UIAnimation::animate(
        ui::UIAnimation::manager(), kPoeActionDrawerSeconds,
        [this, target](ui::UIAnimationController*) { drawer_->setPosition(target); },
        [this, slide](ui::UIAnimationResult, ui::UIAnimationTrack*) {
            if (slide != drawerSlides_) {
                return;
            }
            drawerSliding_ = false;
            placeDrawer();
            drawer_->setHidden(!drawerIn_);
        },
        ui::UIEasing::CubicInOut, 0, this);
}

void PoeActionPanel::placeDrawer() {
    if (parent_ == nullptr) {
        return;
    }
    const float height = parent_->getSize().height;
    const float drawerHeight = drawer_->getSize().height;
    if (drawerIn_) {
        drawer_->setPosition({drawer_->getPosition().x, height - drawerHeight});
        parent_->resizeContent(drawerHeight);
    } else {
        drawer_->setPosition({10, height + 5});
        parent_->resizeContent(0);
    }
}

void PoeActionPanel::layoutContent(float width) {
    const float margin = width <= 320 ? 5 : 10;
    const float drawerWidth = std::max(0.0f, width - 2 * margin);
    const float labelWidth = drawerLabel_->measureContent(false, 0).width();
    float buttonWidth = std::max(drawerButton_->measureText(false, 0).width() + 20, 180.0f);
    buttonWidth = std::max(0.0f, std::min(buttonWidth, drawerWidth - 20));
    const float buttonHeight = 40;
    float drawerHeight = 0;
    if (drawerWidth < labelWidth + 20 + buttonWidth + 20) {
        const float wrapWidth = std::max(0.0f, drawerWidth - 20);
        const float labelHeight = drawerLabel_->measureContent(true, wrapWidth).height();
        drawerLabel_->setTextAlignment(2);
        drawerLabel_->setPosition({10, 5});
        drawerLabel_->setSize({wrapWidth, labelHeight});
        drawerHeight = labelHeight + std::max(40.0f, buttonHeight) + 17;
        drawerButton_->setPosition({(drawerWidth - buttonWidth) / 2, drawerHeight - buttonHeight - 7});
    } else {
        drawerHeight = std::max(40.0f, buttonHeight) + 10;
        drawerLabel_->setTextAlignment(0);
        drawerLabel_->setPosition({10, (drawerHeight - 40) / 2});
        drawerLabel_->setSize({std::max(0.0f, drawerWidth - buttonWidth - 30), 40});
        drawerButton_->setPosition({drawerWidth - 10 - buttonWidth, (drawerHeight - buttonHeight) / 2});
    }
    drawerButton_->setSize({buttonWidth, buttonHeight});
    drawer_->setSize({drawerWidth, drawerHeight});
    // A sliding drawer keeps its course (a position set now would end the slide at once), unless the new
    // width moves its margin: then it is put where it was going.
    if (drawerSliding_ && drawerIn_ && drawer_->getPosition().x != margin) {
        ui::UIAnimation::manager().stopAnimationsForOwner(this);
    }
    if (!drawerSliding_) {
        drawer_->setPosition({margin, drawer_->getPosition().y});
        if (drawerIn_) {
            placeDrawer();
        }
    }
    inset_ = width <= 320 ? 10 : std::min((width - 320) / 2 + 10, 33.0f);
    button_->setPosition({inset_, (getSize().height - kButtonHeight) / 2});
    button_->setSize({std::max(0.0f, width - 2 * inset_), kButtonHeight});
}

} // namespace devicemanagement
