#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/form_layouter.h"
#include "ui/icon_glyphs.h"
#include "ui/legacy_toggle_button.h"
#include "ui/scroll_view.h"
#include "ui/view_manager.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace ui {

namespace {

constexpr float kFormPanelHelpButtonSize = 30;
constexpr float kFormPanelHelpReserve = 18;
constexpr float kFormPanelInfoIndent = 20;
constexpr int kFormPanelHelpGlyph = 62;
constexpr std::uint32_t kFormPanelAllStates = 63;
constexpr UIColor kFormPanelInfoColor{0.647f, 0.651f, 0.655f, 1};

// Ancestors of `view` up to (not including) `stop` lay themselves out again.
void formPanelRelayoutUpTo(UIView* view, const UIView* stop) {
    for (UIView* v = view; v != nullptr && v != stop; v = v->getParent()) {
        v->setNeedsLayout(false);
    }
}

} // namespace

// ---- label and spacer

SelfLayoutingFormLabel::SelfLayoutingFormLabel(math::vec2 position, UISize size, const char16_t* text,
                                               UIView* layoutRoot)
    : UILabel(position, size, text), layoutRoot_(layoutRoot) {
    setMultiline(true);
}

UIRect SelfLayoutingFormLabel::getContentBounds() const {
    const float w = getSize().width;
    return UIRect{0, 0, measureContent(true, w).height(), w};
}

void SelfLayoutingFormLabel::onLayout(const UILayoutRecord& record) {
    const UISize size = getSize();
    if (size.width != record.previousWidth || size.height != record.previousHeight) {
        setSize({size.width, getContentBounds().height()});
    }
    UILabel::onLayout(record);
}

void SelfLayoutingFormLabel::relayoutAncestors() {
    formPanelRelayoutUpTo(getParent(), layoutRoot_);
}

void SelfLayoutingFormLabel::onTextLayoutChanged() {
    relayoutAncestors();
}

void SelfLayoutingFormLabel::onTextChanged() {
    if (!getText().empty() && getSize().height <= 0) {
        relayoutAncestors();
    }
}

UIRect UIFormLayouterFixedHeightView::getContentBounds() const {
    const UIRect f = getFrame();
    return UIRect{f.top, f.left, f.top + fixedHeight_, f.right};
}

// ---- row

UIFormLayouter::UIRowPanel::UIRowPanel(math::vec2 position, UISize size, const UIRect& insets, float spacing,
                                       UIColumnPanel* rootColumn)
    : UIView(position, size), insets_(insets), spacing_(spacing), rootColumn_(rootColumn) {
    setCacheRenderMode(CRM_None);
    elementAreaAtSetup_ = size.width - insets.left - insets.right;
}

UIFormLayouter::UIRowPanel::~UIRowPanel() {
    if (helpButton_) {
        helpButton_->onClicked = {};
    }
}

void UIFormLayouter::UIRowPanel::requestRelayout() {
    formPanelRelayoutUpTo(this, nullptr);
}

void UIFormLayouter::UIRowPanel::setDefaultElementAlignment(int alignment) {
    if (alignment != defaultAlignment_) {
        defaultAlignment_ = alignment;
        setNeedsLayout(false);
    }
}

void UIFormLayouter::UIRowPanel::setTitle(const char16_t* text, int alignment, float fraction) {
    const float inner = getSize().width - insets_.left - insets_.right;
    if (text != nullptr) {
        if (titleLabel_) {
            titleLabel_->setText(text);
        } else {
            titleLabel_ = makeSharedView<UILabel>("formla1-1#UILabel", math::vec2{insets_.left, insets_.top},
                                                  UISize{inner, 48}, text);
            titleLabel_->setMultiline(true);
            titleLabel_->setVerticalAlignment(2);
            titleLabel_->setFont(getStyle().rowTitleFontStyle, 0);
            titleLabel_->setTextColor(getStyle().textColor);
            titleLabel_->setAutoresizingMask(ui::kResizeStretch);
            UIView::addChild(titleLabel_);
        }
        titleLabel_->setTextAlignment(alignment);
        titleAlignment_ = alignment;
    } else if (titleLabel_) {
        titleLabel_->removeFromParent(true);
        titleLabel_.reset();
    }
    titleFraction_ = fraction;
    titleColumnAtSetup_ = std::trunc(inner * fraction);
    elementAreaAtSetup_ = titleLabel_ ? inner - (titleColumnAtSetup_ + spacing_) : inner;
    requestRelayout();
}

