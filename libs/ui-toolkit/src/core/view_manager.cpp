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

void UIViewManager::presentModalViewController(const std::shared_ptr<UIViewController>&, UIViewController*,
                                               int, AnyData*) {}

bool UIViewManager::dismissModalViewController(bool) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return false;
}

int nextUniqueId() {
    return ++gViewUniqueCounter;
}

} // namespace ui
