#include "devicemanagement/installtool/poe_configuration_menu.h"

#include "devicemanagement/installtool/poe_settings_delegate.h"
#include "devicemanagement/installtool/poe_view_style.h"
#include "helper/help_topics.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

#include <algorithm>

namespace devicemanagement {

namespace {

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

} // namespace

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

} // namespace devicemanagement