void UIFormLayouter::UIRowPanel::setInfo(const UIFormRowInfo& info, bool withHelpButton) {
    bool changed = false;
    const float w = getSize().width;
    if (info.infoText != nullptr && info.infoText[0] != 0) {
        if (infoLabel_) {
            if (std::u16string_view(infoLabel_->getText().c_str()) != std::u16string_view(info.infoText)) {
                infoLabel_->setText(info.infoText);
                changed = true;
            }
        } else {
            infoLabel_ =
                makeSharedView<UILabel>("formla1-2#UILabel", math::vec2{0, 0}, UISize{w, 10}, info.infoText);
            infoLabel_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
            infoLabel_->setMultiline(true);
            infoLabel_->setFont(ui::kFontRegularSmall, 0);
            infoLabel_->setTextColor(kFormPanelInfoColor);
            infoLabel_->setTextAlignment(2);
            infoLabel_->setVerticalAlignment(0);
            infoLabel_->setSize({w, std::max(10.0f, infoLabel_->measureContent(true, w).height())});
            UIView::addChild(infoLabel_);
            changed = true;
        }
    } else if (infoLabel_) {
        infoLabel_->removeFromParent(true);
        infoLabel_.reset();
        changed = true;
    }
    if (info.help.isGiven()) {
        setHelpAnnotation(info.help);
        if (withHelpButton && !helpButton_) {
            helpButton_ = makeSharedView<UIButton>("formla1-3#UIButton", math::vec2{0, 0},
                                                   UISize{kFormPanelHelpButtonSize, kFormPanelHelpButtonSize},
                                                   getIconGlyph(kFormPanelHelpGlyph));
            helpButton_->setFont(ui::kFontSymbol13, 0, kFormPanelAllStates);
            helpButton_->setTextColor(UIColor{0.502f, 0.510f, 0.522f, 1}, kFormPanelAllStates);
            helpButton_->setTextColor(UIColor{0.635f, 0.729f, 0.824f, 1}, 2);
            helpButton_->setTextColor(UIColor{0, 0.231f, 0.416f, 1}, 8);
            helpButton_->setBackgroundColor(UIColor{0, 0, 0, 0}, kFormPanelAllStates);
            helpButton_->setTextAlignment(2);
            helpButton_->setVerticalAlignment(2);
            const std::weak_ptr<UIView> weakRow = weak_from_this();
            helpButton_->onClicked = [weakRow](UIButton*, const UIEvent&) {
                const std::shared_ptr<UIView> row = weakRow.lock();
                UIViewManager* manager = getUIViewManager();
                if (row && manager != nullptr) {
                    manager->showHelp(row);
                }
            };
            UIView::addChild(helpButton_);
            sendChildToBack(helpButton_);
            changed = true;
        }
    } else if (helpButton_) {
        helpButton_->removeFromParent(true);
        helpButton_.reset();
        changed = true;
    }
    if (changed) {
        requestRelayout();
    }
}

void UIFormLayouter::UIRowPanel::addElement(const std::shared_ptr<UIView>& view, float minimumWidth,
                                            UISize naturalSize, int alignment) {
    const float minimum = minimumWidth < 0 ? naturalSize.width : minimumWidth;
    view->setAutoresizingMask(ui::kResizeNone);
    UIView::addChild(view);
    elements_.push_back(Element{view, minimum, naturalSize.width, naturalSize.height, alignment});
    elementsTotal_ += minimum;
    if (elements_.size() >= 2) {
        elementsTotal_ += spacing_;
    }
    widestNeed_ = std::max({widestNeed_, minimum, elementAreaAtSetup_});
    tallest_ = std::max(tallest_, naturalSize.height);
    setNeedsLayout(false);
}

void UIFormLayouter::UIRowPanel::addChild(const std::shared_ptr<UIView>& child) {
    addElement(child, -1, child->getSize(), 0);
}

void UIFormLayouter::UIRowPanel::recomputeTotals() {
    elementsTotal_ = 0;
    tallest_ = 0;
    widestNeed_ = elementAreaAtSetup_;
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        const Element& e = elements_[i];
        elementsTotal_ += e.minimumWidth + (i > 0 ? spacing_ : 0);
        tallest_ = std::max(tallest_, e.naturalHeight);
        widestNeed_ = std::max(widestNeed_, e.minimumWidth);
    }
}

