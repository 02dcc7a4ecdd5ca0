#include "ui/form_view.h"

#include "ui/button.h"
#include "ui/callout.h"
#include "ui/checkbox.h"
#include "ui/drop_down_list.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/style.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"

#include "utils/assert.h"

namespace ui {

namespace {

constexpr float kFormControlHeight = 48;
constexpr UIColor kFormErrorRed{0.918f, 0, 0.086f, 1};
constexpr UIColor kFormRuleGrey{0.749f, 0.753f, 0.761f, 1};
constexpr std::uint32_t kFormAllStates = 0x3f;
constexpr int kFormMaxChainWalk = 4096;

} // namespace

UIFormValidatorResult UIFormTextFieldEntry::validate() const {
    return validator ? validator(*this) : UIFormValidatorResult{};
}

bool UIFormTextFieldEntry::isEmpty() const {
    return !textField || textField->getTextLength() == 0;
}

UIFormView::UIFormView(math::vec2 position, UISize size) : UIScrollView(position, size) {
    groups_.reserve(5);
    rows_.reserve(16);
    groupStack_.reserve(16);
    groups_.push_back(Group{-1, 0, 0, 0, {}});
    groupStack_.push_back(0);
}

UIFormView::~UIFormView() {
    focusTail_.reset();
    rows_.clear();
    groups_.clear();
    groupStack_.clear();
    onCheckboxGroupToggled = {};
}

// ---- rows and items

UIFormView::Row& UIFormView::appendRow() {
    Row row;
    row.container = makeSharedUIView("formvi0-1#UIView", {0, 0}, {100, 48});
    row.group = groupStack_.back();
    row.container->setAutoresizingMask(ui::kResizeNone);
    UIScrollView::addChild(row.container);
    rows_.push_back(std::move(row));
    return rows_.back();
}

UIFormView::Row& UIFormView::currentRow() {
    if (isRowComposition_) {
        return rows_.back();
    }
    return appendRow();
}

UIFormView::Item& UIFormView::addItem(Row& row, const std::shared_ptr<UIView>& view, Sizing sizing) {
    Item item;
    item.view = view.get();
    item.sizing = sizing;
    // The layout pass places items; the container must not move them again when it is resized.
    view->setAutoresizingMask(ui::kResizeNone);
    row.items.push_back(std::move(item));
    row.container->addChild(view);
    requestLayout();
    return row.items.back();
}

void UIFormView::linkFocusChain(const std::shared_ptr<UIView>& view) {
    if (focusTail_) {
        focusTail_->setNextFirstResponder(view);
    } else {
        view->setSelfAsNextResponder();
    }
    std::shared_ptr<UIView> tail = view;
    for (int steps = 0; steps < kFormMaxChainWalk; ++steps) {
        std::shared_ptr<UIView> next = tail->getNextFirstResponder();
        if (!next || next == view) {
            break;
        }
        tail = std::move(next);
    }
    focusTail_ = tail;
}

std::shared_ptr<UIButton> UIFormView::addButton(const char16_t* text) {
    Row& row = currentRow();
    auto button = makeSharedView<UIButton>("formvi0-2#UIButton", math::vec2{0, 0},
                                           UISize{itemWidth_, kFormControlHeight}, text);
    UIStyle::applyActionButtonStyle(button.get(), static_cast<int32_t>(UIActionButtonKind::Filled), nullptr);
    Item& item = addItem(row, button, Sizing::Stretched);
    item.preferredWidth = button->getContentBounds().width() + 20;
    row.insets = {0, 8, 0, 16};
    linkFocusChain(button);
    return button;
}

std::shared_ptr<UICallout> UIFormView::addCallout(float reservedHeight) {
    Row& row = currentRow();
    auto callout = makeSharedView<UICallout>("formvi0-3#UICallout", 2);
    addItem(row, callout, Sizing::Stretched);
    if (reservedHeight != 0) {
        row.floats = true;
        addSpacing(reservedHeight);
    }
    return callout;
}

std::shared_ptr<UICheckbox> UIFormView::addCheckbox(const char16_t* text) {
    Row& row = currentRow();
    auto checkbox = makeSharedView<UICheckbox>("formvi0-4#UICheckbox", math::vec2{0, 0},
                                               UISize{itemWidth_, kFormControlHeight}, nullptr);
    checkbox->setText(text, kFormAllStates);
    addItem(row, checkbox, Sizing::Stretched);
    linkFocusChain(checkbox);
    return checkbox;
}

std::shared_ptr<UILabel> UIFormView::addLabel(const char16_t* text, int kind) {
    Row& row = currentRow();
    auto label = makeSharedView<UILabel>("formvi0-5#UILabel", math::vec2{0, 0}, UISize{itemWidth_, 20},
                                         text != nullptr ? text : u"");
    label->setFont(ui::kFontMedium, ui::kFontCaptionSize);
    label->setTextAlignment(0);
    label->setMultiline(true);
    addItem(row, label, Sizing::Stretched);
    row.minimumHeight = 20;
    if (kind == 0 || kind == 1) {
        row.insets = {0, 0, 0, 8};
        row.fullWidth = kind == 1;
    } else if (kind == 2) {
        row.insets = {16, -16, 0, 0};
        row.floats = true;
        label->setMultiline(false);
    }
    return label;
}

void UIFormView::addSeparator(float spaceAbove, float spaceBelow) {
    Row& row = currentRow();
    auto line = makeSharedUIView("formvi0-6#UIView", {0, 0}, {itemWidth_, 2});
    line->setBorder(shadeColor(kFormRuleGrey, 1), 8, 1.5f);
    addItem(row, line, Sizing::Stretched);
    row.minimumHeight = 2;
    row.insets = {0, spaceAbove, 0, spaceBelow};
}

std::shared_ptr<UIDropDownList>
UIFormView::addDropDownList(const char16_t* title, const char16_t* const* options, int count, int selected) {
    Row& row = currentRow();
    auto list = makeSharedView<UIDropDownList>("formvi0-7#UIDropDownList", math::vec2{0, 0},
                                               UISize{itemWidth_, kFormControlHeight});
    if (title != nullptr) {
        list->setTitle(title, 0);
    }
    for (int i = 0; i < count; ++i) {
        auto label = makeSharedView<UILabel>("formvi0-8#UILabel", math::vec2{0, 0},
                                             UISize{itemWidth_, kFormControlHeight}, options[i]);
        label->setViewTag(i);
        label->setFont(ui::kFontBody, 0);
        label->fitToContent(false, UIRect{});
        label->setMarqueeEnabled(true);
        list->insertItem(label, -1);
    }
    if (count != 0) {
        list->selectIndex(selected);
    }
    addItem(row, list, Sizing::Stretched);
    row.insets = {0, 8, 0, 16};
    linkFocusChain(list);
    return list;
}

std::shared_ptr<UIToggleButton> UIFormView::addToggle(const char16_t* text) {
    Row& row = currentRow();
    auto toggle = makeSharedView<UIToggleButton>(
        "formvi0-9#UIToggleButton", math::vec2{0, 0}, UISize{itemWidth_, kFormControlHeight},
        static_cast<int32_t>(UIToggleButton::kRadio), text, UIIconButton::kIconLeft);
    toggle->setTextAlignment(0);
    addItem(row, toggle, Sizing::Stretched);
    linkFocusChain(toggle);
    return toggle;
}

std::shared_ptr<UITextField> UIFormView::addTextField(const char16_t* title, const char16_t* text,
                                                      int contentType) {
    Row& row = currentRow();
    auto field = makeSharedView<UITextField>("formvi0-a#UITextField", math::vec2{0, 0},
                                             UISize{itemWidth_, kFormControlHeight}, contentType, 3u);
    if (text != nullptr) {
        field->setText(text, false);
    }
    if (title != nullptr) {
        field->setTitle(title);
    }
    addItem(row, field, Sizing::Stretched);
    row.insets = {0, 8, 0, 16};
    linkFocusChain(field);
    return field;
}

PasswordPolicyCheck UIFormView::addPasswordField(const char16_t* title, const char16_t* text) {
    PasswordPolicyCheck check;
    check.textField = addTextField(title, text, 1);
    check.messageLabel = addLabel(nullptr, 2);
    check.messageLabel->setTextColor(kFormErrorRed);
    check.formView = std::static_pointer_cast<UIView>(shared_from_this());
    return check;
}

UIFormTextFieldEntry UIFormView::addTextFieldWithMessage(const char16_t* title, const char16_t* text) {
    UIFormTextFieldEntry entry;
    entry.textField = addTextField(title, text, 0);
    entry.messageLabel = addLabel(nullptr, 2);
    entry.form = std::static_pointer_cast<UIFormView>(shared_from_this());
    return entry;
}

std::shared_ptr<UILabel> UIFormView::addSectionTitle(const char16_t* text) {
    Row& row = currentRow();
    auto label =
        makeSharedView<UILabel>("formvi0-b#UILabel", math::vec2{0, 0}, UISize{maxContentWidth_, 20}, text);
    label->setFont(ui::kFontMedium, 0);
    label->setVerticalAlignment(1);
    float extra = 0;
    if (sectionTitleCount_ > 0) {
        label->setBorder(kFormRuleGrey, 4, 2);
        extra = 16;
    }
    ++sectionTitleCount_;
    addItem(row, label, Sizing::Stretched);
    row.minimumHeight = 30;
    row.fullWidth = true;
    row.insets = {0, extra, 0, 8};
    return label;
}

std::shared_ptr<UILabel> UIFormView::addDescription(const char16_t* text, const RowMetrics* metrics) {
    Row& row = currentRow();
    auto label = makeSharedView<UILabel>("formvi0-c#UILabel", math::vec2{0, 0},
                                         UISize{maxContentWidth_, kFormControlHeight}, text);
    label->setVerticalAlignment(2);
    label->setMultiline(true);
    Item& item = addItem(row, label, isRowComposition_ ? Sizing::ContentBounds : Sizing::Stretched);
    item.preferredWidth = 1;
    if (metrics != nullptr) {
        row.minimumHeight = metrics->minimumHeight;
        row.insets = metrics->insets;
    } else {
        row.minimumHeight = 48;
        row.insets = {0, 8, 0, 8};
    }
    return label;
}

void UIFormView::addView(const std::shared_ptr<UIView>& view, const Insets& insets) {
    Row& row = currentRow();
    row.minimumHeight = view->getSize().height;
    row.insets = insets;
    addItem(row, view, Sizing::Stretched);
}

void UIFormView::addCustomView(const std::shared_ptr<UIView>& view, LayoutFunction layout,
                               const RowMetrics* metrics) {
    Row& row = currentRow();
    Item& item = addItem(row, view, Sizing::Custom);
    item.layout = std::move(layout);
    if (metrics != nullptr) {
        row.insets = metrics->insets;
    }
}

void UIFormView::addSpacing(float height) {
    Row& row = currentRow();
    row.insets.bottom = height;
    requestLayout();
}

// ---- groups

void UIFormView::setGroupFlag(int group, std::uint32_t flag, bool set) {
    Group& g = groups_[static_cast<std::size_t>(group)];
    const std::uint32_t before = g.flags;
    g.flags = set ? (g.flags | flag) : (g.flags & ~flag);
    if (g.flags != before && g.changed) {
        g.changed(g);
    }
}

UIFormView::GroupHandle UIFormView::addCheckboxGroup(const char16_t* text, const char16_t* description,
                                                     int inverted) {
    const std::shared_ptr<UICheckbox> checkbox = addCheckbox(text);
    checkbox->setChecked(inverted == 0, false);
    if (description != nullptr) {
        addLabel(description, 0);
    }
    const GroupHandle handle = pushGroup();
    const std::weak_ptr<UICheckbox> weakBox = checkbox;
    groups_[static_cast<std::size_t>(handle.data)].changed = [weakBox, inverted](const Group& g) {
        if (const std::shared_ptr<UICheckbox> box = weakBox.lock()) {
            box->setChecked(((g.flags & kGroupHidden) == 0) != (inverted != 0), false);
        }
    };
    // The form owns the checkbox through the row's container, so the plain pointer stays valid.
    checkbox->changeCallback = [this, index = handle.data, inverted](UICheckbox*, bool checked) {
        const bool visible = checked != (inverted != 0);
        if (isGroupVisible(GroupHandle{index}) != visible) {
            setGroupFlag(index, kGroupHidden, !visible);
            animateNextLayout_ = true;
            requestLayout();
        }
        if (onCheckboxGroupToggled) {
            onCheckboxGroupToggled(index, visible);
        }
    };
    return handle;
}

UIFormView::GroupHandle UIFormView::pushGroup() {
    const int index = static_cast<int>(groups_.size());
    groups_.push_back(Group{groupStack_.back(), index, 0, 0, {}});
    groupStack_.push_back(index);
    return GroupHandle{index};
}

void UIFormView::pushGroup(GroupHandle handle) {
    KV_CHECK_MSG(handle.data >= 0 && static_cast<std::size_t>(handle.data) < groups_.size(),
                 "Trying to push to a logical group that does not exist!");
    groupStack_.push_back(handle.data);
}

void UIFormView::popGroup() {
    // The root group stays at the bottom of the stack: rows and groups read its top.
    if (groupStack_.size() > 1) {
        groupStack_.pop_back();
    }
}

void UIFormView::setGroupEnabled(GroupHandle handle, bool enabled) {
    const Group& g = groups_.at(static_cast<std::size_t>(handle.data));
    if (((g.flags & kGroupDisabled) != 0) == !enabled) {
        return;
    }
    setGroupFlag(handle.data, kGroupDisabled, !enabled);
    requestLayout();
}

void UIFormView::setGroupVisible(GroupHandle handle, bool visible, bool animated) {
    if (isGroupVisible(handle) == visible) {
        return;
    }
    setGroupFlag(handle.data, kGroupHidden, !visible);
    if (animated) {
        animateNextLayout_ = true;
    }
    requestLayout();
}

bool UIFormView::isGroupVisible(GroupHandle handle) const {
    return (groups_.at(static_cast<std::size_t>(handle.data)).flags & kGroupHidden) == 0;
}

// ---- row composition

int UIFormView::beginRowComposition(int mode) {
    KV_CHECK_MSG(isRowComposition_ == false, "Cannot compose nested Rows!");
    Row& row = appendRow();
    row.compositionMode = mode;
    isRowComposition_ = true;
    return static_cast<int>(rows_.size()) - 1;
}

void UIFormView::endRowComposition() {
    KV_CHECK_MSG(isRowComposition_ == true, "Cannot end row composition");
    isRowComposition_ = false;
}

void UIFormView::setRowCompositionMode(int row, int mode) {
    Row& r = rows_.at(static_cast<std::size_t>(row));
    if (r.compositionMode != mode) {
        r.compositionMode = mode;
        requestLayout();
    }
}

// ---- properties

void UIFormView::setContentInsets(const Insets& insets) {
    if (!(insets == contentInsets_)) {
        contentInsets_ = insets;
        requestLayout();
    }
}

float UIFormView::getItemWidth() const {
    return itemWidth_ > 0 ? itemWidth_ : getSize().width - contentInsets_.left - contentInsets_.right;
}

void UIFormView::setItemWidth(float width) {
    if (width != itemWidth_) {
        itemWidth_ = width;
        requestLayout();
    }
}

void UIFormView::setMaxContentWidth(float width) {
    if (width != maxContentWidth_) {
        maxContentWidth_ = width;
        requestLayout();
    }
}

void UIFormView::setRowSpacing(float value) {
    if (value != rowSpacing_) {
        rowSpacing_ = value;
        requestLayout();
    }
}

void UIFormView::setVerticalAlignment(int alignment) {
    if (alignment != verticalAlignment_) {
        verticalAlignment_ = alignment;
        animateNextLayout_ = false;
        requestLayout();
    }
}

} // namespace ui
