#include "ui/form_layouter.h"

#include "ui/button.h"
#include "ui/drop_down_list.h"
#include "ui/font_styles.h"
#include "ui/legacy_toggle_button.h"
#include "ui/scroll_view.h"
#include "ui/style.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"
#include "ui/view_manager.h"

#include "utils/assert.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr float kFormLayouterGoldenShare = 0.382f;
constexpr float kFormLayouterHeaderHeight = 50;
constexpr int kFormLayouterChainWalk = 4096;
constexpr UIColor kFormLayouterSecondaryText{0.647f, 0.651f, 0.655f, 1};

UIFormStyle formLayouterDefaultStyle() {
    UIFormStyle s;
    s.headerTextColor = UIStyle::getColor(37);
    s.headerBorderColor = UIStyle::getColor(16);
    s.textColor = UIStyle::getColor(37);
    s.separatorColor = UIStyle::getColor(16);
    return s;
}

UIFormStyle& formLayouterStyle() {
    static UIFormStyle style = formLayouterDefaultStyle();
    return style;
}

// Wraps one view and keeps it at an aspect ratio (ratio 0 or less: the view's own frame).
class FormLayouterAspectWrapper final : public UIView {
public:
    FormLayouterAspectWrapper(const std::shared_ptr<UIView>& view, float ratio)
        : UIView({0, 0}, view->getSize()), ratio_(ratio), natural_(view->getSize()), view_(view.get()) {
        view->setPosition({0, 0});
        view->setAutoresizingMask(ui::kResizeNone);
        addChild(view);
    }
    UIRect getContentBounds() const override {
        const float w = getSize().width;
        if (ratio_ <= 0) {
            const UIRect f = view_->getFrame();
            return UIRect{0, 0, f.bottom, w};
        }
        const float h = std::min(std::min(w, natural_.width) / ratio_, natural_.height);
        return UIRect{0, 0, h, w};
    }
    void onLayout(const UILayoutRecord&) override {
        if (ratio_ <= 0) {
            return;
        }
        const float w = getSize().width;
        float w0 = std::min(w, natural_.width);
        float h = w0 / ratio_;
        if (h > natural_.height) {
            h = natural_.height;
            w0 = ratio_ * natural_.height;
        }
        view_->setSize({w0, h});
        view_->setPosition({(w - w0) / 2, 0});
    }

private:
    float ratio_;
    UISize natural_;
    UIView* view_;
};

// Wraps one view placed by a layout function of the width (empty: the view's own frame).
class FormLayouterFunctionWrapper final : public UIView {
public:
    FormLayouterFunctionWrapper(const std::shared_ptr<UIView>& view,
                                UIFormLayouter::ViewLayoutFunction layout)
        : UIView({0, 0}, view->getSize()), view_(view.get()), layout_(std::move(layout)) {
        view->setAutoresizingMask(ui::kResizeNone);
        addChild(view);
    }
    UIRect getContentBounds() const override {
        const UIRect r = rect();
        return UIRect{0, 0, r.height(), r.width()};
    }
    void onLayout(const UILayoutRecord&) override {
        const UIRect r = rect();
        view_->setPosition({r.left, r.top});
        view_->setSize({r.width(), r.height()});
    }

private:
    UIRect rect() const {
        return layout_ ? const_cast<UIFormLayouter::ViewLayoutFunction&>(layout_)(view_, getSize().width)
                       : view_->getFrame();
    }
    UIView* view_;
    UIFormLayouter::ViewLayoutFunction layout_;
};

} // namespace

const UIFormStyle& UIFormLayouter::getStyle() {
    return formLayouterStyle();
}

void UIFormLayouter::setStyle(const UIFormStyle& style) {
    formLayouterStyle() = style;
}

UIFormLayouter::UIFormLayouter(int rootAlignment) : rootAlignment_(rootAlignment) {
    panelStack_.reserve(6);
}

UIFormLayouter::~UIFormLayouter() {
    lastRow_.reset();
    panelStack_.clear();
    focusTail_.reset();
    view_.reset();
}

void UIFormLayouter::setAlignment(int alignment) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_CHECK(alignment != CL_Fill); // align != CL_Fill
    KV_CHECK(panelStack_.empty());
    rootAlignment_ = alignment;
}

