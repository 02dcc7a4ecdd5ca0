#include "devicemanagement/configuration/seal_view.h"

#include "devicemanagement/configuration/device_summary_text.h"
#include "sys/clock.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"

#include <algorithm>
#include <string>

namespace {

// The gap between the icon and the texts.
constexpr float kSealIconGap = 10;
// The lock stands for the seal: the icon font has no seal glyph of its own.
constexpr std::uint32_t kSealIcon = 25;

} // namespace

SealView::SealView(math::vec2 position, UISize size, SummarySeal seal, std::uint32_t sealSeconds)
    : ui::UIView(position, size) {
    setAutoresizingMask(ui::kResizeNone);
    const char16_t* status = nullptr;
    if (seal == SummarySeal::Created) {
        status = ui::localized(ui::TextId::SealCreated);
    } else if (seal == SummarySeal::Broken) {
        status = ui::localized(ui::TextId::SealBrokenSince);
    }
    const std::uint64_t time = static_cast<std::uint64_t>(sealSeconds) * sys::kTime64Rate;
    const std::u16string when = summaryFormat(time, u"MM/dd/yyyy") + u"  " + summaryFormat(time, u"HH:mm:ss");
    iconLabel_ = summaryLabel("sumovl0-1#UILabel", ui::getIconGlyph(kSealIcon), false);
    iconLabel_->setFont(ui::kFontSymbol32, 0);
    const UIRect icon = iconLabel_->measureContent(false, 0);
    iconLabel_->setSize({icon.width(), icon.height()});
    statusLabel_ = summaryLabel("sumovl0-2#UILabel", status != nullptr ? status : u"", true);
    dateLabel_ = summaryLabel("sumovl0-3#UILabel", when.c_str(), true);
    addChild(iconLabel_);
    addChild(statusLabel_);
    addChild(dateLabel_);
    layoutForWidth(size.width);
}

SealView::~SealView() = default;

UIRect SealView::layoutForWidth(float width) {
    const UISize icon = iconLabel_->getSize();
    const float available = std::max(0.0f, width - icon.width - kSealIconGap);
    const float x = icon.width + kSealIconGap;
    const UIRect status = statusLabel_->measureContent(true, available);
    statusLabel_->setPosition({x, 0});
    statusLabel_->setSize({available, status.height()});
    const UIRect date = dateLabel_->measureContent(true, available);
    dateLabel_->setPosition({x, status.height()});
    dateLabel_->setSize({available, date.height()});
    const float height = std::max(icon.height, status.height() + date.height());
    iconLabel_->setPosition({0, (height - icon.height) / 2});
    setSize({width, height});
    return UIRect{0, 0, height, width};
}
