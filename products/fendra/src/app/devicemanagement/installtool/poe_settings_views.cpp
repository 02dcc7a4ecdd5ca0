#include "devicemanagement/installtool/poe_settings_views.h"

#include "devicemanagement/configuration/device_action_panel_parent.h"
#include "devicemanagement/installtool/poe_settings_delegate.h"
#include "devicemanagement/installtool/poe_tool_list_values.h"
#include "helper/help_topics.h"
#include "ui/activity_indicator.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/callout.h"
#include "ui/drop_down_list.h"
#include "ui/font_styles.h"
#include "ui/icon_button.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/text_field.h"

#include <algorithm>

namespace devicemanagement {

namespace {

// The icon font has no U+E000 / U+E005: the chevrons the other expanding rows use.
constexpr char16_t kPoeViewsExpandedGlyph[] = u"\uE147";
constexpr char16_t kPoeViewsCollapsedGlyph[] = u"\uE181";
constexpr std::uint32_t kPoeViewsAllStates = ui::kButtonStateAll;
constexpr UIColor kPoeViewsPanelGrey{0.937f, 0.937f, 0.941f, 1};
constexpr UIColor kPoeViewsBorder{0.749f, 0.753f, 0.761f, 1}; // #BFC0C2
constexpr UIColor kPoeViewsShadow{0, 0, 0, 0.25f};
constexpr UIColor kPoeViewsDarkText{0.220f, 0.231f, 0.251f, 1}; // #383B40
constexpr UIColor kPoeViewsCover{1, 1, 1, 0.94f};
constexpr float kPoeViewsDrawerSeconds = 0.3f;

struct PoeMenuEntry {
    const char* identifier;
    ui::TextId text;
    PoeConfigMode mode;
    std::int32_t helpTopic;
};
constexpr PoeMenuEntry kPoeMenuEntries[kPoeConfigModeCount] = {
    {"poe_co1-11#UIToggleButton", ui::TextId::CameraPoeSettings, PoeConfigMode::Camera, 23},
    {"poe_co1-12#UIToggleButton", ui::TextId::ProjectPoeSettings, PoeConfigMode::Project, 24},
    {"poe_co1-13#UIToggleButton", ui::TextId::Custom, PoeConfigMode::Custom, 25}};

struct PoeFieldEntry {
    std::uint32_t key;
    ui::TextId placeholder;
};
constexpr PoeFieldEntry kPoeFieldEntries[4] = {{kPoeFieldAddress, ui::TextId::IpAddressPoeSettings},
                                               {kPoeFieldSubnet, ui::TextId::SubnetPoeSettings},
                                               {kPoeFieldRangeStart, ui::TextId::DhcpRangeStart},
                                               {kPoeFieldRangeEnd, ui::TextId::DhcpRangeEnd}};

void poeViewsFieldStyle(ui::UITextField& field, int state) {
    const ui::UITextFieldStyle& style = ui::UITextField::getDefaultStyle();
    switch (state) {
    case 1:
        field.setBorder(ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightBlue), 15, 1);
        break;
    case 2:
        field.setBorder(ui::UIStyle::getCorporateColor(ui::UICorporateColor::Red), style.borderEdges, 1);
        field.setActiveColor(ui::UIStyle::getCorporateColor(ui::UICorporateColor::Red));
        break;
    default:
        field.setBorder(style.borderColor, style.borderEdges, 1);
        field.setActiveColor(style.activeColor);
        break;
    }
}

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

// ---- the menu

PoeConfigurationMenu::PoeConfigurationMenu(math::vec2 position, UISize size, IPoeSettingsDelegate* delegate,
                                           bool regularProject)
    : ui::UIView(position, size), delegate_(delegate) {
    for (const PoeMenuEntry& entry : kPoeMenuEntries) {
        if (entry.mode == PoeConfigMode::Project && !regularProject) {
            continue;
        }
        auto button =
            ui::makeSharedView<ui::UIToggleButton>(entry.identifier, math::vec2{0, 0}, UISize{50, 50},
                                                   ui::UIToggleButton::kText, ui::localized(entry.text), 0);
        button->setTag(static_cast<std::int32_t>(entry.mode));
        const helper::HelpContent help = helper::helpTopicContent(entry.helpTopic);
        ui::UIHelpAnnotation annotation;
        annotation.title = help.title;
        annotation.body = help.text;
        button->setHelpAnnotation(annotation);
        button->setTextColor(kPoeViewsDarkText, kPoeViewsAllStates);
        button->setTextColor(ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightBlue), 14);
        button->setBackgroundColor({0, 0, 0, 0}, kPoeViewsAllStates);
        addChild(button);
        group_.addButton(button);
        entries_[static_cast<std::size_t>(count_++)] = button;
    }
    group_.selectionChanged = [this](ui::UIButton* button) { onSelection(button, true); };
}