std::shared_ptr<UIScrollView> UIFormLayouter::begin(math::vec2 position, UISize size, const UIRect& insets,
                                                    float titleFraction, float maxWidth) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_CHECK(!view_);
    insets_ = insets;
    focusTail_.reset();
    titleFraction_ = titleFraction;
    headerCount_ = 0;
    view_ = makeSharedView<UIScrollView>("formla0-1#UIScrollView", position, size);
    panelStack_.clear();
    rootColumn_ = nullptr;
    lastRow_.reset();
    width_ = size.width;
    view_->setHorizontalScrollEnabled(false);
    const std::shared_ptr<UIColumnPanel> root = beginColumn(insets);
    root->setMaxChildWidth(maxWidth < 0 ? (2 - titleFraction) * size.width : maxWidth);
    root->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    const std::weak_ptr<UIScrollView> weakView = view_;
    root->onContentSizeChanged = [weakView](UIColumnPanel*, UISize columnSize) {
        if (const std::shared_ptr<UIScrollView> view = weakView.lock()) {
            view->setContentSize({0, columnSize.height});
        }
    };
    rootColumn_ = root.get();
    view_->setContentSize({0, size.height});
    return view_;
}

std::shared_ptr<UIScrollView> UIFormLayouter::beginForm(math::vec2 position, UISize size, float titleWidth,
                                                        float maxWidth, const UIRect& insets) {
    KV_ASSERT_OWNER_THREAD(thread_);
    float maximum = maxWidth != 0 ? maxWidth : size.width;
    if (maximum > 0) {
        maximum = std::max(titleWidth, maximum);
    }
    const UISize buildSize{titleWidth / kFormLayouterGoldenShare + insets.left + insets.right,
                           std::max(100.0f, size.height)};
    std::shared_ptr<UIScrollView> view =
        begin(position, buildSize, insets, kFormLayouterGoldenShare, maximum);
    view->setSize(size);
    return view;
}

void UIFormLayouter::end() {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_CHECK(view_);
    if (!panelStack_.empty()) {
        panelStack_.back().column->setNeedsLayout(false);
    }
    endColumn();
    KV_CHECK(panelStack_.empty());
}

UIFormLayouter::ColumnEntry& UIFormLayouter::currentColumn() {
    KV_CHECK(!panelStack_.empty());
    return panelStack_.back();
}

std::shared_ptr<UIFormLayouter::UIColumnPanel> UIFormLayouter::beginColumn(const UIRect& insets) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIRect columnInsets = insets;
    int alignment = rootAlignment_;
    UIView* parent = view_.get();
    if (!panelStack_.empty()) {
        UIColumnPanel* current = panelStack_.back().column;
        parent = current;
        alignment = CL_Fill;
        columnInsets.left = current->getInsets().left + insets.left;
        columnInsets.right = current->getInsets().right + insets.right;
    }
    const float w = rootColumn_ != nullptr ? rootColumn_->getSize().width : width_;
    auto column = makeSharedView<UIColumnPanel>("formla0-2#UIColumnPanel", math::vec2{0, 0},
                                                UISize{w, rowHeight_}, columnInsets, alignment, rootColumn_);
    panelStack_.push_back(ColumnEntry{column.get(), width_, nullptr});
    if (parent == view_.get()) {
        view_->addChild(column);
    } else {
        parent->addChild(column);
    }
    width_ -= insets.left + insets.right;
    return column;
}

void UIFormLayouter::endColumn() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (panelStack_.empty()) {
        return;
    }
    width_ = panelStack_.back().savedWidth;
    panelStack_.pop_back();
}

std::shared_ptr<UIFormLayouter::UIRowPanel> UIFormLayouter::beginRow(const char16_t* title,
                                                                     int titleAlignment,
                                                                     const UIFormRowInfo& info,
                                                                     const UIRect& insets) {
    KV_ASSERT_OWNER_THREAD(thread_);
    ColumnEntry& column = currentColumn();
    KV_CHECK(column.element == nullptr);
    auto row = makeSharedView<UIRowPanel>("formla0-3#UIRowPanel", math::vec2{0, 0},
                                          UISize{width_, rowHeight_}, insets, spacing_, rootColumn_);
    row->setTitle(title, titleAlignment, titleFraction_);
    row->setInfo(info, true);
    row->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    row->setDefaultElementAlignment(title != nullptr ? 0 : 2);
    column.column->addChild(row);
    column.element = row;
    lastRow_ = row;
    return row;
}

