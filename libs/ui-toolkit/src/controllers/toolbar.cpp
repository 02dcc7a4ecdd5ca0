#include "ui/toolbar.h"
#include "ui/font_styles.h"

#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/toggle_button.h"

#include <algorithm>

namespace ui {

namespace {

struct ToolbarMetrics {
    static constexpr float kItemSize = 48;
    static constexpr float kMinButtonWidth = 44;
    static constexpr float kSeparatorWidth = 4;
    static constexpr float kVerticalSeparatorWidth = 100;
    static constexpr float kVerticalSeparatorHeight = 44;
    static constexpr float kLabelInset = 10;
    static constexpr float kVerticalLabelWidth = 42;
    static constexpr float kVerticalLabelHeight = 20;
    static constexpr float kToggleBorder = 4;
    static constexpr float kGroupPadding = 16;
    static constexpr float kGroupInitialWidth = 200;
    static constexpr float kGroupRadius = 5;
    static constexpr float kButtonBarMax = 32;
    static constexpr float kSeparatorInset = 2;
};

constexpr float kToolbarTextFontSize = 14;
constexpr float kToolbarToggleTextFontSize = 12;

UIColor toolbarRgb(float r, float g, float b) {
    return UIColor{r / 255, g / 255, b / 255, 1};
}

const UIColor kToolbarLightGrey = toolbarRgb(191, 192, 194);
const UIColor kToolbarDarkBlue = toolbarRgb(0, 86, 145);
const UIColor kToolbarBlue = toolbarRgb(0, 142, 207);
const UIColor kToolbarDarkGrey = toolbarRgb(82, 95, 107);
const UIColor kToolbarTransparent{0, 0, 0, 0};

bool toolbarLongTitle(const UIToolbarItem& item) {
    return item.titleLength() >= 2;
}

} // namespace

// ---- UIToolbarButton

UIToolbarButton::~UIToolbarButton() = default;

// A bar at most 32 high, centred, with round ends.
UIRect UIToolbarButton::onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes&, const UIRect&) {
    const UISize size = getSize();
    const float d = std::min(size.height - 4, ToolbarMetrics::kButtonBarMax);
    const float top = (size.height - d) / 2;
    const UIColor color = getBackgroundColorForState(getState());
    if (color.a > 0) {
        context.fillRoundedRect(UIRect{top, 0, top + d, size.width}, size.height / 2, color);
    }
    return UIRect{0, 0, 2, 0};
}

UIRect UIToolbarButton::getContentBounds() const {
    UIRect bounds = UIButton::getContentBounds();
    bounds.right += 20;
    return bounds;
}

// ---- UIToolbarGroupView

UIToolbarGroupView::UIToolbarGroupView(math::vec2 position, UISize size, std::uint32_t groupId)
    : UIView(position, size), groupId_(groupId) {}

UIToolbarGroupView::~UIToolbarGroupView() = default;

UIRect UIToolbarGroupView::onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes&,
                                            const UIRect&) {
    const UISize size = getSize();
    context.fillRoundedRect(UIRect{kPadding, 0, size.height - kPadding, size.width},
                            ToolbarMetrics::kGroupRadius, shadeColor(kToolbarLightGrey, 1));
    return UIRect{0, 0, 0, 0};
}

void UIToolbarGroupView::onLayout(const UILayoutRecord&) {
    if (members_.empty()) {
        return;
    }
    const UISize size = getSize();
    const float width = (size.width - 2 * kPadding) / static_cast<float>(members_.size());
    float x = kPadding;
    for (const std::shared_ptr<UIView>& member : members_) {
        member->setPosition({x, kPadding});
        member->setSize({width, size.height - 2 * kPadding});
        x += width;
    }
}

void UIToolbarGroupView::addMember(const std::shared_ptr<UIView>& view) {
    if (isMember(view.get())) {
        return;
    }
    members_.push_back(view);
    addChild(view);
    setNeedsLayout(false);
}

bool UIToolbarGroupView::isMember(const UIView* view) const {
    return std::any_of(members_.begin(), members_.end(),
                       [view](const std::shared_ptr<UIView>& member) { return member.get() == view; });
}

// ---- UIToolbarSeparator

UIToolbarSeparator::UIToolbarSeparator(math::vec2 position, UISize size, std::int32_t axis)
    : UIView(position, size), axis_(axis) {}

UIToolbarSeparator::~UIToolbarSeparator() = default;

