#pragma once

#include "ui/ui_fwd.h"

#include <cstdint>

// The application's look over the toolkit's neutral defaults, installed once by the application root before
// the first view exists: the form style (18-point headers without a border, grey text, a separator spacer
// above every header but the first), the dialog style (no title-bar or button-bar lines, a white button bar
// 112 high, buttons at least 100 wide), wider scroll bars (6 thin, 10 wide) and the button style hook with
// the application's own variants (2, 3 and 4 outlined, 6 plain card, 7 filled); every other variant keeps
// the toolkit's style. Views built earlier keep the look they were built with.
//
// Main thread only.

void installAppStyles();
void applyAppButtonStyle(ui::IUIButtonStyleTarget* button, std::int32_t variant, std::int32_t fontStyle);
