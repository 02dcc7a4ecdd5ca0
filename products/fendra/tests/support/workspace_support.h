#pragma once
// Taking down a project workspace that a test showed in its root view.

#include "projectconfiguration/project_workspace_controller.h"
#include "ui/view.h"

#include <memory>

namespace testing_support::fendra {

// Unloads `workspace` if it is loaded and takes its views out of `root` at once, so that they go before the
// text context they were drawn with.
inline void unloadWorkspace(std::shared_ptr<ProjectWorkspaceController>& workspace, ui::UIView& root) {
    if (!workspace || !workspace->isViewLoaded()) {
        return;
    }
    std::shared_ptr<ui::UIView> view = workspace->getView();
    workspace->hideAndUnload();
    workspace.reset();
    view->removeFromParent(true);
    root.compactChildren(true);
}

} // namespace testing_support::fendra
