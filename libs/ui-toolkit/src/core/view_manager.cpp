#include "ui/view_manager.h"

namespace ui {

namespace {

UIViewManager* gViewManager = nullptr;
int gViewUniqueCounter = 0;

} // namespace

UIViewManager* getUIViewManager() {
    return gViewManager;
}

void setUIViewManager(UIViewManager* manager) {
    gViewManager = manager;
}

int nextUniqueId() {
    return ++gViewUniqueCounter;
}

} // namespace ui
