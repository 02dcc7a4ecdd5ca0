#pragma once

#include "cloud/cloud_error_rows.h"
#include "ui/table_view_cell.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

// One row of a cloud error list: title, description, the path concerned, Dropbox's own message and a
// button whose action the list's owner decides (it receives the entry's index in the error list). The
// button stands right of the texts when the row is wide enough, otherwise below them; `fill` lays the
// row out and answers the height it needs, so the table measures rows with a cell of the same kind.
//
// Main thread only.

class CloudErrorCell final : public ui::UITableViewCell {
public:
    static constexpr int kReuseType = 7;

    CloudErrorCell(float width, bool itemMode);
    ~CloudErrorCell() override;

    // Shows `entry` (at `index` in the error list) at the given width; answers the row's height.
    float fill(const CloudErrorEntry& entry, std::int32_t index, const CloudErrorFilter& filter, float width);
    std::int32_t getEntryIndex() const { return entryIndex_; }
    bool isItemMode() const { return itemMode_; }

    const std::shared_ptr<ui::UILabel>& getTitleLabel() const { return title_; }
    const std::shared_ptr<ui::UILabel>& getDescriptionLabel() const { return description_; }
    const std::shared_ptr<ui::UILabel>& getPathLabel() const { return path_; }
    const std::shared_ptr<ui::UILabel>& getMessageLabel() const { return messageLabel_; }
    const std::shared_ptr<ui::UILabel>& getDetailLabel() const { return detail_; }
    const std::shared_ptr<ui::UIIconButton>& getActionButton() const { return button_; }

    // Pressing the button: called with the entry index.
    utils::FixedFunction<void(std::int32_t)> onAction;

private:
    std::shared_ptr<ui::UIView> background_;
    std::shared_ptr<ui::UILabel> title_;
    std::shared_ptr<ui::UILabel> description_;
    std::shared_ptr<ui::UILabel> path_;
    std::shared_ptr<ui::UILabel> messageLabel_;
    std::shared_ptr<ui::UILabel> detail_;
    std::shared_ptr<ui::UIIconButton> button_;
    std::int32_t entryIndex_ = -1;
    bool itemMode_;
};