void UIToolbarSeparator::onDraw(UIDrawContext& context) {
    const UISize size = getSize();
    const float inset = ToolbarMetrics::kSeparatorInset;
    if (axis_ == 0) {
        const float x = (size.width - thickness_) / 2;
        context.drawLine({x, inset}, {x, size.height - inset}, color_, thickness_);
    } else {
        const float y = (size.height - thickness_) / 2;
        context.drawLine({inset, y}, {size.width - inset, y}, color_, thickness_);
    }
}

// ---- UIToolbar

struct UIToolbar::BuildState {
    std::int32_t axis = 0;
    UISize content{0, 0};
    int appended = 0;
    std::shared_ptr<UIToolbarGroupView> group;
    float groupWidth = 0;
};

UIToolbar::UIToolbar(math::vec2 position, UISize size, std::int32_t colorStyle)
    : UIStackView(position, size), colorStyle_(colorStyle) {
    setAxis(kHorizontal);
    switch (colorStyle) {
    case kLight:
        colors_[kBackground] = shadeColor(kToolbarLightGrey, 0);
        colors_[kSeparators] = shadeColor(kToolbarLightGrey, 1);
        colors_[kAccent] = kToolbarBlue;
        colors_[kDisabled] = kToolbarLightGrey;
        break;
    case kDark:
        colors_[kBackground] = shadeColor(kToolbarDarkBlue, 5);
        colors_[kSeparators] = shadeColor(kToolbarDarkBlue, 4);
        colors_[kAccent] = kToolbarBlue;
        colors_[kDisabled] = kToolbarLightGrey;
        break;
    default:
        std::fill(std::begin(colors_), std::end(colors_), kToolbarTransparent);
        break;
    }
    setBackgroundColor(colors_[kBackground]);
}

UIToolbar::~UIToolbar() {
    clear();
}

void UIToolbar::clear() {
    for (const ArrangedEntry& entry : getArrangedViews()) {
        entry.view->removeFromParent(true);
    }
    removeAllArrangedViews();
    groups_.clear();
    contentSize_ = {0, 0};
    if (configuration_ != nullptr) {
        configuration_->setDelegate(nullptr);
        configuration_ = nullptr;
    }
}

void UIToolbar::configurationChanged() {
    setConfiguration(configuration_);
}

void UIToolbar::setConfiguration(UIToolbarConfiguration* configuration) {
    clear();
    if (configuration == nullptr) {
        return;
    }
    configuration_ = configuration;
    configuration_->setDelegate(this);
    BuildState build;
    build.axis = getAxis();
    build.content = getSize();
    const UISize content = build.content;
    beginUpdates();
    for (std::size_t i = 0; i < configuration_->itemCount(); ++i) {
        const UIToolbarItem& item = configuration_->item(i);
        std::shared_ptr<UIView> view = makeItemView(i, content);
        if (!view) {
            continue;
        }
        view->setEnabled(item.state == 0);
        if (!item.tooltipText.empty()) {
            UIHelpAnnotation annotation;
            annotation.title = item.tooltipText.c_str();
            view->setHelpAnnotation(annotation);
        }
        const bool grouped = item.type == UIToolbarItem::kToggleButton &&
                             item.toggleGroup != UIToolbarItem::ToggleGroup::None && item.groupStyle == 1;
        if (build.group && (!grouped || item.toggleGroup != build.group->getGroupId())) {
            closeGroup(item.type, build);
        }
        if (grouped) {
            if (!build.group) {
                build.group = makeSharedView<UIToolbarGroupView>(
                    "toolba0-1#UIToolbarGroupView", math::vec2{0, 0},
                    UISize{ToolbarMetrics::kGroupInitialWidth, content.height}, item.toggleGroup);
                build.groupWidth = 0;
            }
            view->setPosition({build.groupWidth, 0});
            build.group->addMember(view);
            build.groupWidth += view->getSize().width;
            continue;
        }
        appendView(view, item.type, build);
    }
    if (build.group) {
        closeGroup(UIToolbarItem::kToggleButton, build);
    }
    endUpdates();
    if (build.axis == kHorizontal && build.appended > 1) {
        contentSize_.width += getSpacing() * static_cast<float>(build.appended - 1);
    }
}

