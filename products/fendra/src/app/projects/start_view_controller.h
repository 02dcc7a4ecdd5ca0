#pragma once

#include "common/hand_over.h"
#include "fendra_fwd.h"
#include "projects/project_screen_context.h"
#include "ui/text_id.h"
#include "ui/toggle_button.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The first screen: the choice between the single camera assistant (one camera at a time in a hidden
// project) and project mode (saved projects through the projects browser), as two large tiles, and
// "Continue". The choice is remembered in the user settings. Shown with a project file handed over, it
// pushes the projects browser at once, which imports the file.
//
// Main thread only.

enum class StartMode : std::int32_t {
    None = 0,
    SingleCamera = 1,
    Project = 2,
};

class StartViewController final : public ui::UIViewController {
public:
    // Kept for the application root, which asks for the mode when a file is handed over.
    static constexpr int kProjectMode = static_cast<int>(StartMode::Project);

    explicit StartViewController(const ProjectScreenContext& context);
    ~StartViewController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewWillDisappear(ui::UIViewController* replacing) override;
    void onViewLayout(UISize size, UISize previousSize) override;
    void onScaleChanged(const ui::UIEvent& event) override;

    void selectMode(StartMode mode);
    void layoutViews(UISize size);
    void onContinue();
    // Pushes the projects browser, which imports the file.
    void openImport(const std::string& path);
    int getSelectedMode() const { return static_cast<int>(selectedMode_); }
    int getMode() const { return getSelectedMode(); }

    // Opens the user settings; set by the creator.
    utils::FixedFunction<void()> settingsAction;

    ToggleView* getProjectTile() const { return projectTile_.get(); }
    ToggleView* getSingleCameraTile() const { return singleCameraTile_.get(); }
    ui::UIButton* getContinueButton() const { return continueButton_.get(); }
    ui::UIButton* getSettingsButton() const;
    ui::UILabel* getDescriptionLabel() const { return descriptionLabel_.get(); }
    ui::UINavigationBar* getNavigationBar() const { return navigationBar_.get(); }
    ui::UIImageView* getLogoView() const { return logoView_.get(); }

private:
    // `picturePrefix`: the tile pictures' resource name without its "-white-active", "-grey", "-blue".
    std::shared_ptr<ToggleView> makeTile(const char* identifier, ui::TextId titleText,
                                         const char* picturePrefix);

    ProjectScreenContext context_;
    std::shared_ptr<ui::UIView> contentView_;
    std::shared_ptr<ui::UINavigationBar> navigationBar_;
    std::shared_ptr<ui::UIIconButton> settingsButton_;
    std::shared_ptr<ui::UIImageView> logoView_;
    std::shared_ptr<ToggleView> singleCameraTile_;
    std::shared_ptr<ToggleView> projectTile_;
    ui::UIToggleButtonGroup modeGroup_;
    std::shared_ptr<ui::UILabel> descriptionLabel_;
    std::shared_ptr<ui::UIScrollView> tileScrollView_;
    std::shared_ptr<ui::UIButton> continueButton_;
    StartMode selectedMode_ = StartMode::None;
};