void UIFormLayouter::addRowElement(const std::shared_ptr<UIView>& view, float minimumWidth, int alignment,
                                   bool alwaysShow) {
    KV_ASSERT_OWNER_THREAD(thread_);
    ColumnEntry& column = currentColumn();
    KV_CHECK(column.element);
    column.element->setAlwaysShow(alwaysShow);
    column.element->addElement(view, minimumWidth, view->getSize(), alignment);
    if (view->handlesOwnEvents()) {
        linkFocusChain(view);
    }
}

void UIFormLayouter::endRow() {
    KV_ASSERT_OWNER_THREAD(thread_);
    ColumnEntry& column = currentColumn();
    KV_CHECK(column.element);
    column.element.reset();
}

UISize UIFormLayouter::getRowElementSize() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_CHECK(!panelStack_.empty() && panelStack_.back().element); // column.element
    return {panelStack_.back().element->getElementAreaWidth(), rowHeight_};
}

void UIFormLayouter::linkFocusChain(const std::shared_ptr<UIView>& view) {
    if (focusTail_) {
        focusTail_->setNextFirstResponder(view);
    } else {
        view->setSelfAsNextResponder();
    }
    std::shared_ptr<UIView> tail = view;
    for (int steps = 0; steps < kFormLayouterChainWalk; ++steps) {
        std::shared_ptr<UIView> next = tail->getNextFirstResponder();
        if (!next || next == view) {
            break;
        }
        tail = std::move(next);
    }
    focusTail_ = tail;
}

void UIFormLayouter::addToColumn(const std::shared_ptr<UIView>& view) {
    currentColumn().column->addChild(view);
}

std::shared_ptr<UIFormLayouter::UIRowPanel>
UIFormLayouter::addSingleControlRow(const char16_t* title, int titleAlignment, const UIFormRowInfo& info,
                                    const std::shared_ptr<UIView>& control, float minimumWidth) {
    std::shared_ptr<UIRowPanel> row = beginRow(title, titleAlignment, info, UIRect{});
    const float area = minimumWidth >= 0 ? minimumWidth : row->getElementAreaWidth();
    ColumnEntry& column = currentColumn();
    column.element->setAlwaysShow(false);
    column.element->addElement(control, area, control->getSize(), 0);
    if (control->handlesOwnEvents()) {
        linkFocusChain(control);
    }
    endRow();
    return row;
}

std::shared_ptr<UIFormLayouter::UIRowPanel> UIFormLayouter::addRow(const char16_t* title, int titleAlignment,
                                                                   const UIFormRowInfo& info,
                                                                   const std::shared_ptr<UIView>& view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return addSingleControlRow(title, titleAlignment, info, view, -1);
}

std::shared_ptr<UIButton> UIFormLayouter::addButtonRow(const char16_t* text, int titleAlignment,
                                                       const UIFormRowInfo& info,
                                                       const char16_t* buttonText) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto button = makeSharedView<UIButton>("formla0-4#UIButton", math::vec2{0, 0}, UISize{width_, rowHeight_},
                                           buttonText != nullptr ? buttonText : text);
    UIStyle::applyButtonStyle(button.get(), 2, 7);
    const char16_t* title = buttonText != nullptr ? text : nullptr;
    // The element area is known once the row exists; the button needs no more than its content.
    std::shared_ptr<UIRowPanel> row = beginRow(title, titleAlignment, info, UIRect{});
    const float minimum = std::min(row->getElementAreaWidth(), button->getContentBounds().width());
    currentColumn().element->addElement(button, minimum, button->getSize(), 0);
    linkFocusChain(button);
    endRow();
    return button;
}

std::shared_ptr<UIDropDownList> UIFormLayouter::addDropDownRow(const char16_t* title, int titleAlignment,
                                                               const UIFormRowInfo& info,
                                                               const char16_t* const* options, int count,
                                                               int selected) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto list = makeSharedView<UIDropDownList>("formla0-5#UIDropDownList", math::vec2{0, 0},
                                               UISize{width_, rowHeight_});
    list->setTitle(u"", 0);
    for (int i = 0; i < count; ++i) {
        auto label = makeSharedView<UILabel>("formla0-6#UILabel", math::vec2{0, 0},
                                             UISize{width_, rowHeight_}, options[i]);
        label->setViewTag(i);
        label->setFont(ui::kFontBody, 0);
        label->fitToContent(false, UIRect{});
        label->setMarqueeEnabled(true);
        list->insertItem(label, -1);
    }
    if (count > 0) {
        list->selectIndex(selected);
    }
    addSingleControlRow(title, titleAlignment, info, list, -1);
    return list;
}

