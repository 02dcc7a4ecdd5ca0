#include "projectconfiguration/project_settings_shared.h"

#include "helper/conversion_helpers.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/text_box.h"
#include "utils/unicode.h"

#include <algorithm>
#include <cstring>

namespace project_settings {

std::shared_ptr<ui::UITextBox> pcHeader(const char* identifier, ui::TextId text) {
    auto header = ui::makeSharedView<ui::UITextBox>(identifier, math::vec2{0, 0}, UISize{500, 50}, nullptr);
    header->getLabel()->setText(ui::localized(text));
    header->getLabel()->setTextAlignment(2);
    header->getLabel()->setVerticalAlignment(2);
    header->getLabel()->setMultiline(true);
    header->setAutoresizingMask(ui::kResizeKeepRight);
    return header;
}

std::u16string pcUtf16(const char* text, std::size_t length) {
    if (length == 0) {
        return {}; // the converter answers U+FFFD for no input
    }
    std::u16string out(length + 1, u'\0');
    out.resize(utils::convertUtf8ToUtf16(text, length, out.data(), out.size() * sizeof(char16_t)) /
               sizeof(char16_t));
    return out;
}

float pcHeaderHeight(const ui::UITextBox* header, float width) {
    if (header == nullptr) {
        return 50;
    }
    const UIRect bounds = header->getLabel()->measureContent(true, std::max(1.0f, width - 2 * kPcGap));
    return bounds.bottom - bounds.top + 10;
}

std::shared_ptr<ui::UIButton> pcActionButton(const char* identifier, ui::TextId text, int kind) {
    auto button = ui::makeSharedView<ui::UIButton>(identifier, math::vec2{0, 0}, UISize{100, kPcButtonHeight},
                                                   ui::localized(text));
    ui::UIStyle::applyActionButtonStyle(button.get(), kind, nullptr);
    return button;
}

// As wide as the text needs with 16 on each side, at least 100.
float pcButtonWidth(const ui::UIButton& button) {
    const UIRect text = button.measureText(false, 0);
    return std::max(100.0f, text.right - text.left + 32);
}

std::size_t pcLength(const char16_t* text) {
    return text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
}

} // namespace project_settings
