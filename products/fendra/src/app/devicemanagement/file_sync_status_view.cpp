#include "devicemanagement/file_sync_status_view.h"

#include "ui/activity_indicator.h"
#include "ui/event.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"

namespace {

constexpr std::uint32_t kFileSyncIdleIcon = 4;
constexpr std::uint32_t kFileSyncErrorIcon = 10;
constexpr std::int32_t kFileSyncIconFont = 18;
constexpr float kFileSyncIconSize = 22;
constexpr UIColor kFileSyncGlyphColor{0xBF / 255.0f, 0xC0 / 255.0f, 0xC2 / 255.0f, 1};
constexpr UIColor kFileSyncErrorColor{0xEA / 255.0f, 0x00 / 255.0f, 0x16 / 255.0f, 1};

} // namespace

FileSyncStatusView::FileSyncStatusView(math::vec2 position, UISize size) : ui::UIView(position, size) {
    glyph_ = ui::makeSharedView<ui::UILabel>("filesy0-1#UILabel", math::vec2{0, 0}, size,
                                             ui::getIconGlyph(kFileSyncIdleIcon));
    glyph_->setFont(kFileSyncIconFont, kFileSyncIconSize);
    glyph_->setTextAlignment(2);
    glyph_->setVerticalAlignment(2);
    glyph_->setTextColor(kFileSyncGlyphColor);
    glyph_->setAutoresizingMask(15);
    addChild(glyph_);
    spinner_ =
        ui::makeSharedView<ui::UIActivityIndicatorView>("filesy0-2#UIActivityIndicatorView", math::vec2{0, 0},
                                                        size, ui::UIActivityIndicatorView::kSmallSquares);
    spinner_->setHidden(true);
    addChild(spinner_);
}

FileSyncStatusView::~FileSyncStatusView() = default;

void FileSyncStatusView::setState(std::int32_t state) {
    if (state != kSynchronising && state != kError) {
        state = kIdle;
    }
    if (state == state_) {
        return;
    }
    state_ = state;
    glyph_->setHidden(state == kSynchronising);
    glyph_->setText(ui::getIconGlyph(state == kError ? kFileSyncErrorIcon : kFileSyncIdleIcon));
    glyph_->setTextColor(state == kError ? kFileSyncErrorColor : kFileSyncGlyphColor);
    pressed_ = false;
    if (state == kSynchronising) {
        spinner_->setHidden(false);
        spinner_->startAnimating();
    } else if (spinner_->isAnimating()) {
        spinner_->stopAnimating();
    }
}

bool FileSyncStatusView::onPointerDown(const ui::UIEvent&) {
    pressed_ = state_ == kError;
    return pressed_;
}

void FileSyncStatusView::onPointerUp(const ui::UIEvent&) {
    const bool tapped = pressed_ && state_ == kError;
    pressed_ = false;
    if (tapped && onTapped) {
        onTapped();
    }
}

void FileSyncStatusView::onPointerCancel(const ui::UIEvent&) {
    pressed_ = false;
}
