#include "widget_gallery/widget_gallery.h"

#include "ui/activity_indicator.h"
#include "ui/button.h"
#include "ui/callout.h"
#include "ui/checkbox.h"
#include "ui/icon_button.h"
#include "ui/icon_glyphs.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/legacy_toggle_button.h"
#include "ui/on_screen_keyboard_view.h"
#include "ui/page_indicator.h"
#include "ui/progress_bar.h"
#include "ui/sheet_view.h"
#include "ui/slider.h"
#include "ui/stack_view.h"
#include "ui/style.h"
#include "ui/toggle_button.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace gallery {
namespace {

using ui::UIView;
using GalleryMaker = std::function<std::shared_ptr<UIView>(math::vec2 position, UISize area)>;

struct GalleryEntry {
    const char* name;
    GalleryMaker make;
    int columns = 1; // cells of the row it spans
};

// A widget of `height` across the area, centred vertically.
math::vec2 galleryCentred(math::vec2 position, UISize area, float height) {
    return {position.x, position.y + std::max(0.0f, (area.height - height) / 2)};
}

std::shared_ptr<UIView> galleryStack(math::vec2 position, UISize area) {
    auto stack =
        ui::makeSharedView<ui::UIStackView>("gallery0-1#UIStackView", position, UISize{area.width, 40});
    stack->setAxis(ui::UIStackView::kHorizontal);
    stack->beginUpdates();
    const std::uint32_t colors[3] = {ui::UICorporateColor::DarkBlue, ui::UICorporateColor::Turquoise,
                                     ui::UICorporateColor::Yellow};
    for (int i = 0; i < 3; ++i) {
        auto segment = ui::makeSharedUIView("gallery0-2#UIView", {0, 0}, {10, 20});
        segment->setBackgroundColor(ui::UIStyle::getCorporateColor(colors[i]));
        ui::UIStackView::ArrangedEntry& entry = stack->addArrangedView(segment);
        entry.width = i == 1 ? ui::UIStackView::kFlexible : 30;
        entry.height = 20;
    }
    stack->endUpdates();
    stack->setAlignment(ui::UIStackView::kAlignCentre);
    stack->setAnimatesNextLayout(false);
    return stack;
}

std::shared_ptr<UIView> gallerySheet(math::vec2 position, UISize area) {
    auto sheet = ui::makeSharedView<ui::SheetView>("gallery0-3#SheetView", position, area, 0, 0);
    sheet->setDefaultLabelStyle(9, 0, UIColor{0, 0, 0, 1});
    sheet->addRow(u"Camera", u"Entrance", nullptr);
    sheet->addRow(u"IP", u"192.168.0.10", nullptr);
    sheet->setRowColor(1, ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightGreen));
    sheet->setGridLineColor(ui::UIStyle::getColor(37));
    sheet->setSize({area.width, std::min(area.height, sheet->getPreferredSize(area.width).height())});
    return sheet;
}

std::shared_ptr<UIView> galleryCallout(math::vec2 position, UISize area) {
    auto callout = ui::makeSharedView<ui::UICallout>("gallery0-4#UICallout", int(ui::UICallout::kError));
    callout->setText(u"The camera did not answer.");
    callout->setPosition(position);
    callout->setSize({area.width, std::min(area.height, callout->getPreferredSize(area.width).height())});
    return callout;
}

std::shared_ptr<UIView> galleryLegacyToggle(math::vec2 position, UISize) {
    auto toggle = ui::makeSharedView<ui::UIToggleButtonLegacy>("gallery0-5#UIToggleButtonLegacy", position,
                                                               UISize{40, 40}, 0);
    ui::UIStyle::applyLegacyToggleStyle(toggle.get(), 0);
    toggle->setOn(true, false);
    // The vector drawing context makes no surfaces: drawn without a bitmap cache.
    toggle->setCacheRenderMode(ui::CRM_None);
    return toggle;
}

std::shared_ptr<UIView> galleryActivity(math::vec2 position, UISize) {
    auto indicator = ui::makeSharedView<ui::UIActivityIndicatorView>("gallery0-6#UIActivityIndicatorView",
                                                                     position, UISize{60, 60}, 0);
    indicator->startAnimating();
    return indicator;
}

std::shared_ptr<UIView> galleryProgress(math::vec2 position, UISize area, int32_t style, float progress) {
    const bool bar = style == ui::UIProgressBar::kBar;
    const UISize size = bar ? UISize{area.width, 8} : UISize{48, 48};
    auto view = ui::makeSharedView<ui::UIProgressBar>(
        "gallery0-7#UIProgressBar", galleryCentred(position, area, size.height), size, style);
    view->setProgress(progress);
    return view;
}

