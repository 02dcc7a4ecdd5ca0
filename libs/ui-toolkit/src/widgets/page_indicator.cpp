#include "ui/page_indicator.h"

#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/style.h"

#include <string>

namespace ui {

struct UIPageIndicator::StyleMetrics {
    float cellWidth;
    float cellHeight;
    float gap;
    float currentMark;
    float otherMark;
    float marginLeft, marginTop, marginRight, marginBottom;
    int32_t fontStyle;
};

namespace {

constexpr UIColor kPageCurrentColor{0, 0.337f, 0.569f, 1};
constexpr UIColor kPageDotColor{0.749f, 0.753f, 0.761f, 1};

} // namespace

const UIPageIndicator::StyleMetrics& UIPageIndicator::metrics() const {
    static const StyleMetrics dots{24, 24, 0, 12, 8, 12, 12, 12, 12, 0};
    static const StyleMetrics numbered{32, 32, 8, 32, 32, 8, 8, 8, 8, 7};
    return style_ == kNumbered ? numbered : dots;
}

UIPageIndicator::UIPageIndicator(math::vec2 position, UISize size) : UIView(position, size) {
    cells_.reserve(7);
}

UIPageIndicator::~UIPageIndicator() = default;

void UIPageIndicator::setPageCount(int count) {
    if (count == pageCount_) {
        return;
    }
    pageCount_ = count;
    cells_.clear();
    const StyleMetrics& m = metrics();
    for (int i = 0; i < count; ++i) {
        const float left = static_cast<float>(i) * (m.cellWidth + m.gap);
        cells_.push_back({0, left, m.cellHeight, left + m.cellWidth});
    }
    setNeedsDisplay(false);
}

void UIPageIndicator::setCurrentPage(int index, bool notify) {
    if (index < 0 || index >= pageCount_ || index == currentPage_) {
        return;
    }
    changePage(index, notify);
}

void UIPageIndicator::changePage(int index, bool notify) {
    if (index == currentPage_) {
        return;
    }
    currentPage_ = index;
    setNeedsDisplay(false);
    if (notify && pageChanged) {
        pageChanged(index);
    }
}

void UIPageIndicator::previousPage(bool wrap, bool notify) {
    if (currentPage_ > 0) {
        changePage(currentPage_ - 1, notify);
    } else if (wrap && pageCount_ > 0) {
        changePage(pageCount_ - 1, notify);
    }
}

void UIPageIndicator::nextPage(bool wrap, bool notify) {
    if (currentPage_ < pageCount_ - 1) {
        changePage(currentPage_ + 1, notify);
    } else if (wrap && pageCount_ > 0) {
        changePage(0, notify);
    }
}

UIRect UIPageIndicator::getContentBounds() const {
    if (pageCount_ == 0 || cells_.empty()) {
        return {};
    }
    const StyleMetrics& m = metrics();
    return {0, 0, cells_.back().bottom + m.marginTop + m.marginBottom,
            cells_.back().right + m.marginLeft + m.marginRight};
}

math::vec2 UIPageIndicator::contentOrigin() const {
    const UIRect content = getContentBounds();
    const UISize size = getSize();
    const StyleMetrics& m = metrics();
    return {(size.width - content.width()) * 0.5f + m.marginLeft,
            (size.height - content.height()) * 0.5f + m.marginTop};
}

void UIPageIndicator::onDraw(UIDrawContext& context) {
    const StyleMetrics& m = metrics();
    const math::vec2 origin = contentOrigin();
    for (int i = 0; i < static_cast<int>(cells_.size()); ++i) {
        const UIRect& cell = cells_[static_cast<std::size_t>(i)];
        const float cx = (cell.left + cell.right) * 0.5f + origin.x;
        const float cy = (cell.top + cell.bottom) * 0.5f + origin.y;
        const bool current = i == currentPage_;
        const float half = (current ? m.currentMark : m.otherMark) * 0.5f;
        const UIRect mark{cy - half, cx - half, cy + half, cx + half};
        if (style_ != kNumbered) {
            context.fillEllipse(mark, current ? kPageCurrentColor : kPageDotColor);
            continue;
        }
        if (current) {
            context.fillEllipse(mark, kPageCurrentColor);
        }
        if (context.textContext() != nullptr) {
            const std::string digits = std::to_string(i + 1);
            const std::u16string number(digits.begin(), digits.end());
            context.drawText(number.c_str(), static_cast<std::uint32_t>(number.size()), mark, m.fontStyle,
                             current ? UIColor{1, 1, 1, 1} : UIColor{0, 0, 0, 1}, 2, 2, 0);
        }
    }
}

bool UIPageIndicator::onKeyDown(const UIEvent& event) {
    if (event.key.keyCode == UIKeyCode::Left) {
        if (currentPage_ >= 1) {
            changePage(currentPage_ - 1, true);
        }
        return true;
    }
    if (event.key.keyCode == UIKeyCode::Right) {
        if (currentPage_ < pageCount_ - 1) {
            changePage(currentPage_ + 1, true);
        }
        return true;
    }
    return false;
}

bool UIPageIndicator::onEvent(const UIEvent& event) {
    return event.type == UET_KeyDownUnhandled && onKeyDown(event);
}

bool UIPageIndicator::onPointerDown(const UIEvent& event) {
    return isPointerInside(event, nullptr, 0);
}

void UIPageIndicator::onPointerUp(const UIEvent& event) {
    math::vec2 local{};
    if (!isPointerInside(event, &local, 0)) {
        return;
    }
    const math::vec2 origin = contentOrigin();
    for (int i = 0; i < static_cast<int>(cells_.size()); ++i) {
        const UIRect& cell = cells_[static_cast<std::size_t>(i)];
        if (local.x >= cell.left + origin.x && local.x <= cell.right + origin.x &&
            local.y >= cell.top + origin.y && local.y <= cell.bottom + origin.y) {
            changePage(i, true);
            return;
        }
    }
}

} // namespace ui