void UIToolbar::closeGroup(std::int32_t type, BuildState& build) {
    build.group->setSize({build.groupWidth + ToolbarMetrics::kGroupPadding, build.content.height});
    const std::shared_ptr<UIView> group = build.group;
    build.group.reset();
    appendView(group, type, build);
}

void UIToolbar::appendView(const std::shared_ptr<UIView>& view, std::int32_t type, BuildState& build) {
    ArrangedEntry& entry = addArrangedView(view);
    const UISize size = view->getSize();
    if (build.axis == kHorizontal) {
        switch (type) {
        case UIToolbarItem::kToggleButton:
        case UIToolbarItem::kButton:
        case UIToolbarItem::kCustomView:
        case UIToolbarItem::kFixedSpace:
            entry.width = size.width;
            entry.height = size.height;
            view->sendToBack();
            break;
        case UIToolbarItem::kSeparator:
            entry.width = size.width;
            entry.height = size.height;
            break;
        case UIToolbarItem::kLabel:
            entry.width = size.width;
            entry.height = size.height;
            entry.flags |= kEntryCollapsible;
            break;
        default:
            break; // flexible
        }
        contentSize_.width += size.width;
        contentSize_.height = std::max(contentSize_.height, size.height);
    } else {
        if (type == UIToolbarItem::kSeparator) {
            entry.width = size.width;
            entry.height = size.height;
        }
        contentSize_.height += size.height;
        contentSize_.width = std::max(contentSize_.width, size.width);
    }
    ++build.appended;
}

std::shared_ptr<UIView> UIToolbar::makeItemView(std::size_t index, UISize content) {
    const UIToolbarItem& item = configuration_->item(index);
    const bool horizontal = getAxis() == kHorizontal;
    switch (item.type) {
    case UIToolbarItem::kToggleButton:
        return makeToggle(item, index, content);
    case UIToolbarItem::kButton:
        return makeButton(item, index, content);
    case UIToolbarItem::kSeparator: {
        const UISize size = horizontal ? UISize{ToolbarMetrics::kSeparatorWidth, content.height}
                                       : UISize{ToolbarMetrics::kVerticalSeparatorWidth,
                                                ToolbarMetrics::kVerticalSeparatorHeight};
        auto separator = makeSharedView<UIToolbarSeparator>("toolba0-2#UIToolbarSeparator", math::vec2{0, 0},
                                                            size, getAxis());
        separator->setColor(colors_[kSeparators]);
        return separator;
    }
    case UIToolbarItem::kLabel:
        return makeLabel(item, content);
    case UIToolbarItem::kCustomView: {
        if (!item.customView) {
            return nullptr;
        }
        const UISize own = item.customView->getSize();
        item.customView->setSize(horizontal
                                     ? UISize{own.width, std::min(own.height, content.height)}
                                     : UISize{std::min(own.width, content.width), ToolbarMetrics::kItemSize});
        return item.customView;
    }
    case UIToolbarItem::kFlexibleSpace:
        return makeSharedUIView("toolba0-3#UIView", {0, 0},
                                {ToolbarMetrics::kItemSize, ToolbarMetrics::kItemSize});
    case UIToolbarItem::kFixedSpace:
        return makeSharedUIView("toolba0-4#UIView", {0, 0},
                                horizontal ? UISize{item.space, content.height}
                                           : UISize{content.width, item.space});
    default:
        return nullptr;
    }
}

void UIToolbar::setFonts(UIButton& button, const UIToolbarItem& item) {
    if (toolbarLongTitle(item)) {
        button.setFont(ui::kFontMedium, kToolbarTextFontSize, kButtonStateAll);
    } else {
        button.setFont(ui::kFontIcon20, 0, kButtonStateAll);
    }
}

