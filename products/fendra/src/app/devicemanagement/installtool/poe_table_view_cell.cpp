#include "devicemanagement/installtool/poe_table_view_cell.h"

#include "ui/label.h"

namespace devicemanagement {

namespace {

constexpr UIColor kPoeCellText{0.220f, 0.231f, 0.251f, 1}; // #383B40

} // namespace

PoeTableViewCell::PoeTableViewCell() : ui::UITableViewCell({0, 0}, UISize{200, 50}, UIRect{}) {
    label_ = ui::makeSharedView<ui::UILabel>("poe_de0-9#UILabel", math::vec2{20, 5}, UISize{160, 40}, u"");
    label_->setAutoresizingMask(ui::kResizeStretch | ui::kResizeCentreVertically);
    label_->setVerticalAlignment(2);
    label_->setTextColor(kPoeCellText);
    getContentView()->addChild(label_);
    setSelectedBackgroundColor(kSelectedColour);
}

} // namespace devicemanagement
