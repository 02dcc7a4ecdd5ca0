#include "projects/project_screen_context.h"

#include "common/hand_over.h"
#include "ui/drag_and_drop.h"

std::string droppedProjectFile(void* dropData) {
    auto* drag = static_cast<ui::UIDragAndDropData*>(dropData);
    auto* files = drag != nullptr ? dynamic_cast<ui::UIDragAndDropDataURI*>(drag->payload.get()) : nullptr;
    if (files == nullptr) {
        return {};
    }
    for (const std::string& path : files->paths) {
        if (isProjectFile(path)) {
            return path.substr(0, 255);
        }
    }
    return {};
}
