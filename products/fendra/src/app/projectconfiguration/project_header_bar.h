#pragma once

#include "fendra_fwd.h"
#include "projects/project_types.h"
#include "sys/uuid.h"
#include "ui/navigation_bar.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <array>
#include <cstdint>
#include <memory>

// The bar across the top of an open project: the project's name (scrolling when it is too long) with an
// optional second line, a "more" control whose menu offers "Project settings", "Cloud status" and
// "Installation tools", and a badge that follows the project's cloud synchronisation state. The bar acts on
// nothing itself: a chosen entry goes to the action handler with its code (0, 1, 2).
//
// Main thread only; it expects the sync-state notifications there.

class ProjectHeaderBar final : public ui::UINavigationBar {
public:
    static constexpr int kActionProjectSettings = 0;
    static constexpr int kActionCloudStatus = 1;
    static constexpr int kActionInstallationTools = 2;

    // `notifications` may be null: the badge then never changes.
    ProjectHeaderBar(math::vec2 position, UISize size, const project::ProjectInfo& info,
                     NotificationsManager* notifications);
    ~ProjectHeaderBar() override;

    // Builds the children; called once the bar lives in a shared pointer.
    void build();
    void onLayout(const ui::UILayoutRecord& record) override;
    // As the base bar's; a close button then sits left of the more control while that is visible.
    void setCloseButtonVisible(bool visible, utils::FixedFunction<void()> handler, bool compact) override;
    // Moves a close button so that its right edge meets the visible more control's left edge.
    void keepCloseButtonBesideMenu();

    void setTitle(const char16_t* text);
    void setSubtitle(const char16_t* text);
    void setMaxTitleWidth(float width);
    void setMenuItemVisible(int index, bool visible);
    void onProjectSyncStateChanged(const project::ProjectInfo* info);

    utils::FixedFunction<void(int)> actionHandler;

    ui::UIMoreControl* getMoreControl() const { return moreControl_.get(); }
    ui::UILabel* getTitleLabel() const { return titleLabel_.get(); }
    ui::UILabel* getSubtitleLabel() const { return subtitleLabel_.get(); }
    ui::UIButton* getMenuItem(int index) const;
    std::uint8_t getLastSyncState() const { return lastSyncState_; }

private:
    static void onNotification(void* observer, void* data);

    std::shared_ptr<ui::UIMoreControl> moreControl_;
    std::shared_ptr<ui::UIBatchedIconButton> cloudStatusButton_;
    std::uint8_t lastSyncState_ = 0;
    sys::uuid_t projectId_{};
    std::int32_t storageType_ = 0;
    std::shared_ptr<ui::UILabel> titleLabel_;
    std::shared_ptr<ui::UILabel> subtitleLabel_;
    float maxTitleWidth_ = -1;
    // The height given at construction; the bar grows above it by its top padding.
    float contentHeight_;
    std::array<std::shared_ptr<ui::UIButton>, 3> menuItems_;
    NotificationsManager* notifications_;
    project::ProjectInfo info_;
};
