#pragma once
// Main thread only.

#include "ui/ui_fwd.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

// The two-button choice between the local and the cloud file; reports 0 (local) or 1 (cloud).
class ConflictSolutionOptionsController final : public ui::UIViewController {
public:
    ConflictSolutionOptionsController(std::uint32_t localIcon, std::uint32_t cloudIcon);
    std::shared_ptr<ui::UIView> onLoadView() override;
    const std::shared_ptr<ui::UIIconButton>& getLocalButton() const { return local_; }
    const std::shared_ptr<ui::UIIconButton>& getCloudButton() const { return cloud_; }

    utils::FixedFunction<void(int)> onSelection;

private:
    std::uint32_t localIcon_;
    std::uint32_t cloudIcon_;
    std::shared_ptr<ui::UIIconButton> local_;
    std::shared_ptr<ui::UIIconButton> cloud_;
};
