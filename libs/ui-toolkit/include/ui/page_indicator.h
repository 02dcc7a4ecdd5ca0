#pragma once
// UIPageIndicator shows one mark per page (dots, or numbered circles), highlights the current page and lets
// the user change it with a click on a mark or with the Left and Right keys.
//
// Thread: main thread only.

#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <vector>

namespace ui {

class UIPageIndicator : public UIView {
public:
    using PageCallback = utils::FixedFunction<void(int)>;
    enum Style : int32_t { kDots = 0, kNumbered = 1 };

    UIPageIndicator(math::vec2 position, UISize size);
    ~UIPageIndicator() override;

    void onDraw(UIDrawContext& context) override;
    bool onEvent(const UIEvent& event) override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    bool onKeyDown(const UIEvent& event) override;
    UIRect getContentBounds() const override;

    // Set before the page count.
    void setStyle(int32_t style) { style_ = style; }
    int32_t getStyle() const { return style_; }
    void setPageCount(int count);
    int getPageCount() const { return pageCount_; }
    // Ignored out of range or when unchanged.
    void setCurrentPage(int index, bool notify);
    int getCurrentPage() const { return currentPage_; }
    void previousPage(bool wrap, bool notify);
    void nextPage(bool wrap, bool notify);
    const std::vector<UIRect>& getCells() const { return cells_; }

    PageCallback pageChanged;

private:
    struct StyleMetrics;
    const StyleMetrics& metrics() const;
    math::vec2 contentOrigin() const;
    void changePage(int index, bool notify);

    int32_t style_ = kDots;
    int pageCount_ = 0;
    int currentPage_ = 0;
    std::vector<UIRect> cells_;
};

} // namespace ui
