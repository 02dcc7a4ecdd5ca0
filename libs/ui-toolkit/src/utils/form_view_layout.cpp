#include "ui/callout.h"
#include "ui/form_view.h"
#include "ui/label.h"
#include "ui/view_manager.h"

#include <algorithm>

namespace ui {

namespace {

constexpr float kFormItemGap = 5;
constexpr float kFormColumnGap = 4;
constexpr int kFormAnimationOptions = UIAnimationOptions::Retargetable | UIAnimationOptions::Controller;

} // namespace

void UIFormView::onLayout(const UILayoutRecord& record) {
    UIScrollView::onLayout(record);
    const UISize size = getSize();
    const Insets& in = contentInsets_;
    Columns c;
    c.wa = size.width - in.left - in.right;
    c.wc = maxContentWidth_ > 0 ? std::min(c.wa, maxContentWidth_) : c.wa;
    c.wi = itemWidth_ > 0 ? std::min(c.wc, itemWidth_) : c.wc;
    c.xc = (c.wa - c.wc) / 2 + in.left;
    c.xi = (c.wc - c.wi) / 2 + c.xc;

    groups_[0].effectiveFlags = groups_[0].flags;
    for (std::size_t i = 1; i < groups_.size(); ++i) {
        Group& g = groups_[i];
        g.effectiveFlags = g.flags | groups_[static_cast<std::size_t>(g.parent)].effectiveFlags;
    }

    float y = in.top;
    for (Row& row : rows_) {
        row.effectiveFlags = groups_[static_cast<std::size_t>(row.group)].effectiveFlags;
        y = layoutRow(row, y, c);
    }
    const float hc = y - in.top;
    if (verticalAlignment_ == 1) {
        const float offset = std::max(0.0f, (size.height - in.top - in.bottom - hc) / 2);
        for (Row& row : rows_) {
            for (Item& item : row.items) {
                item.y += offset;
            }
        }
    }
    contentHeight_ = in.top + in.bottom + hc;
    setContentSize({size.width, contentHeight_});

    if (animateNextLayout_) {
        UIAnimation::animate(
            UIAnimation::manager(), kAnimationSeconds,
            [this](UIAnimationController*) {
                for (Row& row : rows_) {
                    applyRowFrames(row);
                }
            },
            {}, UIEasing::CubicInOut, kFormAnimationOptions, nullptr);
    } else {
        for (Row& row : rows_) {
            applyRowFrames(row);
        }
    }
    animateNextLayout_ = false;
    resignHiddenFocus();
}

void UIFormView::resignHiddenFocus() {
    // A control whose row went away must not keep the keyboard: it would take keys while invisible.
    UIViewManager* manager = getUIViewManager();
    UIView* focus = manager != nullptr ? manager->getFirstResponder() : nullptr;
    if (focus == nullptr) {
        return;
    }
    for (const Row& row : rows_) {
        if (row.hidden && focus->isDescendantOf(row.container.get())) {
            manager->resignFirstResponder(focus->shared_from_this());
            return;
        }
    }
}

float UIFormView::layoutRow(Row& row, float y, const Columns& c) {
    row.hidden = (row.effectiveFlags & kGroupHidden) != 0;
    row.y = y;
    if (row.fullWidth) {
        row.x = c.xc;
        row.width = c.wc;
    } else {
        row.x = c.xi;
        row.width = c.wi;
    }
    const float wr = row.width;
    const Insets& in = row.insets;
    int count = 0;
    float xSum = 0;
    float tallest = 0;
    float t = 0;
    float l = 0;
    for (Item& item : row.items) {
        if (item.view == nullptr) {
            continue;
        }
        ++count;
        l = 0;
        float r = 0;
        float b = row.minimumHeight;
        switch (item.sizing) {
        case Sizing::ContentBounds: {
            const UIRect bounds = item.view->getContentBounds();
            t = bounds.top;
            l = bounds.left;
            b = bounds.bottom;
            r = bounds.right;
            tallest = std::max(tallest, b - t);
            break;
        }
        case Sizing::Stretched:
            r = wr - (in.left + in.right);
            if (auto* label = dynamic_cast<UILabel*>(item.view)) {
                b = std::max(row.minimumHeight, label->measureContent(true, r).height());
            } else if (auto* callout = dynamic_cast<UICallout*>(item.view)) {
                b = callout->getPreferredSize(r).height();
            }
            tallest = std::max(tallest, b);
            break;
        case Sizing::Custom: {
            const UIRect bounds = item.layout ? item.layout(item.view, c.wi) : item.view->getFrame();
            t = bounds.top;
            l = bounds.left;
            b = bounds.bottom;
            r = bounds.right;
            tallest = std::max(tallest, b - t);
            break;
        }
        }
        item.x = xSum + in.left + l;
        item.y = t + in.top;
        item.width = r - l;
        item.height = b - t;
        xSum += (r - l) + kFormItemGap;
    }
    const float h = tallest - t;
    float e = 0;
    if (count >= 2) {
        std::vector<Item*> live;
        for (Item& item : row.items) {
            if (item.view != nullptr) {
                live.push_back(&item);
            }
        }
        const auto stackSecond = [&] {
            Item& second = *live[1];
            second.x = 0;
            second.y = h + 2 * in.top + 2;
            second.width = wr;
            second.height = h;
            e = h + in.top + 2;
        };
        switch (row.compositionMode) {
        case 0: {
            const float cw =
                (wr - static_cast<float>(count - 1) * kFormColumnGap) / static_cast<float>(count);
            for (int i = 0; i < count; ++i) {
                Item& item = *live[static_cast<std::size_t>(i)];
                item.x = in.left + l + static_cast<float>(i) * (cw + kFormColumnGap);
                item.y = t + in.top;
                item.width = cw;
                item.height = h;
            }
            break;
        }
        case 1:
            stackSecond();
            break;
        case 2: {
            const float room = (c.xc + c.wc) - (c.xi + c.wi) - kFormItemGap;
            if (room >= live[1]->preferredWidth) {
                live[1]->width = room;
            } else {
                stackSecond();
            }
            break;
        }
        default:
            break;
        }
    }
    float height = 0;
    if (count == 0) {
        height = in.bottom;
    } else if (!row.hidden) {
        height = in.bottom + in.top + h + e;
    }
    row.height = height;
    row.width = wr;
    return row.floats ? y : y + height;
}

void UIFormView::applyRowFrames(Row& row) {
    UIView& container = *row.container;
    container.setPosition({row.x, row.y});
    container.setSize({row.width, row.height});
    container.setAlpha(row.hidden ? 0.0f : 1.0f);
    container.setEnabled((row.effectiveFlags & kGroupDisabled) == 0);
    for (Item& item : row.items) {
        if (item.view == nullptr) {
            continue;
        }
        item.view->setPosition({item.x, item.y});
        item.view->setSize({item.width, item.height});
        item.view->setAlpha(1);
    }
}

} // namespace ui