std::shared_ptr<UIView> UIToolbar::makeButton(const UIToolbarItem& item, std::size_t, UISize content) {
    const bool horizontal = getAxis() == kHorizontal;
    const UISize size{ToolbarMetrics::kItemSize, horizontal ? content.height : ToolbarMetrics::kItemSize};
    std::shared_ptr<UIButton> button;
    const UIColor& accent = colors_[kAccent];
    if (item.buttonStyle == 1) {
        button =
            makeSharedView<UIToolbarButton>("toolba0-5#UIToolbarButton", math::vec2{0, 0}, size, item.title);
        button->setTextColor(UIColor{1, 1, 1, 1}, kButtonStateAll);
        button->setBackgroundColor(accent, kButtonStateAll);
        button->setBackgroundColor(shadeColor(accent, 4), kButtonStateHover);
        button->setBackgroundColor(shadeColor(accent, 5), kButtonStateSelected);
        button->setBackgroundColor(colors_[kDisabled], kButtonStateDisabled);
    } else {
        button = makeSharedView<UIButton>("toolba0-6#UIButton", math::vec2{0, 0}, size, item.title);
        button->setBackgroundColor(kToolbarTransparent, kButtonStateAll);
        button->setTextColor(accent, kButtonStateAll);
        button->setTextColor(shadeColor(accent, 4), kButtonStateHover);
        button->setTextColor(shadeColor(accent, 5), kButtonStateSelected);
        button->setTextColor(colors_[kDisabled], kButtonStateDisabled);
    }
    button->setMultiline(false);
    button->setVerticalAlignment(1);
    setFonts(*button, item);
    if (horizontal) {
        const float minimum = item.minimumSize.x > 0 ? item.minimumSize.x : ToolbarMetrics::kMinButtonWidth;
        const UIRect measured = button->getContentBounds();
        button->setSize({std::max(measured.width(), minimum), size.height});
    }
    const std::uint32_t id = item.id;
    button->onClicked = [this, id](UIButton*, const UIEvent&) { runItemAction(id, false); };
    return button;
}

std::shared_ptr<UIView> UIToolbar::makeToggle(const UIToolbarItem& item, std::size_t index, UISize content) {
    auto button = makeSharedView<UIToggleButton>("toolba0-7#UIToggleButton", math::vec2{0, 0},
                                                 UISize{ToolbarMetrics::kItemSize, ToolbarMetrics::kItemSize},
                                                 UIToggleButton::kText, item.title, 0);
    if (item.groupStyle == 1) {
        button->setBackgroundColor(kToolbarTransparent, kButtonStateAll);
        button->setTextColor(colors_[kAccent], kButtonStateSelected);
        button->setTextAlignment(1);
    }
    styleToggleButton(*button, item, content);
    button->setSelected(item.selected, false);
    if (item.toggleGroup == UIToolbarItem::ToggleGroup::None) {
        const std::uint32_t id = item.id;
        button->onSelectionChanged = [this, id](UIButton* changed) {
            runItemAction(id, !changed->isSelected());
        };
    } else {
        button->setTag(static_cast<std::int32_t>(index));
        addToToggleGroup(button, item.toggleGroup);
    }
    return button;
}

void UIToolbar::styleToggleButton(UIToggleButton& button, const UIToolbarItem& item, UISize content) {
    const bool longTitle = toolbarLongTitle(item);
    if (longTitle) {
        button.setFont(ui::kFontMedium, kToolbarToggleTextFontSize, kButtonStateAll);
        button.setMultiline(true);
    } else {
        button.setFont(ui::kFontIcon20, 0, kButtonStateAll);
        button.setMultiline(false);
    }
    if (item.image.isValid()) {
        button.setBackgroundImage(item.image, kButtonStateAll);
    }
    if (item.selectedImage.isValid()) {
        std::uint32_t mask = kButtonStateSelected;
        if (item.selectedImageForHoverAndPressed) {
            mask |= kButtonStateHover | kButtonStatePressed;
        }
        button.setBackgroundImage(item.selectedImage, mask);
    }
    if (item.disabledImage.isValid()) {
        button.setBackgroundImage(item.disabledImage, kButtonStateDisabled);
    }
    button.setTextAlignment(1);
    const bool horizontal = getAxis() == kHorizontal;
    if (horizontal) {
        if (longTitle) {
            const float measured = button.getContentBounds().width();
            button.setSize({measured > 0 ? measured : ToolbarMetrics::kItemSize, content.height});
        } else {
            button.setSize({ToolbarMetrics::kItemSize, ToolbarMetrics::kItemSize});
        }
    }
    const UIColor text = colorStyle_ == kLight ? kToolbarDarkGrey : UIColor{1, 1, 1, 1};
    const UIColor selectedBackground =
        colorStyle_ == kLight ? kToolbarTransparent : shadeColor(kToolbarDarkBlue, 6);
    if (item.state == 0) {
        if (horizontal && item.toggleGroup != UIToolbarItem::ToggleGroup::None) {
            button.setBorderForStates(kButtonStatePressed | kButtonStateSelected, colors_[kAccent], 8,
                                      ToolbarMetrics::kToggleBorder);
        } else if (!horizontal) {
            button.setBorderForStates(kButtonStateAll, colors_[kAccent], 1, ToolbarMetrics::kToggleBorder);
        }
        button.setTextColor(text, kButtonStateAll);
        button.setTextColor(shadeColor(kToolbarBlue, 1), kButtonStateHover);
        button.setTextColor(kToolbarDarkBlue, kButtonStateSelected);
        button.setBackgroundColor(selectedBackground, kButtonStateSelected);
    } else {
        button.setTextColor(shadeColor(kToolbarDarkGrey, 1), kButtonStateAll);
        button.setEnabled(false);
    }
}

