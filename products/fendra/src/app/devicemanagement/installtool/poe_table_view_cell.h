#pragma once
// A row of the saved installation tools list: the tool's name on a label.
//
// Main thread only; create it with ui::makeSharedView.

#include "ui/graphics_types.h"
#include "ui/table_view_cell.h"
#include "ui/ui_fwd.h"

#include <memory>

namespace devicemanagement {

class PoeTableViewCell final : public ui::UITableViewCell {
public:
    // The background of a selected row; the list's edit toggle takes it when pressed.
    static constexpr UIColor kSelectedColour{0.224f, 0.753f, 1, 1}; // #39C0FF

    PoeTableViewCell();
    ui::UILabel& label() { return *label_; }

private:
    std::shared_ptr<ui::UILabel> label_;
};

} // namespace devicemanagement
