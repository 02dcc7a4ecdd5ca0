#pragma once
// An empty screen's large icon and its message, stacked: the icon's box above the text's lines, the pair
// centred in an area, so that the message never runs across the icon. Main thread only.

#include "ui/ui_fwd.h"
#include "ui/ui_rect.h"

// Places `icon` (kept at its size) and `text` (as wide as the area less `textMargin` each side and as high as
// its lines there) `gap` apart, centred in `area` together; where the pair is higher than the area, the icon
// is made transparent and the text is centred alone.
void placeIconAboveText(ui::UILabel& icon, ui::UILabel& text, const UIRect& area, float textMargin,
                        float gap);