std::shared_ptr<UIView> UIToolbar::makeLabel(const UIToolbarItem& item, UISize content) {
    auto label = makeSharedView<UILabel>("toolba0-8#UILabel", math::vec2{0, 0}, UISize{0, 0}, item.title);
    const UIColor text = colorStyle_ == kLight ? kToolbarDarkGrey : UIColor{1, 1, 1, 1};
    label->setFont(ui::kFontMedium, kToolbarTextFontSize);
    label->setTextColor(text);
    if (getAxis() == kHorizontal) {
        const float inset = ToolbarMetrics::kLabelInset;
        label->setInsets(UIRect{1, inset, 0, inset});
        const UIRect measured = label->measureContent(false, 0);
        label->setSize({measured.width(), content.height});
        label->setTextAlignment(0);
        label->setVerticalAlignment(1);
    } else {
        label->setSize({ToolbarMetrics::kVerticalLabelWidth, ToolbarMetrics::kVerticalLabelHeight});
        label->setBorder(text, 8, 1);
        label->setTextAlignment(1);
        label->setVerticalAlignment(2);
    }
    return label;
}

void UIToolbar::addToToggleGroup(const std::shared_ptr<UIToggleButton>& button, std::uint32_t groupId) {
    if (groupId == UIToolbarItem::ToggleGroup::None) {
        return;
    }
    auto found = groups_.find(groupId);
    if (found == groups_.end()) {
        auto group = std::make_unique<UIToggleButtonGroup>();
        group->selectionChanged = [this](UIButton* selected) { onToggleGroupSelection(selected); };
        found = groups_.emplace(groupId, std::move(group)).first;
    }
    UIToggleButtonGroup& group = *found->second;
    group.addButton(button);
    if (button->isSelected()) {
        group.selectButtonAt(group.indexOfButton(button.get()), false);
    }
}

void UIToolbar::onToggleGroupSelection(UIButton* button) {
    if (configuration_ == nullptr || button == nullptr) {
        return;
    }
    const auto index = static_cast<std::size_t>(button->getTag());
    if (index >= configuration_->itemCount()) {
        return;
    }
    for (std::size_t i = 0; i < configuration_->itemCount(); ++i) {
        configuration_->item(i).selected = false;
    }
    UIToolbarItem& item = configuration_->item(index);
    item.selected = true;
    if (item.action) {
        item.action();
    }
}

// Handlers find their item by id, so additions that move the records before the next rebuild do no harm.
void UIToolbar::runItemAction(std::uint32_t itemId, bool off) {
    if (configuration_ == nullptr) {
        return;
    }
    UIToolbarItem* item = configuration_->findItem(itemId);
    if (item == nullptr) {
        return;
    }
    UIToolbarItem::Action& action = off ? item->offAction : item->action;
    if (action) {
        action();
    }
}

bool UIToolbar::onEvent(const UIEvent& event) {
    if (event.type != UET_KeyDownUnhandled || configuration_ == nullptr) {
        return UIStackView::onEvent(event);
    }
    const auto key = static_cast<std::uint32_t>(event.key.keyCode);
    if (key == 0) {
        return false;
    }
    std::vector<std::uint32_t> matched;
    for (std::size_t i = 0; i < configuration_->itemCount(); ++i) {
        const UIToolbarItem& item = configuration_->item(i);
        if (item.state == 0 && item.shortcutKey == key && item.shortcutModifiers == event.key.modifiers) {
            matched.push_back(item.id);
        }
    }
    // An action may change the configuration: the items are found again by id.
    for (std::uint32_t id : matched) {
        runItemAction(id, false);
    }
    return !matched.empty();
}

UIRect UIToolbar::getContentBounds() const {
    return UIRect{0, 0, contentSize_.height, contentSize_.width};
}

} // namespace ui
