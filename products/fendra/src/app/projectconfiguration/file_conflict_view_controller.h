#pragma once
// Main thread only.

#include "fendra_fwd.h"
#include "projects/project_device.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The comparison page.
class FileConflictViewController final : public ui::UIViewController {
public:
    // The icons of the two sides.
    static constexpr std::uint32_t kLocalIcon = 112;
    static constexpr std::uint32_t kCloudIcon = 113;

    FileConflictViewController(const project::Device& local, const project::Device& cloud);
    std::shared_ptr<ui::UIView> onLoadView() override;
    // The value cells of row `title`, for tests; null when the row is not shown.
    LabelWithIconView* findCell(const std::u16string& title, bool cloudSide) const;

private:
    struct ShownRow {
        std::u16string title;
        std::shared_ptr<LabelWithIconView> local;
        std::shared_ptr<LabelWithIconView> cloud;
    };
    const project::Device& local_;
    const project::Device& cloud_;
    std::vector<ShownRow> rows_;
};
