#include "ui/window.h"

#include "ui/style.h"

namespace ui {

bool UIWindow::setMetrics(const UIWindowMetrics& metrics) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const bool changed = !(metrics == metrics_);
    metrics_ = metrics;
    return changed;
}

UIWindowMetrics UIWindow::metricsForWidth(float widthPoints, std::int32_t layoutMode) {
    const UIStyleMetrics style = UIStyle::getResponsiveMetrics(widthPoints);
    UIWindowMetrics metrics;
    metrics.layoutMode = layoutMode;
    metrics.sizeClass = static_cast<std::int32_t>(style.sizeClass);
    metrics.horizontalMargin = style.horizontalMargin;
    metrics.spacing = style.spacing;
    metrics.columns = style.columns;
    metrics.barHeight = style.barHeight;
    return metrics;
}

} // namespace ui