PoeConfigurationMenu::~PoeConfigurationMenu() {
    group_.selectionChanged = {};
    group_.removeAllButtons();
}

void PoeConfigurationMenu::onLayout(const ui::UILayoutRecord& record) {
    UIView::onLayout(record);
    const float width = getSize().width;
    for (int i = 0; i < count_; ++i) {
        const float step = width / static_cast<float>(count_);
        entries_[static_cast<std::size_t>(i)]->setPosition({static_cast<float>(i) * step, 0});
        entries_[static_cast<std::size_t>(i)]->setSize({step, 50});
    }
}

void PoeConfigurationMenu::selectMode(PoeConfigMode mode, bool notify) {
    group_.selectButtonWithTag(static_cast<std::int32_t>(mode), notify, false);
    if (!notify) {
        onSelection(group_.getSelectedButton().get(), false);
    }
}

void PoeConfigurationMenu::onSelection(ui::UIButton* button, bool notify) {
    for (int i = 0; i < count_; ++i) {
        ui::UIToggleButton* entry = entries_[static_cast<std::size_t>(i)].get();
        if (entry == button) {
            entry->setBorder(ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightBlue), 8, 2);
        } else {
            entry->setBorder({0, 0, 0, 0}, 0, 0);
        }
    }
    PoeConfigMode mode{};
    if (notify && button != nullptr && delegate_ != nullptr && poeConfigModeFromTag(button->getTag(), mode)) {
        delegate_->poeModeChosen(mode);
    }
}

// ---- the settings view

PoeSettingsView::PoeSettingsView(math::vec2 position, UISize size, IPoeSettingsDelegate* delegate,
                                 bool regularProject)
    : ui::UIView(position, size), delegate_(delegate) {
    buildSelectionForm();
    buildConfigurationForm(regularProject);
    showConfigurationForm(false);
}

PoeSettingsView::~PoeSettingsView() {
    if (toolList_) {
        toolList_->onSelectionChanged = {};
    }
}

void PoeSettingsView::addCallout(ui::UIFormView& form, const std::shared_ptr<ui::UICallout>& callout) {
    ui::UIFormView::RowMetrics metrics;
    metrics.minimumHeight = 0;
    form.addCustomView(
        callout,
        [](ui::UIView* view, float width) {
            auto* item = static_cast<ui::UICallout*>(view);
            if (item->isHidden()) {
                return UIRect{0, 0, 0, width};
            }
            const UIRect preferred = item->getPreferredSize(width);
            return UIRect{0, 0, preferred.bottom - preferred.top, width};
        },
        &metrics);
}

void PoeSettingsView::buildSelectionForm() {
    formA_ = ui::makeSharedView<ui::UIFormView>("poe_co1-A#UIFormView", math::vec2{0, 0}, getSize());
    formA_->setItemWidth(350);
    formA_->setAutoresizingMask(ui::kResizeStretch);
    addChild(formA_);
    selectionCallout_ = std::make_shared<ui::UICallout>(ui::UICallout::kError);
    selectionCallout_->setHidden(true);
    addCallout(*formA_, selectionCallout_);
    formA_->addSpacing(70);
    toolList_ = formA_->addDropDownList(ui::localized(ui::TextId::SelectInstallationTool), nullptr, 0, -1);
    toolList_->onSelectionChanged = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (delegate_ != nullptr && item != nullptr) {
            const int tag = item->getViewTag();
            if (tag >= 0) {
                delegate_->poeToolChosen(tag);
            }
        }
    };
    formA_->addSeparator(16, 16);
    showTools_ = formA_->addButton(ui::localized(ui::TextId::ShowInstallationTools));
    showTools_->setIdentifier("poe_co1-1A#UIButton");
    ui::UIStyle::applyActionButtonStyle(showTools_.get(), static_cast<int>(ui::UIActionButtonKind::Outlined),
                                        nullptr);
    showTools_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (delegate_ != nullptr) {
            delegate_->poeShowInstallationToolsChosen();
        }
    };
    std::shared_ptr<ui::UILabel> hint =
        formA_->addLabel(ui::localized(ui::TextId::ManuallyAddInstallationTools), 1);
    hint->setTextAlignment(2);
    hint->setMultiline(true);
    activity_ = ui::makeSharedView<ui::UIActivityIndicatorView>("poe_co1-B#UIActivityIndicatorView",
                                                                math::vec2{0, 0}, UISize{100, 100}, 0);
    ui::UIFormView::RowMetrics metrics;
    metrics.minimumHeight = 100;
    formA_->addCustomView(
        activity_,
        [](ui::UIView*, float width) {
            return UIRect{0, (width - 100) / 2, 100, (width + 100) / 2};
        },
        &metrics);
}

