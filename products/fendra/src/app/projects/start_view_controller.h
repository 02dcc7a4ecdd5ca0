#pragma once

#include "common/app_services.h"
#include "common/hand_over.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <memory>
#include <string>

// The first screen. Until the project browser exists it shows the projects title, a "Create new project"
// action that asks for the project's name, a "Settings" action for the user settings, and the file of the
// last project import: a project file handed
// over on the command line, by a later start, or dropped on the window.
//
// Thread: main thread only.

namespace ui {
class UIButton;
class UILabel;
class UITextField;
class UIView;
} // namespace ui

class StartViewController final : public ui::UIViewController {
public:
    static constexpr int kProjectMode = 2;

    StartViewController();
    ~StartViewController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void onViewLayout(UISize size, UISize previousSize) override;

    // 2: project mode; any other value: the single-camera mode.
    int getMode() const { return mode_; }
    // Called when the user asks for the user settings.
    utils::FixedFunction<void()> settingsAction;

    // The services the screens of an opened project use; set by the application root.
    AppServices services;
    // Creates and saves a project of that name and opens it; false when there is no name or no projects
    // manager, or the project could not be saved.
    bool createProject(const char16_t* name);

    // Starts the import of a project file (a copy of the path is kept).
    void openImport(const std::string& path);
    const std::string& lastImport() const { return lastImport_; }

private:
    void showNameField();
    bool acceptDrop(void* data);

    int mode_ = kProjectMode;
    std::string lastImport_;
    std::shared_ptr<ui::UILabel> title_;
    std::shared_ptr<ui::UIButton> create_;
    std::shared_ptr<ui::UITextField> name_;
    std::shared_ptr<ui::UILabel> import_;
    std::shared_ptr<ui::UIButton> settings_;
};
