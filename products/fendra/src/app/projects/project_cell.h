#pragma once

#include "projects/project_types.h"
#include "ui/table_view_cell.h"
#include "ui/ui_fwd.h"

#include <memory>

// One row of the projects browser: the project's name and location (or why it cannot be opened) and, for
// a project kept in the cloud, its synchronisation state at the right end. Rows alternate white and light
// grey by their index and recolour themselves when rows above them go.
//
// Main thread only.

class ProjectCell final : public ui::UITableViewCell {
public:
    static constexpr int kReuseType = 5;
    static constexpr float kRowHeight = 56;

    explicit ProjectCell(float width);
    ~ProjectCell() override;

    void onLayout(const ui::UILayoutRecord& record) override;
    float editingControlOffset() const override { return 20; }

    void show(const project::ProjectInfo& info, int row);
    void colourForRow(int row);

    const std::shared_ptr<ui::UILabel>& getNameLabel() const { return nameLabel_; }
    const std::shared_ptr<ui::UILabel>& getLocationLabel() const { return locationLabel_; }
    const std::shared_ptr<ui::UILabel>& getCloudStatusView() const { return cloudStatusView_; }

private:
    void setCloudStatusVisible(bool visible);

    std::shared_ptr<ui::UILabel> nameLabel_;
    std::shared_ptr<ui::UILabel> locationLabel_;
    std::shared_ptr<ui::UILabel> cloudStatusView_;
    float cloudStatusWidth_ = 70;
};