void PoeSettingsView::buildConfigurationForm(bool regularProject) {
    formB_ = ui::makeSharedView<ui::UIFormView>("poe_co1-C#UIFormView", math::vec2{0, 0}, getSize());
    formB_->setItemWidth(450);
    formB_->setAutoresizingMask(ui::kResizeStretch);
    addChild(formB_);
    menu_ = ui::makeSharedView<PoeConfigurationMenu>("poe_co1-D#PoeConfigurationMenu", math::vec2{0, 0},
                                                     UISize{300, 70}, delegate_, regularProject);
    ui::UIFormView::RowMetrics menuMetrics;
    menuMetrics.minimumHeight = 50;
    formB_->addCustomView(
        menu_,
        [](ui::UIView*, float width) {
            return UIRect{0, 0, 50, width};
        },
        &menuMetrics);
    formB_->addSpacing(16);
    modeLabel_ = ui::makeSharedView<ui::UILabel>("poe_co1-E#UILabel", math::vec2{0, 0}, UISize{350, 40}, u"");
    modeLabel_->setMultiline(true);
    modeLabel_->setFont(ui::kFontRegularSmall, 0);
    modeLabel_->setTextAlignment(2);
    ui::UIFormView::RowMetrics labelMetrics;
    labelMetrics.minimumHeight = 40;
    formB_->addCustomView(
        modeLabel_,
        [](ui::UIView* view, float width) {
            auto* label = static_cast<ui::UILabel*>(view);
            const float height = std::max(40.0f, label->measureContent(true, width).height());
            return UIRect{0, 0, height, width};
        },
        &labelMetrics);
    outerGroup_ = formB_->pushGroup();
    message_ = std::make_shared<ui::UICallout>(ui::UICallout::kSuccess);
    message_->setHidden(true);
    addCallout(*formB_, message_);
    selectCameraGroup_ = formB_->pushGroup();
    std::shared_ptr<ui::UIButton> select = formB_->addButton(ui::localized(ui::TextId::SelectCamera));
    select->setIdentifier("poe_co1-1B#UIButton");
    ui::UIStyle::applyActionButtonStyle(select.get(), static_cast<int>(ui::UIActionButtonKind::Outlined),
                                        nullptr);
    select->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (selectCamera) {
            selectCamera();
        }
    };
    formB_->popGroup();
    cameraGroup_ = formB_->pushGroup();
    cameraLabel_ = formB_->addLabel(u"", 1);
    cameraLabel_->setFont(ui::kFontHeading, 0);
    cameraLabel_->setTextAlignment(2);
    std::shared_ptr<ui::UIButton> again = formB_->addButton(ui::localized(ui::TextId::SelectCamera));
    again->setIdentifier("poe_co1-1C#UIButton");
    again->setContentInsets({0, 10, 0, 10});
    ui::UIStyle::applyButtonStyle(again.get(), 4, 8);
    again->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (selectCamera) {
            selectCamera();
        }
    };
    formB_->popGroup();
    formB_->addSpacing(5);
    detailsButton_ = ui::makeSharedView<ui::UIIconButton>(
        "poe_co1-F#UIIconButton", kPoeViewsCollapsedGlyph, ui::UIIconButton::kIconFontStyle,
        ui::localized(ui::TextId::ShowConfiguration), math::vec2{0, 0}, UISize{300, 30},
        ui::UIIconButton::kIconLeft);
    ui::UIStyle::applyButtonStyle(detailsButton_.get(), 1, 8);
    detailsButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        const bool expanded = fieldsExpanded();
        formB_->setGroupVisible(fieldsGroup_, !expanded, true);
        detailsButton_->setIcon(expanded ? kPoeViewsCollapsedGlyph : kPoeViewsExpandedGlyph);
    };
    ui::UIFormView::RowMetrics detailsMetrics;
    detailsMetrics.minimumHeight = 48;
    formB_->addCustomView(
        detailsButton_,
        [](ui::UIView*, float width) {
            return UIRect{0, (width - 300) / 2, 48, (width + 300) / 2};
        },
        &detailsMetrics);
    fieldsGroup_ = formB_->pushGroup();
    for (const PoeFieldEntry& entry : kPoeFieldEntries) {
        std::shared_ptr<ui::UITextField> field = formB_->addTextField(nullptr, u"", 0);
        field->setPlaceholder(ui::localized(entry.placeholder));
        field->setMaxLength(15);
        const std::uint32_t key = entry.key;
        field->textDidChange = [this, key](ui::UITextField& edited) { onFieldEdited(key, edited); };
        fields_.setView(static_cast<std::int32_t>(key), field);
    }
    formB_->popGroup();
    formB_->popGroup();
    formB_->setGroupVisible(selectCameraGroup_, false, false);
    formB_->setGroupVisible(cameraGroup_, false, false);
    formB_->setGroupVisible(fieldsGroup_, false, false);
}

