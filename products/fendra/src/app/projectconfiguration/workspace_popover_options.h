#pragma once

#include "ui/graphics_types.h"
#include "ui/popover_options.h"

// The presentation of every popover an open project shows: a modal sheet of the given content size that
// slides in from below, without an arrow or a frame colour of its own and with a 6 px shadow. A press
// outside it or the Escape key does not dismiss it.

namespace workspace {

ui::UIPopoverOptions workspacePopoverOptions(UISize contentSize);

// A copy of `options` with the given content size.
ui::UIPopoverOptions sizedPopoverOptions(const ui::UIPopoverOptions& options, UISize contentSize);

} // namespace workspace
