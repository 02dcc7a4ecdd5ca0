#include "common/icon_above_text.h"

#include "ui/label.h"

#include <algorithm>

void placeIconAboveText(ui::UILabel& icon, ui::UILabel& text, const UIRect& area, float textMargin,
                        float gap) {
    const float width = std::max(0.0f, area.right - area.left);
    const float height = std::max(0.0f, area.bottom - area.top);
    const float textWidth = std::max(0.0f, width - 2 * textMargin);
    const UISize iconSize = icon.getSize();
    text.setSize(UISize{textWidth, height});
    const UIRect lines = text.measureContent(true, textWidth);
    const float textHeight = std::clamp(lines.bottom - lines.top, 0.0f, height);
    // Where both do not fit, the message keeps its room and the icon is left out.
    const bool iconFits = iconSize.height + gap + textHeight <= height;
    const float pairHeight = iconFits ? iconSize.height + gap + textHeight : textHeight;
    const float top = area.top + (height - pairHeight) / 2;
    icon.setAlpha(iconFits ? 1.0f : 0.0f);
    icon.setPosition({area.left + (width - iconSize.width) / 2, top});
    text.setPosition({area.left + textMargin, iconFits ? top + iconSize.height + gap : top});
    text.setSize(UISize{textWidth, textHeight});
}
