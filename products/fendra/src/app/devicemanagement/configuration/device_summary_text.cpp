#include "devicemanagement/configuration/device_summary_text.h"

#include "ui/date_format.h"
#include "ui/form_layouter.h"
#include "ui/label.h"

std::u16string summaryFormat(std::uint64_t time, const char16_t* skeleton) {
    const char16_t* pattern = ui::acquireLocalizedDatePattern(skeleton);
    char16_t text[64] = {};
    if (pattern != nullptr) {
        ui::formatTime64Localized(time, pattern, text, 64);
        ui::releaseLocalizedDatePattern(pattern);
    }
    return text;
}

std::shared_ptr<ui::UILabel> summaryLabel(const char* identifier, const char16_t* text, bool multiLine) {
    auto label = ui::makeSharedView<ui::UILabel>(identifier, math::vec2{0, 0}, UISize{100, 20}, text);
    const ui::UIFormStyle& style = ui::UIFormLayouter::getStyle();
    label->setTextColor(style.textColor);
    label->setMultiline(multiLine);
    label->setAutoresizingMask(ui::kResizeNone);
    return label;
}
