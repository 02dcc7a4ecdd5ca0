#include "stages/ca_stage_panel.h"

#include "ui/font_styles.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

namespace {

constexpr float kStagePanelMargin = 16;
constexpr float kStagePanelGap = 8;
constexpr float kStagePanelLineHeight = 22;
// Room for a title that takes two lines in a long language.
constexpr float kStagePanelButtonHeight = 44;
constexpr float kStagePanelFieldHeight = 48;
// Longest number a field takes, in characters.
constexpr int32_t kStagePanelFieldLength = 12;
constexpr UIColor kStagePanelBlack{0, 0, 0, 1};
constexpr UIColor kStagePanelGrey{0.3216f, 0.3725f, 0.4196f, 1};

float stagePanelContentWidth() {
    return CaStagePanel::kWidth - 2 * kStagePanelMargin;
}

} // namespace

std::shared_ptr<ui::UILabel> CaStagePanel::addLabel(const char* identifier, const char16_t* text,
                                                    float height) {
    auto label = ui::makeSharedView<ui::UILabel>(identifier, math::vec2{kStagePanelMargin, y_},
                                                 UISize{stagePanelContentWidth(), height}, text);
    label->setTextAlignment(0);
    label->setVerticalAlignment(0);
    label->setTextColor(kStagePanelBlack);
    label->setAutoresizingMask(ui::kResizeKeepTopLeft);
    panel_.addChild(label);
    y_ += height + kStagePanelGap;
    return label;
}

std::shared_ptr<ui::UILabel> CaStagePanel::addTitle(const char* identifier, ui::TextId text) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto label = addLabel(identifier, ui::localized(text), kStagePanelLineHeight);
    label->setFont(ui::kFontMedium, 0);
    return label;
}

std::shared_ptr<ui::UILabel> CaStagePanel::addHint(const char* identifier, ui::TextId text, int32_t lines) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto label = addLabel(identifier, ui::localized(text), kStagePanelLineHeight * static_cast<float>(lines));
    label->setFont(ui::kFontLight, 0);
    label->setMultiline(true);
    label->setTextColor(kStagePanelGrey);
    return label;
}

std::shared_ptr<ui::UILabel> CaStagePanel::addValue(const char* identifier, int32_t lines) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto label = addLabel(identifier, u"", kStagePanelLineHeight * static_cast<float>(lines));
    label->setFont(ui::kFontLight, 0);
    label->setMultiline(lines > 1);
    return label;
}

std::shared_ptr<ui::UIButton> CaStagePanel::addButton(const char* identifier, ui::TextId text) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto button = ui::makeSharedView<ui::UIButton>(identifier, math::vec2{kStagePanelMargin, y_},
                                                   UISize{stagePanelContentWidth(), kStagePanelButtonHeight},
                                                   ui::localized(text));
    button->setAutoresizingMask(ui::kResizeKeepTopLeft);
    button->setMultiline(true);
    showChosen(*button, false);
    panel_.addChild(button);
    y_ += kStagePanelButtonHeight + kStagePanelGap;
    return button;
}

std::shared_ptr<ui::UITextField> CaStagePanel::addNumberField(const char* identifier, ui::TextId text) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto field = ui::makeSharedView<ui::UITextField>(identifier, math::vec2{kStagePanelMargin, y_},
                                                     UISize{stagePanelContentWidth(), kStagePanelFieldHeight},
                                                     ui::UITextField::Plain, 3u);
    field->setTitle(ui::localized(text));
    field->setMaxLength(kStagePanelFieldLength);
    field->setSelectsAllOnFocus(true); // a size kept from the last element is replaced by what is typed
    field->setAutoresizingMask(ui::kResizeKeepTopLeft);
    panel_.addChild(field);
    y_ += kStagePanelFieldHeight + kStagePanelGap;
    return field;
}

void CaStagePanel::showChosen(ui::UIButton& button, bool chosen) {
    const auto kind = chosen ? ui::UIActionButtonKind::Filled : ui::UIActionButtonKind::Outlined;
    ui::UIStyle::applyActionButtonStyle(&button, static_cast<int32_t>(kind), nullptr);
}

std::optional<float> CaStagePanel::parsePositive(const char16_t* text) {
    if (text == nullptr || *text == 0) {
        return std::nullopt;
    }
    // Read digit by digit, so that the process's locale plays no role.
    double value = 0;
    double scale = 0; // 0 before the decimal separator, then the weight of the next digit
    uint32_t digits = 0;
    for (const char16_t* c = text; *c != 0; ++c) {
        if (*c >= u'0' && *c <= u'9') {
            const double digit = static_cast<double>(*c - u'0');
            if (scale == 0) {
                value = value * 10 + digit;
            } else {
                value += digit * scale;
                scale /= 10;
            }
            ++digits;
        } else if ((*c == u'.' || *c == u',') && scale == 0) {
            scale = 0.1;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || !(value > 0) || value > 1e6) {
        return std::nullopt;
    }
    return static_cast<float>(value);
}