std::shared_ptr<UIToggleButton> UIFormLayouter::addToggleRow(const char16_t* text,
                                                             const UIFormRowInfo& info) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto toggle = makeSharedView<UIToggleButton>(
        "formla0-7#UIToggleButton", math::vec2{0, 0}, UISize{width_, rowHeight_},
        static_cast<int32_t>(UIToggleButton::kRadio), text, UIIconButton::kIconLeft);
    toggle->setTextAlignment(0);
    addSingleControlRow(nullptr, 0, info, toggle, -1);
    return toggle;
}

std::shared_ptr<UITextField> UIFormLayouter::addTextFieldRow(const char16_t* title, int titleAlignment,
                                                             const UIFormRowInfo& info, int contentType,
                                                             std::uint32_t accessoryFlags) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto field = makeSharedView<UITextField>("formla0-8#UITextField", math::vec2{0, 0},
                                             UISize{width_, rowHeight_}, contentType, accessoryFlags);
    field->setTitle(title);
    addSingleControlRow(title, titleAlignment, info, field, -1);
    return field;
}

std::shared_ptr<UIToggleButtonLegacy>
UIFormLayouter::addLegacyToggleRow(const char16_t* title, int titleAlignment, const UIFormRowInfo& info) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto toggle = makeSharedView<UIToggleButtonLegacy>("formla0-9#UIToggleButtonLegacy", math::vec2{0, 0},
                                                       UISize{width_, rowHeight_}, 0);
    std::shared_ptr<UIRowPanel> row = addSingleControlRow(title, titleAlignment, info, toggle, -1);
    if (UILabel* label = row->getTitleLabel()) {
        label->setUserInteractionMode(UIM_UserInteractionEnabled);
        toggle->setLinkedView(std::static_pointer_cast<UIView>(label->shared_from_this()));
    }
    return toggle;
}

std::shared_ptr<SelfLayoutingFormLabel> UIFormLayouter::addHeader(const char16_t* text) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const UIFormStyle& style = getStyle();
    if (style.spacerBeforeHeaders && headerCount_ > 0) {
        auto spacer = makeSharedView<UIFormLayouterFixedHeightView>(
            "formla0-a#UIFormLayouterFixedHeightView", math::vec2{0, 0},
            UISize{width_, std::floor(1.5f * spacing_)}, std::floor(1.5f * spacing_));
        spacer->setCacheRenderMode(CRM_None);
        spacer->setAutoresizingMask(style.spacerStretches ? ui::kResizeKeepLeftRight | ui::kResizeKeepTop
                                                          : ui::kResizeKeepTop);
        spacer->setBorder(style.separatorColor, 8, 1);
        addToColumn(spacer);
    }
    auto label =
        makeSharedView<SelfLayoutingFormLabel>("formla0-b#SelfLayoutingFormLabel", math::vec2{0, 0},
                                               UISize{width_, kFormLayouterHeaderHeight}, text, view_.get());
    label->setBorder(style.headerBorderColor, static_cast<std::uint32_t>(style.headerBorderEdges), 1);
    label->setFont(style.headerFontStyle, style.headerFontSize);
    label->setTextColor(style.headerTextColor);
    label->setVerticalAlignment(1);
    label->setTextAlignment(0);
    label->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    addToColumn(label);
    ++headerCount_;
    return label;
}

std::shared_ptr<SelfLayoutingFormLabel> UIFormLayouter::addText(const char16_t* text, bool secondary) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const UIFormStyle& style = getStyle();
    auto label = makeSharedView<SelfLayoutingFormLabel>("formla0-c#SelfLayoutingFormLabel", math::vec2{0, 0},
                                                        UISize{width_, rowHeight_}, text, view_.get());
    label->setTextColor(style.textColor);
    label->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    label->setVerticalAlignment(2);
    if (secondary) {
        label->setMultiline(true);
        label->setFont(ui::kFontRegularSmall, 0);
        label->setTextColor(kFormLayouterSecondaryText);
        label->setTextAlignment(2);
        label->setVerticalAlignment(0);
    }
    addToColumn(label);
    return label;
}

