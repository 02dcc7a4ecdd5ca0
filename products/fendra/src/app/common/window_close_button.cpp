#include "common/window_close_button.h"

#include "ui/navigation_bar.h"
#include "ui/view_manager.h"
#include "ui/window.h"

#include <cstdint>

void placeWindowCloseButton(ui::UIViewManager* manager, ui::UINavigationBar& shown,
                            ui::UINavigationBar* hidden) {
    const ui::UIWindow* window = manager != nullptr ? manager->getWindow() : nullptr;
    const std::int32_t layoutMode = window != nullptr ? window->getMetrics()->layoutMode : 0;
    if (layoutMode == 0) {
        if (manager != nullptr) {
            manager->setFloatingCloseButtonVisible(true, nullptr);
        }
        return;
    }
    if (hidden != nullptr) {
        hidden->setCloseButtonVisible(false, {}, false);
    }
    shown.setCloseButtonVisible(true, {}, false);
    manager->setFloatingCloseButtonVisible(false, nullptr);
}