bool UIFormLayouter::UIRowPanel::removeChild(const std::shared_ptr<UIView>& child, int mode) {
    const auto it = std::find_if(elements_.begin(), elements_.end(),
                                 [&child](const Element& e) { return e.view == child; });
    if (it != elements_.end()) {
        elements_.erase(it);
        recomputeTotals();
        setNeedsLayout(false);
    }
    return UIView::removeChild(child, mode);
}

float UIFormLayouter::UIRowPanel::placeLine(std::size_t first, std::size_t last, float x0, float y,
                                            float freeSpace, float lineWidth, bool apply) {
    int k = 0;
    int count = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const Element& e = elements_[i];
        if (!e.view->isVisible(false)) {
            continue;
        }
        ++count;
        const int a = effectiveAlignment(e);
        if (a != CL_Fill && (e.minimumWidth != e.naturalWidth || a != 0)) {
            ++k;
        }
    }
    const bool positive = k > 0 ? freeSpace / static_cast<float>(k) > 0 : freeSpace > 0;
    const float share = k > 0 ? freeSpace / static_cast<float>(k) : 0;
    float x = x0;
    float largest = 0;
    int i = 0;
    for (std::size_t n = first; n <= last; ++n) {
        const Element& e = elements_[n];
        if (!e.view->isVisible(false)) {
            continue;
        }
        ++i;
        float w = e.minimumWidth;
        const float h = e.naturalHeight;
        float gap = 0;
        const int a = effectiveAlignment(e);
        if (positive && a == CL_Fill) {
            w = i == count ? std::max(w, lineWidth - (x - x0)) : e.naturalWidth;
        } else if (positive) {
            if (e.naturalWidth > w + share) {
                w = w + share;
            } else if (a == CL_Right) {
                gap = (share - (e.naturalWidth - w)) / 2;
                w = e.naturalWidth;
                x += gap;
            } else {
                w = e.naturalWidth;
            }
        } else {
            w = std::min(w, lineWidth);
        }
        if (apply) {
            e.view->setSize({w, h});
            e.view->setPosition({x, y + (tallest_ - h) / 2});
        }
        x += gap + w + spacing_;
        largest = std::max(largest, h);
    }
    return largest;
}

float UIFormLayouter::UIRowPanel::pass(bool apply) {
    const UISize size = getSize();
    const float inner = size.width - insets_.left - insets_.right;
    const float s = spacing_;
    const float btn = helpButton_ ? kFormPanelHelpReserve : 0;
    float y = insets_.top;
    float x0 = insets_.left;
    float area = inner;
    float titleOffset = 0;
    float ht = 0;
    bool stacked = false;
    float textWidth = 0;
    if (!titleLabel_) {
        if (helpButton_) {
            x0 += btn + s;
            area -= btn + s;
        }
    } else {
        const float tc = std::trunc(inner * titleFraction_);
        if (tc + s < titleColumnAtSetup_ || inner - (tc + s) < widestNeed_) {
            const UIRect text = titleLabel_->measureContent(true, inner - btn);
            ht = text.height();
            textWidth = text.width();
            stacked = true;
            y += ht + s;
        } else {
            const UIRect text = titleLabel_->measureContent(true, tc - btn);
            ht = std::max(tallest_, text.height());
            textWidth = text.width();
            titleOffset = titleAlignment_ == 0 ? 0 : tc - textWidth - btn;
            x0 += tc + s;
            area = inner - (tc + s);
        }
    }
    bool anyVisible = false;
    for (const Element& e : elements_) {
        anyVisible = anyVisible || e.view->isVisible(false);
    }
    if (elements_.empty()) {
        y += ht;
    } else if (elementsTotal_ <= area) {
        float h = tallest_;
        if (apply && anyVisible) {
            h = placeLine(0, elements_.size() - 1, x0, y, area - elementsTotal_, area, true);
        }
        y += std::max(h, ht);
    } else {
        const float top = y;
        std::size_t lineStart = 0;
        float lineWidth = 0;
        float lineMinimums = 0;
        float lineHeight = 0;
        auto closeLine = [&](std::size_t last, bool final) {
            if (apply) {
                placeLine(lineStart, last, x0, y, area - lineMinimums, area, true);
            }
            y += lineHeight + (final ? 0 : s);
        };
        for (std::size_t i = 0; i < elements_.size(); ++i) {
            const Element& e = elements_[i];
            if (i > lineStart && lineWidth + e.minimumWidth > area) {
                closeLine(i - 1, false);
                lineStart = i;
                lineWidth = 0;
                lineMinimums = 0;
                lineHeight = 0;
            }
            lineMinimums += e.minimumWidth + (i > lineStart ? s : 0);
            lineWidth += e.minimumWidth + s;
            lineHeight = std::max(lineHeight, e.naturalHeight);
        }
        closeLine(elements_.size() - 1, true);
        if (y - top < ht) {
            y = top + ht;
        }
    }
    if (apply && titleLabel_) {
        titleLabel_->setSize({textWidth, ht});
        titleLabel_->setTextAlignment(stacked ? 0 : titleAlignment_);
        titleLabel_->setPosition({btn + titleOffset, stacked ? 0.75f * s : 0.0f});
    }
    if (apply && helpButton_) {
        float by = tallest_ / 2 - 15;
        if (stacked) {
            by = 0.75f * s - 4;
        } else if (titleLabel_ && ht > tallest_) {
            by = -5;
        }
        helpButton_->setPosition({btn + titleOffset - 26, by});
    }
    if (infoLabel_) {
        const float gap = std::max(3.0f, std::trunc(s / 2));
        const float textHeight = infoLabel_->measureContent(true, inner - 40).height();
        if (apply) {
            infoLabel_->setSize({inner - 40, textHeight});
            infoLabel_->setPosition({insets_.left + kFormPanelInfoIndent, y + gap});
        }
        y += gap + textHeight;
    }
    return ((anyVisible && !isHidden()) || alwaysShow_) ? y + insets_.bottom : 0;
}