void UIFormLayouter::addSpacer(float height) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto spacer = makeSharedView<UIFormLayouterFixedHeightView>(
        "formla0-d#UIFormLayouterFixedHeightView", math::vec2{0, 0}, UISize{width_, height}, height);
    spacer->setCacheRenderMode(CRM_None);
    spacer->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    addToColumn(spacer);
}

void UIFormLayouter::addView(const std::shared_ptr<UIView>& view, float aspectRatio) {
    KV_ASSERT_OWNER_THREAD(thread_);
    addToColumn(makeSharedView<FormLayouterAspectWrapper>("formla0-e#ViewLayout", view, aspectRatio));
}

void UIFormLayouter::addView(const std::shared_ptr<UIView>& view, ViewLayoutFunction layout) {
    KV_ASSERT_OWNER_THREAD(thread_);
    addToColumn(makeSharedView<FormLayouterFunctionWrapper>("formla0-f#ViewLayout", view, std::move(layout)));
}

// ---- showing and hiding

void UIFormLayouter::setPanelHidden(const std::shared_ptr<UIRowPanel>& row, bool hidden, bool animated) {
    if (!row || row->isHidden() == hidden) {
        return;
    }
    UIRowPanel* panel = row.get();
    const std::weak_ptr<UIView> weak = row;
    if (hidden) {
        // A control of a row that goes away must not keep the keyboard while it is invisible.
        UIViewManager* manager = getUIViewManager();
        UIView* focus = manager != nullptr ? manager->getFirstResponder() : nullptr;
        if (focus != nullptr && (focus == panel || focus->isDescendantOf(panel))) {
            manager->resignFirstResponder(focus->shared_from_this());
        }
    }
    UIAnimation::animate(
        UIAnimation::manager(), animated ? kAnimationSeconds : 0,
        [panel, hidden](UIAnimationController*) {
            panel->setHidden(hidden);
            if (!hidden) {
                panel->setAlpha(1);
            }
            if (UIColumnPanel* root = panel->getRootColumn()) {
                root->pass(true);
            }
            if (hidden) {
                // Fades while it no longer takes space.
                panel->setHidden(false);
                panel->setAlpha(0);
            }
        },
        [weak, hidden](UIAnimationResult result, UIAnimationTrack*) {
            const std::shared_ptr<UIView> self = weak.lock();
            if (self && hidden && result != UIAnimationResult::EAS_Replaced) {
                self->setHidden(true);
            }
        },
        UIEasing::CubicInOut, UIAnimationOptions::Retargetable | UIAnimationOptions::Controller, panel);
}

void UIFormLayouter::setColumnVisible(const std::shared_ptr<UIColumnPanel>& column, bool visible,
                                      bool animated, bool notify) {
    if (!column || column->isVisible(false) == visible) {
        return;
    }
    UIColumnPanel* panel = column.get();
    const std::weak_ptr<UIView> weak = column;
    UIAnimation::animate(
        UIAnimation::manager(), animated ? kAnimationSeconds : 0,
        [panel, visible](UIAnimationController*) {
            if (UIColumnPanel* root = panel->getRootColumn()) {
                panel->setHidden(!visible);
                panel->setAlpha(1);
                root->pass(true);
            }
            if (!visible) {
                panel->setHidden(false);
                panel->setAlpha(0);
            } else {
                panel->setAlpha(1);
            }
        },
        [weak, visible](UIAnimationResult result, UIAnimationTrack*) {
            const std::shared_ptr<UIView> self = weak.lock();
            if (self && !visible && result != UIAnimationResult::EAS_Replaced) {
                self->setHidden(true);
            }
        },
        UIEasing::CubicInOut, UIAnimationOptions::Retargetable | UIAnimationOptions::Controller, panel);
    if (const std::shared_ptr<UIToggleButtonLegacy> toggle = column->linkedSwitch_.lock()) {
        toggle->setOn(visible, false);
    }
    if (notify && column->onVisibilityChanged) {
        column->onVisibilityChanged(column.get(), visible);
    }
}

} // namespace ui
