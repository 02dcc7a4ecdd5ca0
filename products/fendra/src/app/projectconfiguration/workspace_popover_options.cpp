#include "projectconfiguration/workspace_popover_options.h"

namespace workspace {

ui::UIPopoverOptions workspacePopoverOptions(UISize contentSize) {
    ui::UIPopoverOptions options;
    options.contentSize = contentSize;
    options.backgroundColor = {0, 0, 0, 0};
    options.modal = true;
    options.shadowRadius = 6;
    options.permittedArrows = ui::Arrow::None;
    options.appearAnimation = 2;
    options.layoutMode = 1;
    return options;
}

ui::UIPopoverOptions sizedPopoverOptions(const ui::UIPopoverOptions& options, UISize contentSize) {
    ui::UIPopoverOptions sized = options;
    sized.contentSize = contentSize;
    return sized;
}

} // namespace workspace