void UIFormLayouter::UIRowPanel::onLayout(const UILayoutRecord&) {
    pass(true);
}

UIRect UIFormLayouter::UIRowPanel::getContentBounds() const {
    return UIRect{0, 0, const_cast<UIRowPanel*>(this)->pass(false), getSize().width};
}

// ---- column

UIFormLayouter::UIColumnPanel::UIColumnPanel(math::vec2 position, UISize size, const UIRect& insets,
                                             int alignment, UIColumnPanel* rootColumn)
    : UIView(position, size), insets_(insets), rootColumn_(rootColumn), alignment_(alignment) {
    setCacheRenderMode(CRM_None);
    setClipsToBounds(true);
}

UIFormLayouter::UIColumnPanel::~UIColumnPanel() = default;

float UIFormLayouter::UIColumnPanel::pass(bool apply) {
    const float w = getSize().width;
    float y = insets_.top;
    for (const ChildEntry& entry : getChildren()) {
        if (entry.sort_index < 0 || !entry.view) {
            continue;
        }
        UIView& child = *entry.view;
        float cw = w;
        float x = 0;
        if (alignment_ != CL_Fill) {
            cw = (maxChildWidth_ > 0 && maxChildWidth_ < w ? maxChildWidth_ : w) - insets_.left -
                 insets_.right;
            x = alignment_ == CL_Left     ? insets_.left
                : alignment_ == CL_Center ? (w - cw) / 2
                                          : w - cw - insets_.right;
        }
        float h = 0;
        if (child.isVisible(false)) {
            if (apply) {
                child.setSize({cw, child.getSize().height});
            }
            h = child.getContentBounds().height();
        }
        if (apply) {
            child.setSize({cw, h});
            child.setPosition({x, y});
        }
        if (child.isVisible(false)) {
            y += h + spacing_;
        }
    }
    const float height = isVisible(false) ? std::max(0.0f, y - spacing_ + insets_.bottom) : 0.0f;
    if (apply && height != getSize().height) {
        setSize({w, height});
        if (onContentSizeChanged) {
            onContentSizeChanged(this, getSize());
        }
    }
    return height;
}

void UIFormLayouter::UIColumnPanel::onLayout(const UILayoutRecord&) {
    pass(true);
}

UIRect UIFormLayouter::UIColumnPanel::getContentBounds() const {
    return UIRect{0, 0, const_cast<UIColumnPanel*>(this)->pass(false), getSize().width};
}

void UIFormLayouter::UIColumnPanel::onEnabledChanged(bool enabled) {
    if (const std::shared_ptr<UIToggleButtonLegacy> toggle = linkedSwitch_.lock()) {
        toggle->setEnabled(enabled);
    }
}

} // namespace ui
