#pragma once

#include "ui/ui_fwd.h"

// Where the window's close button sits on a screen. The regular layout (layout mode 0) leaves it to the
// view manager's floating button at the window's top right and does not touch the screen's bars. Every
// other layout hides the floating button and gives the bar at the window's top right a close button of its
// own, which asks the window to close; a second bar of the screen loses its close button.
//
// Main thread only.

// `hidden` may be null (a screen with one bar). Without a view manager or window the layout counts as the
// regular one.
void placeWindowCloseButton(ui::UIViewManager* manager, ui::UINavigationBar& shown,
                            ui::UINavigationBar* hidden = nullptr);
