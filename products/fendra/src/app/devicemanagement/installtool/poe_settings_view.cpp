#include "devicemanagement/installtool/poe_settings_view.h"

#include "devicemanagement/installtool/poe_configuration_menu.h"
#include "devicemanagement/installtool/poe_settings_delegate.h"
#include "devicemanagement/installtool/poe_tool_list_values.h"
#include "helper/help_topics.h"
#include "ui/activity_indicator.h"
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
constexpr char16_t kPoeSettingsExpandedGlyph[] = u"\uE147";
constexpr char16_t kPoeSettingsCollapsedGlyph[] = u"\uE181";

struct PoeFieldEntry {
    std::uint32_t key;
    ui::TextId placeholder;
};
constexpr PoeFieldEntry kPoeFieldEntries[4] = {{kPoeFieldAddress, ui::TextId::IpAddressPoeSettings},
                                               {kPoeFieldSubnet, ui::TextId::SubnetPoeSettings},
                                               {kPoeFieldRangeStart, ui::TextId::DhcpRangeStart},
                                               {kPoeFieldRangeEnd, ui::TextId::DhcpRangeEnd}};

void poeSettingsFieldStyle(ui::UITextField& field, int state) {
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
        "poe_co1-F#UIIconButton", kPoeSettingsCollapsedGlyph, ui::UIIconButton::kIconFontStyle,
        ui::localized(ui::TextId::ShowConfiguration), math::vec2{0, 0}, UISize{300, 30},
        ui::UIIconButton::kIconLeft);
    ui::UIStyle::applyButtonStyle(detailsButton_.get(), 1, 8);
    detailsButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        const bool expanded = fieldsExpanded();
        formB_->setGroupVisible(fieldsGroup_, !expanded, true);
        detailsButton_->setIcon(expanded ? kPoeSettingsCollapsedGlyph : kPoeSettingsExpandedGlyph);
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
        poeSettingsFieldStyle(edited, 0);
        return;
    }
    if (!textChanged) {
        return;
    }
    poeSettingsFieldStyle(edited, textChanged(key, edited.getText()) ? 0 : 2);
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
        poeSettingsFieldStyle(*target, state);
    }
}

bool PoeSettingsView::fieldsExpanded() const {
    return formB_->isGroupVisible(fieldsGroup_);
}

void PoeSettingsView::setDetailsMode(std::uint32_t bits) {
    detailsButton_->setHidden((bits & kDetailsButtonShown) == 0);
    const bool expanded = (bits & kDetailsExpanded) != 0;
    formB_->setGroupVisible(fieldsGroup_, expanded, false);
    detailsButton_->setIcon(expanded ? kPoeSettingsExpandedGlyph : kPoeSettingsCollapsedGlyph);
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

} // namespace devicemanagement
