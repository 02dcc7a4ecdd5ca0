#include "common/destination_picker_view.h"

#include "ui/draw_context.h"
#include "ui/font_styles.h"
#include "ui/graphics_types.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/text_context.h"
#include "utils/assert.h"

#include <algorithm>

namespace {

struct DestinationPickerMetrics {
    static constexpr UISize kInitialSize{100, 44};
    static constexpr UISize kTileSize{230, 230};
    static constexpr float kDefaultIconSize = 14;
    static constexpr float kContentIconSize = 20;
    static constexpr float kNarrowTitleInset = 20;
    static constexpr float kTitleHeightWithText = 32;
    static constexpr float kTitleHeightEmpty = 16;
    static constexpr float kWideGaps = 32 + 10;
};

constexpr char16_t kDestinationLocalGlyph[] = u"\uE251";
constexpr char16_t kDestinationDropboxGlyph[] = u"\uE0F2";

} // namespace

DestinationPickerView::DestinationPickerView(UISize size, bool withLocal) : ui::UIView({0, 0}, size) {
    titleLabel_ = ui::makeSharedView<ui::UILabel>("dstpick-1#UILabel", math::vec2{0, 0},
                                                  DestinationPickerMetrics::kInitialSize, u"");
    titleLabel_->setFont(ui::kFontHeading, 0);
    titleLabel_->setTextColor({0.220f, 0.231f, 0.251f, 1});
    titleLabel_->setTextAlignment(ui::kTextAlignCenter);
    titleLabel_->setVerticalAlignment(ui::kTextAlignCenter);
    addChild(titleLabel_);

    scrollView_ = ui::makeSharedView<ui::UIScrollView>("dstpick-2#UIScrollView", math::vec2{0, 0}, size);
    scrollView_->setAutoresizingMask(ui::kResizeNone);
    scrollView_->setContentSize({size.width, 0});
    addChild(scrollView_);

    if (withLocal) {
        localTile_ = ui::makeSharedView<ExtendedToggleButton>(
            "dstpick-3#ExtendedToggleButton", math::vec2{0, 0}, DestinationPickerMetrics::kTileSize,
            ui::localized(ui::TextId::Local), kDestinationLocalGlyph,
            DestinationPickerMetrics::kDefaultIconSize);
        localTile_->setSelected(true, false);
        scrollView_->addChild(localTile_);
        group_.addButton(localTile_);
    }
    dropboxTile_ = ui::makeSharedView<ExtendedToggleButton>(
        "dstpick-4#ExtendedToggleButton", math::vec2{0, 0}, DestinationPickerMetrics::kTileSize,
        ui::localized(ui::TextId::Dropbox), kDestinationDropboxGlyph,
        DestinationPickerMetrics::kDefaultIconSize);
    dropboxTile_->setSelected(!withLocal, false);
    scrollView_->addChild(dropboxTile_);
    group_.addButton(dropboxTile_);
    group_.selectionChanged = [this](ui::UIButton* button) { onTileSelected(button); };
    if (!withLocal) {
        group_.setEnabled(false);
        selection_ = kDropbox;
    }
}

DestinationPickerView::~DestinationPickerView() = default;

void DestinationPickerView::onTileSelected(ui::UIButton* button) {
    if (button == nullptr || !button->isSelected()) {
        selection_ = kNone;
        return;
    }
    selection_ = button == localTile_.get() ? kLocal : kDropbox;
    if (onSelectionChanged) {
        onSelectionChanged(selection_);
    }
}

void DestinationPickerView::setTitle(const char16_t* title) {
    titleLabel_->setText(title != nullptr ? title : u"");
}

void DestinationPickerView::setButtonContent(int index, const char16_t* title, const char16_t* glyph) {
    KV_CHECK(index < 2);
    ExtendedToggleButton* tile = index == 0 ? localTile_.get() : dropboxTile_.get();
    if (tile == nullptr) {
        return;
    }
    tile->setTitle(title);
    tile->setIconGlyph(glyph, DestinationPickerMetrics::kContentIconSize);
}

void DestinationPickerView::layoutForWidth(UISize size) {
    // The picker covers the screen it is laid out for: tiles placed outside its own frame are not drawn,
    // though they still take taps.
    setSize(size);
    const float width = size.width;
    const float height = size.height;
    if (width < kWideWidth) {
        const UIRect measured =
            titleLabel_->measureContent(true, width - DestinationPickerMetrics::kNarrowTitleInset);
        const float minimum = titleLabel_->getText().empty() ? DestinationPickerMetrics::kTitleHeightEmpty
                                                             : DestinationPickerMetrics::kTitleHeightWithText;
        const float titleHeight = std::max(minimum, measured.bottom - measured.top);
        titleLabel_->setPosition({0, 0});
        titleLabel_->setSize({width, titleHeight});
        const float x = (width - kNarrowTile) / 2;
        float y = 0;
        for (ExtendedToggleButton* tile : {localTile_.get(), dropboxTile_.get()}) {
            if (tile == nullptr) {
                continue;
            }
            tile->setPosition({x, y});
            tile->setSize({kNarrowTile, kNarrowTile});
            y += kNarrowTile;
        }
        scrollView_->setContentSize({width, y});
        scrollView_->setSize({width, height - titleHeight});
        scrollView_->setPosition({0, titleHeight});
        return;
    }
    const float side = std::min(kWideTileMax, (width - DestinationPickerMetrics::kWideGaps) / 2);
    float x = 0;
    for (ExtendedToggleButton* tile : {localTile_.get(), dropboxTile_.get()}) {
        if (tile == nullptr) {
            continue;
        }
        tile->setPosition({x, 0});
        tile->setSize({side, side});
        x += side;
    }
    const UISize content{x, side};
    scrollView_->setContentSize(content);
    scrollView_->setSize(content);
    float y = kWideTop;
    const float shown = std::min(height - kWideTop, content.height);
    if ((height - kWideTop - shown) / 2 > 0) {
        y = (height - shown) / 2;
    }
    scrollView_->setPosition({(width - content.width) / 2, y});
    titleLabel_->setPosition({0, 0});
    titleLabel_->setSize({width, y});
}
