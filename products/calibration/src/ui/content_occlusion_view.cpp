#include "ui/content_occlusion_view.h"

#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/localized_strings.h"

namespace {

constexpr UIColor kOcclusionDarkGrey{82.0f / 255, 95.0f / 255, 107.0f / 255, 1};
constexpr char16_t kOcclusionGlyph[] = u"\uEB08";

} // namespace

ContentOcclusionView::ContentOcclusionView(math::vec2 position, UISize size) : ui::UIView(position, size) {
    setBackgroundColor(UIColor{1, 1, 1, 0.95f});
    setUserInteractionMode(ui::UIM_UserInteractionBlocking);
    iconLabel_ = ui::makeSharedView<ui::UILabel>("root_c0-1#UILabel", math::vec2{0, 0}, UISize{200, 200},
                                                 kOcclusionGlyph);
    iconLabel_->setFont(ui::kFontIcon150, 0);
    iconLabel_->setTextColor(kOcclusionDarkGrey);
    iconLabel_->setTextAlignment(2);
    iconLabel_->setVerticalAlignment(2);
    iconLabel_->setAutoresizingMask(ui::kResizeNone);
    const UIRect content = iconLabel_->measureContent(false, 0);
    iconLabel_->setSize(UISize{content.right - content.left, content.bottom - content.top});
    addChild(iconLabel_);

    messageLabel_ = ui::makeSharedView<ui::UILabel>("root_c0-2#UILabel", math::vec2{0, 0}, UISize{0, 0},
                                                    ui::localized(ui::TextId::CalibrationRequiresLarger));
    messageLabel_->setTextColor(kOcclusionDarkGrey);
    messageLabel_->setFont(ui::kFontLight, 32);
    messageLabel_->setTextAlignment(2);
    messageLabel_->setMultiline(true);
    messageLabel_->setAutoresizingMask(ui::kResizeNone);
    addChild(messageLabel_);
    placeLabels(size);
}

ContentOcclusionView::~ContentOcclusionView() = default;

void ContentOcclusionView::onLayout(const ui::UILayoutRecord& record) {
    ui::UIView::onLayout(record);
    placeLabels(getSize());
}

void ContentOcclusionView::placeLabels(UISize size) {
    const UISize icon = iconLabel_->getSize();
    iconLabel_->setPosition(math::vec2{(size.width - icon.width) / 2, size.height / 2 - icon.height - 16});
    messageLabel_->setPosition(math::vec2{32, size.height / 2 + 16});
    messageLabel_->setSize(UISize{size.width - 64, size.height / 2 - 32});
}