std::vector<GalleryEntry> galleryEntries() {
    using math::vec2;
    return {
        {"Label",
         [](vec2 p, UISize a) {
             auto label = ui::makeSharedView<ui::UILabel>("gallery0-8#UILabel", p, UISize{a.width, a.height},
                                                          u"A label whose text is longer than its box");
             label->setMultiline(true);
             return label;
         }},
        {"Image view",
         [](vec2 p, UISize) {
             // No bitmap: the view shows its background, as for an image that failed to load.
             auto image = ui::makeSharedView<ui::UIImageView>("gallery0-9#UIImageView", p, UISize{64, 64});
             image->setBackgroundColor(ui::UIStyle::getColor(18));
             return image;
         }},
        {"Button",
         [](vec2 p, UISize a) {
             return ui::makeSharedView<ui::UIButton>("gallery0-10#UIButton", galleryCentred(p, a, 32),
                                                     UISize{a.width, 32}, u"Connect");
         }},
        {"Icon button",
         [](vec2 p, UISize a) {
             return ui::makeSharedView<ui::UIIconButton>("gallery0-11#UIIconButton", 40u, u"Connect",
                                                         galleryCentred(p, a, 32), UISize{a.width, 32},
                                                         ui::UIIconButton::kIconLeft);
         }},
        {"Batched icon button",
         [](vec2 p, UISize) {
             auto badge = ui::makeSharedView<ui::UIBatchedIconButton>(
                 "gallery0-12#UIBatchedIconButton", ui::getIconGlyph(41), 18, u"", p, UISize{40, 40},
                 ui::UIIconButton::kIconLeft);
             badge->setBatchIcon(5, ui::UIStyle::getCorporateColor(ui::UICorporateColor::Red), {0, 0});
             return badge;
         }},
        {"Activity indicator", galleryActivity},
        {"Toggle button",
         [](vec2 p, UISize a) {
             auto toggle = ui::makeSharedView<ui::UIToggleButton>(
                 "gallery0-13#UIToggleButton", galleryCentred(p, a, 32), UISize{a.width, 32},
                 ui::UIToggleButton::kGlyphPairA, u"Show password", ui::UIIconButton::kIconLeft);
             toggle->setSelected(true, false);
             return toggle;
         }},
        {"Radio button",
         [](vec2 p, UISize a) {
             auto radio = ui::makeSharedView<ui::UIToggleButton>(
                 "gallery0-14#UIToggleButton", galleryCentred(p, a, 32), UISize{a.width, 32},
                 ui::UIToggleButton::kRadio, u"Connect", ui::UIIconButton::kIconLeft);
             radio->setSelected(true, false);
             return radio;
         }},
        {"Legacy toggle", galleryLegacyToggle},
        {"Checkbox",
         [](vec2 p, UISize a) {
             auto box = ui::makeSharedView<ui::UICheckbox>("gallery0-15#UICheckbox", galleryCentred(p, a, 48),
                                                           UISize{a.width, 48}, u"Remember");
             box->setChecked(true, false);
             return box;
         }},
        {"Progress bar",
         [](vec2 p, UISize a) { return galleryProgress(p, a, ui::UIProgressBar::kBar, 0.4f); }},
        {"Progress pie",
         [](vec2 p, UISize a) { return galleryProgress(p, a, ui::UIProgressBar::kPie, 0.25f); }},
        {"Progress ring",
         [](vec2 p, UISize a) { return galleryProgress(p, a, ui::UIProgressBar::kRing, 0.6f); }},
        {"Page indicator",
         [](vec2 p, UISize a) {
             auto dots = ui::makeSharedView<ui::UIPageIndicator>(
                 "gallery0-16#UIPageIndicator", galleryCentred(p, a, 48), UISize{a.width, 48});
             dots->setPageCount(4);
             dots->setCurrentPage(1, false);
             return dots;
         }},
        {"Slider",
         [](vec2 p, UISize a) {
             auto slider = ui::makeSharedView<ui::UISlider>("gallery0-17#UISlider", galleryCentred(p, a, 30),
                                                            UISize{a.width, 30}, 1);
             slider->setValue(3, false, false);
             return slider;
         }},
        {"Stack view", galleryStack},
        {"Callout", galleryCallout},
        {"Sheet view", gallerySheet},
        {"On-screen keyboard",
         [](vec2 p, UISize a) {
             return ui::makeSharedView<ui::UIOnScreenKeyboardView>("gallery0-20#UIOnScreenKeyboardView", p,
                                                                   a);
         },
         2},
    };
}

UIRect galleryRect(math::vec2 position, UISize size) {
    return {position.y, position.x, position.y + size.height, position.x + size.width};
}

} // namespace

Gallery buildWidgetGallery(UISize size) {
    Gallery gallery;
    gallery.root = ui::makeSharedUIView("gallery0-18#UIView", {0, 0}, size);
    gallery.root->setBackgroundColor({1, 1, 1, 1});
    const std::vector<GalleryEntry> entries = galleryEntries();
    int cellCount = 0;
    for (const GalleryEntry& entry : entries) {
        cellCount += entry.columns;
    }
    const int rows = (cellCount + kGalleryColumns - 1) / kGalleryColumns;
    const UISize cell{size.width / kGalleryColumns, size.height / float(rows)};
    int slot = 0;
    for (const GalleryEntry& entry : entries) {
        // An entry wider than what is left of a row starts the next one.
        if (slot % kGalleryColumns + entry.columns > kGalleryColumns) {
            slot += kGalleryColumns - slot % kGalleryColumns;
        }
        const math::vec2 origin{cell.width * float(slot % kGalleryColumns),
                                cell.height * float(slot / kGalleryColumns)};
        const float width = cell.width * float(entry.columns);
        slot += entry.columns;
        auto title = ui::makeSharedView<ui::UILabel>(
            "gallery0-19#UILabel", math::vec2{origin.x + kGalleryMargin, origin.y + kGalleryMargin / 2},
            UISize{width - 2 * kGalleryMargin, kGalleryTitleHeight},
            std::u16string(entry.name, entry.name + std::strlen(entry.name)).c_str());
        title->setTextColor(ui::UIStyle::getColor(26));
        gallery.root->addChild(title);
        const math::vec2 areaOrigin{origin.x + kGalleryMargin,
                                    origin.y + kGalleryMargin / 2 + kGalleryTitleHeight};
        const UISize area{width - 2 * kGalleryMargin,
                          cell.height - kGalleryTitleHeight - 1.5f * kGalleryMargin};
        std::shared_ptr<UIView> widget = entry.make(areaOrigin, area);
        gallery.root->addChild(widget);
        gallery.cells.push_back({entry.name, galleryRect(origin, {width, cell.height}), widget->getFrame()});
    }
    return gallery;
}

} // namespace gallery
