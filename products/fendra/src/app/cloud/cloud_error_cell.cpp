#include "cloud/cloud_error_cell.h"

#include "cloud/cloud_error_texts.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "utils/unicode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kErrorCellRepairIcon = 114;
constexpr std::uint32_t kErrorCellRetryIcon = 14;
constexpr std::uint32_t kErrorCellRemoveIcon = 64;
constexpr float kErrorCellButtonHeight = 48;
constexpr float kErrorCellTop = 15;
constexpr float kErrorCellBottom = 15;
constexpr float kErrorCellGap = 5;
constexpr float kErrorCellTitleHeight = 22;
constexpr float kErrorCellMinimumTextWidth = 178;

std::u16string errorCellUtf16(const char* text, std::size_t length) {
    if (length == 0) {
        return {}; // the converter answers U+FFFD for no input
    }
    std::u16string out(length + 1, u'\0');
    out.resize(utils::convertUtf8ToUtf16(text, length, out.data(), out.size() * sizeof(char16_t)) /
               sizeof(char16_t));
    return out;
}

std::shared_ptr<ui::UILabel> errorCellLabel(const char* identifier, std::int32_t fontStyle) {
    auto label = ui::makeSharedView<ui::UILabel>(identifier, math::vec2{0, 0}, UISize{10, 10}, u"");
    label->setFont(fontStyle, 0);
    label->setMultiline(true);
    label->setTextColor(ui::UIStyle::getColor(9));
    return label;
}

float errorCellHeight(const ui::UILabel& label, float width) {
    return std::ceil(label.measureContent(true, width).height());
}

} // namespace

CloudErrorCell::CloudErrorCell(float width, bool itemMode)
    : ui::UITableViewCell(math::vec2{0, 0}, UISize{width, 100}, UIRect{0, 0, 0, 0}), itemMode_(itemMode) {
    background_ = ui::makeSharedUIView("cloude1-0#UIView", {10, 5}, {std::max(width - 20, 1.0f), 90});
    background_->setBackgroundColor({1, 1, 1, 1});
    addChild(background_);
    title_ = errorCellLabel("cloude1-1#UILabel", 8);
    title_->setTextColor(ui::UIStyle::getColor(8));
    description_ = errorCellLabel("cloude1-3#UILabel", 9);
    path_ = errorCellLabel("cloude1-4#UILabel", 9);
    messageLabel_ = errorCellLabel("cloude1-5#UILabel", 9);
    messageLabel_->setText(ui::localized(ui::TextId::DropboxErrorMessage));
    detail_ = errorCellLabel("cloude1-6#UILabel", 9);
    for (const auto* label : {&title_, &description_, &path_, &messageLabel_, &detail_}) {
        addChild(*label);
    }
    button_ = std::make_shared<ui::UIIconButton>(kErrorCellRemoveIcon, ui::localized(ui::TextId::Remove),
                                                 math::vec2{0, 0}, UISize{90, kErrorCellButtonHeight},
                                                 ui::UIIconButton::kIconLeft);
    button_->setIdentifier("cloude1-2#UIIconButton");
    ui::UIStyle::applyActionButtonStyle(button_.get(), 0, nullptr);
    button_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (onAction && entryIndex_ >= 0) {
            const std::int32_t index = entryIndex_;
            onAction(index);
        }
    };
    addChild(button_);
    setSelectedBackgroundColor({0, 0, 0, 0});
}

CloudErrorCell::~CloudErrorCell() = default;

float CloudErrorCell::fill(const CloudErrorEntry& entry, std::int32_t index, const CloudErrorFilter& filter,
                           float width) {
    entryIndex_ = index;
    const CloudErrorRowTexts texts = cloudErrorRowTexts(entry, filter);
    title_->setText(texts.title.c_str());
    description_->setText(texts.description.c_str());
    const bool showPath = cloudErrorRowShowsPath(entry.code) && !entry.path.empty();
    path_->setText(errorCellUtf16(entry.path.data(), entry.path.size()).c_str());
    const std::u16string detail = errorCellUtf16(entry.detail, strnlen(entry.detail, sizeof(entry.detail)));
    detail_->setText(detail.c_str());
    const bool showDetail = entry.code == 1 || (entry.code != 8 && entry.code != 14 && !detail.empty());
    const bool showMessageLabel = showDetail && entry.code != 1;

    const CloudErrorAction action = cloudErrorRowAction(entry, filter);
    float buttonWidth = 0;
    if (action != CloudErrorAction::None) {
        ui::TextId text = ui::TextId::Remove;
        std::uint32_t icon = kErrorCellRemoveIcon;
        if (action == CloudErrorAction::Repair) {
            text = ui::TextId::Repair;
            icon = kErrorCellRepairIcon;
        } else if (action == CloudErrorAction::Retry) {
            text = ui::TextId::Retry;
            icon = kErrorCellRetryIcon;
        }
        button_->setText(ui::localized(text));
        button_->setIcon(ui::getIconGlyph(icon));
        button_->setSize({90, kErrorCellButtonHeight});
        buttonWidth = std::ceil(button_->getContentBounds().width()) + 10;
    }

    // The button goes beside the texts when they keep a readable width and the title still fits.
    float textWidth = std::max(width - 40, 1.0f);
    bool buttonBeside = false;
    if (buttonWidth > 0) {
        const float besideWidth = width - 50 - buttonWidth;
        const float titleWidth = title_->measureContent(false, 0).width();
        if (besideWidth >= kErrorCellMinimumTextWidth && besideWidth >= titleWidth) {
            buttonBeside = true;
            textWidth = besideWidth;
        }
    }

    float y = kErrorCellTop;
    const auto place = [&](ui::UILabel& label, bool visible, float minimum) {
        label.setHidden(!visible);
        if (!visible) {
            return;
        }
        const float height = std::max(minimum, errorCellHeight(label, textWidth));
        label.setPosition({20, y});
        label.setSize({textWidth, height});
        y += height + kErrorCellGap;
    };
    place(*title_, true, kErrorCellTitleHeight);
    place(*description_, true, 0);
    place(*path_, showPath, 0);
    place(*messageLabel_, showMessageLabel, 0);
    place(*detail_, showDetail, 0);
    float textsBottom = y - kErrorCellGap;

    button_->setHidden(buttonWidth <= 0);
    float height = textsBottom + kErrorCellBottom;
    if (buttonWidth > 0 && !buttonBeside) {
        button_->setPosition({std::round((width - buttonWidth) / 2), textsBottom + kErrorCellGap});
        height += kErrorCellButtonHeight + 2 * kErrorCellGap;
    }
    height = std::max(height, 57.0f);
    if (buttonWidth > 0) {
        button_->setSize({buttonWidth, kErrorCellButtonHeight});
        if (buttonBeside) {
            button_->setPosition(
                {width - 20 - buttonWidth, std::round((height - kErrorCellButtonHeight) / 2)});
        }
    }
    setSize({width, height});
    background_->setSize({std::max(width - 20, 1.0f), std::max(height - 10, 1.0f)});
    return height;
}
