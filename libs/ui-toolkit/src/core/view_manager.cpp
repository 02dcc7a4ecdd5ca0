#include "ui/view_manager.h"

namespace {

UIViewManager* gViewManager = nullptr;
int gViewUniqueCounter = 0;

} // namespace

UIViewManager* ui::getUIViewManager() {
    return gViewManager;
}

void ui::setUIViewManager(UIViewManager* manager) {
    gViewManager = manager;
}

int ui::nextUniqueId() {
    return ++gViewUniqueCounter;
}
