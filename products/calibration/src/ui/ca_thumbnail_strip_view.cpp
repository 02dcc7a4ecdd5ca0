#include "ui/ca_thumbnail_strip_view.h"

#include "data/ca_source_control.h"
#include "ui/button.h"
#include "ui/draw_context.h"
#include "ui/font_styles.h"
#include "ui/gesture_environment.h"
#include "ui/help_annotation.h"
#include "ui/image_view.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/tap_gesture_recognizer.h"

#include <algorithm>

namespace {

constexpr UIColor kCaStripLightGrey{0.7490f, 0.7529f, 0.7608f, 1};
constexpr UIColor kCaStripBlue{0, 0.5569f, 0.8118f, 1};
constexpr UIColor kCaStripDarkBlue{0, 0.3373f, 0.5686f, 1};
constexpr char16_t kCaStripAddGlyph[] = u"\uE1A3";
constexpr float kCaStripBarHeight = 4;

std::shared_ptr<ui::UIButton> caStripAddButton(UISize size) {
    auto button =
        ui::makeSharedView<ui::UIButton>("image_2-6#UIButton", math::vec2{0, 0}, size, kCaStripAddGlyph);
    ui::UIStyle::applyButtonStyle(button.get(), 0, 1);
    button->setFont(ui::kFontIcon48, 0, ui::kButtonStateAll);
    button->setTextAlignment(ui::kTextAlignCenter);
    button->setVerticalAlignment(2);
    button->setAutoresizingMask(ui::kResizeStretch);
    button->setBorder({0, 0, 0, 0}, 0, 1);
    button->setBackgroundColor(ui::shadeColor(ui::shadeColor(kCaStripBlue, 0), 1), ui::kButtonStateHover);
    ui::UIHelpAnnotation hint;
    hint.title = ui::localized(ui::TextId::SnapshotOfVideo);
    button->setHelpAnnotation(hint);
    return button;
}

} // namespace

CaThumbnailView::CaThumbnailView(math::vec2 position, UISize size, const ui::UIImage& image)
    : ui::UIView(position, size) {
    setBackgroundColor(ui::shadeColor(kCaStripLightGrey, 0));
    setClipsToBounds(true);
    image_ = ui::makeSharedView<ui::UIImageView>("image_2-1#UIImageView", math::vec2{0, 0}, size);
    image_->setImage(image);
    image_->setAutoresizingMask(ui::kResizeStretch);
    const UIRect pixels = image.getPixelRect();
    const bool portrait = pixels.bottom - pixels.top > pixels.right - pixels.left;
    image_->setContentMode(portrait ? ui::UIImageView::kModeAspectFit : ui::UIImageView::kModeAspectFill);
    addChild(image_);
}

void CaThumbnailView::onDrawOverlay(UIDrawContext& context, const ui::UIViewDrawAttributes& attributes,
                                    const UIRect& innerWidths) {
    ui::UIView::onDrawOverlay(context, attributes, innerWidths);
    if (selected_) {
        const UISize size = getSize();
        context.fillRect({size.height - kCaStripBarHeight, 0, size.height, size.width}, kCaStripDarkBlue);
    }
}

void CaThumbnailView::setSelected(bool selected) {
    if (selected != selected_) {
        selected_ = selected;
        setNeedsDisplay(false);
    }
}

UIThumbnailStripView::UIThumbnailStripView(math::vec2 position, UISize size, int32_t slotCount)
    : ui::UIStackView(position, size), slotCount_(slotCount) {
    setAxis(kHorizontal);
}

UIThumbnailStripView::~UIThumbnailStripView() = default;

UIRect UIThumbnailStripView::getContentBounds() const {
    float width = 0;
    float height = 0;
    for (const ArrangedEntry& entry : getArrangedViews()) {
        width += entry.width + getSpacing();
        height = std::max(height, entry.height);
    }
    if (!getArrangedViews().empty()) {
        width -= getSpacing();
    }
    return {0, 0, height, width};
}

// Measured once the place has its size.
void UIThumbnailStripView::arrange(const std::shared_ptr<ui::UIView>& view) {
    beginUpdates();
    ArrangedEntry& entry = addArrangedView(view);
    entry.width = kPlaceWidth;
    entry.height = kPlaceHeight;
    endUpdates();
}

void UIThumbnailStripView::fillPlaceholders() {
    if (addButton_) {
        addButton_->removeFromParent(true);
        addButton_.reset();
    }
    const int32_t free = slotCount_ - static_cast<int32_t>(getArrangedViews().size());
    for (int32_t i = 0; i < free; ++i) {
        auto place = ui::makeSharedView<ThumbPlaceholderView>("image_2-5#ThumbPlaceholderView",
                                                              math::vec2{0, 0}, UISize{100, 44});
        place->setBackgroundColor(ui::shadeColor(kCaStripLightGrey, 0));
        arrange(place);
        if (i == 0) {
            addButton_ = caStripAddButton(place->getSize());
            addButton_->setEnabled(addEnabled_);
            addButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
                if (addAction_) {
                    addAction_();
                }
            };
            place->addChild(addButton_);
        }
    }
}

void UIThumbnailStripView::setSelectedIndex(int32_t index) {
    int32_t position = 0;
    for (const ArrangedEntry& entry : getArrangedViews()) {
        if (auto* thumbnail = dynamic_cast<CaThumbnailView*>(entry.view.get())) {
            thumbnail->setSelected(position == index);
        }
        ++position;
    }
}

void UIThumbnailStripView::setAddEnabled(bool enabled) {
    addEnabled_ = enabled;
    if (addButton_) {
        addButton_->setEnabled(enabled);
    }
}

std::shared_ptr<UIThumbnailStripView> makeThumbnailStripView(math::vec2 position, UISize size,
                                                             int32_t slotCount) {
    auto strip =
        ui::makeSharedView<UIThumbnailStripView>("image_2-3#UIThumbnailStripView", position, size, slotCount);
    strip->fillPlaceholders();
    return strip;
}

std::shared_ptr<CaThumbnailView> makeThumbnailView(CaSourceControl* owner, const ui::UIImage& image,
                                                   int32_t index,
                                                   const ui::UIGestureEnvironment& environment) {
    auto thumbnail = ui::makeSharedView<CaThumbnailView>(
        "image_2-4#CaThumbnailView", math::vec2{0, 0},
        UISize{UIThumbnailStripView::kPlaceWidth, UIThumbnailStripView::kPlaceHeight}, image);
    auto tap = std::make_shared<ui::UITapGestureRecognizer>(
        [owner, index](ui::UIEventRecognizer*, const ui::UIEvent&) {
            if (owner != nullptr) {
                owner->selectSnapshot(index);
            }
        },
        1, environment);
    thumbnail->addEventRecognizer(tap);
    thumbnail->setUserInteractionMode(ui::UIM_UserInteractionEnabled);
    return thumbnail;
}