ui::UITextField* PoeSettingsView::field(std::uint32_t key) const {
    return static_cast<ui::UITextField*>(fields_.find(static_cast<std::int32_t>(key)));
}

void PoeSettingsView::onFieldEdited(std::uint32_t key, ui::UITextField& edited) {
    if (suppressTextEvents_) {
        poeViewsFieldStyle(edited, 0);
        return;
    }
    if (!textChanged) {
        return;
    }
    poeViewsFieldStyle(edited, textChanged(key, edited.getText()) ? 0 : 2);
}

void PoeSettingsView::setFieldText(std::uint32_t key, const char16_t* text, bool editable) {
    ui::UITextField* target = field(key);
    if (target == nullptr) {
        return;
    }
    suppressTextEvents_ = true;
    target->setText(text != nullptr ? text : u"", true);
    suppressTextEvents_ = false;
    target->setEnabled(editable);
}

void PoeSettingsView::clearFields(bool editable) {
    for (const PoeFieldEntry& entry : kPoeFieldEntries) {
        setFieldText(entry.key, u"", editable);
    }
}

const char16_t* PoeSettingsView::fieldText(std::uint32_t key) const {
    const ui::UITextField* target = field(key);
    return target != nullptr ? target->getText() : nullptr;
}

void PoeSettingsView::setFieldState(std::uint32_t key, int state) {
    if (ui::UITextField* target = field(key)) {
        poeViewsFieldStyle(*target, state);
    }
}

bool PoeSettingsView::fieldsExpanded() const {
    return formB_->isGroupVisible(fieldsGroup_);
}

void PoeSettingsView::setDetailsMode(std::uint32_t bits) {
    detailsButton_->setHidden((bits & kDetailsButtonShown) == 0);
    const bool expanded = (bits & kDetailsExpanded) != 0;
    formB_->setGroupVisible(fieldsGroup_, expanded, false);
    detailsButton_->setIcon(expanded ? kPoeViewsExpandedGlyph : kPoeViewsCollapsedGlyph);
    formB_->setNeedsLayout();
}

void PoeSettingsView::showTools(const PoeToolListValues& values) {
    toolList_->removeAllItems();
    for (std::size_t i = 0; i < values.names.size(); ++i) {
        auto label = ui::makeSharedView<ui::UILabel>("poe_co1-10#UILabel", math::vec2{0, 0}, UISize{300, 20},
                                                     values.names[i].c_str());
        label->setViewTag(static_cast<int>(i));
        toolList_->insertItem(label, -1);
    }
    const std::int32_t index = values.selected;
    if (index >= 0 && index < toolList_->getItemCount()) {
        // Without notification: the list only shows the manager's selection. The handler is copied away and
        // emptied, since a FixedFunction moved from keeps its target.
        auto handler = toolList_->onSelectionChanged;
        toolList_->onSelectionChanged = nullptr;
        toolList_->selectIndex(index);
        toolList_->onSelectionChanged = std::move(handler);
    }
}

void PoeSettingsView::showConfigurationForm(bool configuration) {
    formA_->setHidden(configuration);
    formB_->setHidden(!configuration);
}

bool PoeSettingsView::showsConfigurationForm() const {
    return !formB_->isHidden();
}

void PoeSettingsView::setSelectionMessage(const char16_t* text) {
    selectionCallout_->setText(text != nullptr ? text : u"");
    selectionCallout_->setHidden(text == nullptr);
    formA_->setNeedsLayout();
}

void PoeSettingsView::setMessage(std::int32_t kind, const char16_t* text) {
    message_->setKind(kind);
    message_->setText(text != nullptr ? text : u"");
    message_->setHidden(text == nullptr || *text == 0);
    formB_->setNeedsLayout();
}

void PoeSettingsView::setModeDescription(const char16_t* text) {
    modeLabel_->setText(text);
    formB_->setNeedsLayout();
}

void PoeSettingsView::showCameraGroups(bool visible, const char16_t* cameraName) {
    formB_->setGroupVisible(selectCameraGroup_, visible && cameraName == nullptr, false);
    formB_->setGroupVisible(cameraGroup_, visible && cameraName != nullptr, false);
    if (cameraName != nullptr) {
        cameraLabel_->setText(cameraName);
    }
    formB_->setNeedsLayout();
}

void PoeSettingsView::setBusy(bool busy) {
    if (busy) {
        activity_->startAnimating();
    } else {
        activity_->stopAnimating();
    }
}

void PoeSettingsView::setFieldsEnabled(bool enabled) {
    formB_->setEnabled(enabled);
}

// ---- the action panel

PoeActionPanel::PoeActionPanel(math::vec2 position, UISize size, IPoeSettingsDelegate* delegate,
                               DeviceActionPanelParent* parent)
    : ui::UIView(position, size), delegate_(delegate), parent_(parent) {
    setShadow({0, 0}, 6, 0, kPoeViewsShadow);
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
    drawer_->setBackgroundColor(kPoeViewsPanelGrey);
    drawer_->setShadow({0, 0}, 6, 0, kPoeViewsShadow);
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
    drawerButton_->setTextColor(kPoeViewsBorder, 8);
    drawerButton_->setBorder(kPoeViewsBorder, 15, 1);
    drawerButton_->setShadow({0, 0}, 6, -3, kPoeViewsShadow, kPoeViewsAllStates);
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
        ui::UIAnimation::manager(), kPoeViewsDrawerSeconds,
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

// ---- the waiting cover

PoeReconnectWaitingView::PoeReconnectWaitingView(math::vec2 position, UISize size)
    : ui::UIView(position, size) {
    setAutoresizingMask(ui::kResizeStretch);
    setBackgroundColor(kPoeViewsCover);
    const float iconY = size.height / 2 - 130;
    auto icon =
        ui::makeSharedView<ui::UILabel>("poe_co1-18#UILabel", math::vec2{(size.width - 200) / 2, iconY},
                                        UISize{200, 200}, ui::getIconGlyph(25));
    icon->setFont(ui::kFontSymbol150, 0);
    icon->setTextAlignment(2);
    icon->setVerticalAlignment(2);
    icon->setTextColor(kPoeViewsDarkText);
    icon->setAutoresizingMask(ui::kResizeStretch | ui::kResizeCentreVertically |
                              ui::kResizeCentreHorizontally);
    addChild(icon);
    message_ = ui::makeSharedView<ui::UILabel>("config1-5#UILabel", math::vec2{10, iconY + 210},
                                               UISize{size.width - 20, 20}, u"");
    message_->setFont(ui::kFontHeading, 0);
    message_->setTextAlignment(2);
    message_->setTextColor(kPoeViewsDarkText);
    message_->setAutoresizingMask(ui::kResizeStretch | ui::kResizeCentreVertically);
    addChild(message_);
    indicator_ = ui::makeSharedView<ui::UIActivityIndicatorView>(
        "config1-6#UIActivityIndicatorView", math::vec2{10, iconY + 240}, UISize{size.width - 20, 12}, 2);
    indicator_->setAutoresizingMask(ui::kResizeStretch | ui::kResizeCentreVertically);
    indicator_->setHidden(true);
    addChild(indicator_);
}

PoeReconnectWaitingView::~PoeReconnectWaitingView() = default;

void PoeReconnectWaitingView::setText(const char16_t* text) {
    message_->setText(text);
}

void PoeReconnectWaitingView::setAnimating(bool animating) {
    indicator_->setHidden(!animating);
    if (animating) {
        indicator_->startAnimating();
    } else {
        indicator_->stopAnimating();
    }
}

} // namespace devicemanagement
