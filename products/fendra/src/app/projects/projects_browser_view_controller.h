#pragma once

#include "common/hand_over.h"
#include "fendra_fwd.h"
#include "projects/add_project_dialog.h"
#include "projects/project_screen_context.h"
#include "ui/popover_options.h"
#include "ui/table_view_data_source.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"
#include "utils/alive_flag.h"

#include <cstdint>
#include <memory>
#include <string>

// "Projects": the saved projects of the projects manager in one table, sorted by name, and the place from
// which projects are opened (with automatic sign-in from the keychain or the password dialog), created,
// imported and deleted. The screen follows the projects manager's change events.
//
// Main thread only.

class ProjectsBrowserViewController final : public ui::UIViewController,
                                            public ui::IUITableViewDataSource,
                                            public ui::IUITableViewDelegate {
public:
    explicit ProjectsBrowserViewController(const ProjectScreenContext& context);
    ~ProjectsBrowserViewController() override;

    int getPreferredWindowStyle() const override { return 2; }
    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewWillDisappear(ui::UIViewController* replacing) override;
    void onViewLayout(UISize size, UISize previousSize) override;

    // ---- table
    int numberOfRowsInSection(int section) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, int row,
                                                    bool heightChanged) override;
    void commitEditingStyle(int style, int row) override;
    bool canMoveRow(int) override { return false; }
    std::shared_ptr<ui::UITableViewCell> createCell(int reuseType) override;
    float heightForRow(int) override;
    RowMetrics rowMetrics(int) override;
    void didSelectRow(int row) override;
    int editingStyleForRow(int row) override;

    // ---- project operations
    void openSelectedProject();
    void addProject();
    void createProject(const NewProjectData& data);
    void chooseImportFile();
    void showImportDialog(const ImportTransitionData& data);
    void presentDialog(const std::shared_ptr<ModalWorkflowController>& controller);
    void setEditing(bool editing);
    void sortProjects(std::int32_t order);

    // The file of the import dialog shown last; empty before the first.
    const std::string& getLastImportPath() const { return lastImportPath_; }
    ui::UITableView* getTableView() const { return tableView_.get(); }
    ui::UIIconButton* getEditButton() const { return editButton_.get(); }
    ui::UIIconButton* getCloudButton() const { return cloudButton_.get(); }
    ui::UIDropDownList* getSortList() const { return sortList_.get(); }
    ui::UIButton* getCreateButton() const { return createButton_.get(); }
    ui::UIButton* getImportButton() const { return importButton_.get(); }
    ui::UINavigationBar* getNavigationBar() const { return navigationBar_.get(); }

private:
    static void onProjectsEvent(void* userData, std::int32_t event, std::int32_t index,
                                std::uint8_t fromCloud);
    void handleProjectsEvent(std::int32_t event, std::int32_t index, std::uint8_t fromCloud);
    void updateControls();
    bool acceptDrop(void* data);
    void openWorkspace(std::unique_ptr<project::Project> project, bool openSettings);
    void askPassword(const project::ProjectInfo& info);
    void confirmDelete(const project::ProjectInfo& info);
    std::int32_t storedSortOrder() const;

    ProjectScreenContext context_;
    std::shared_ptr<ui::UIView> contentView_;
    std::shared_ptr<ui::UILabel> hintLabel_;
    std::shared_ptr<ui::UIButton> createButton_;
    std::shared_ptr<ui::UIButton> importButton_;
    std::shared_ptr<ui::UINavigationBar> navigationBar_;
    std::shared_ptr<ui::UIIconButton> cloudButton_;
    std::shared_ptr<ui::UIIconButton> editButton_;
    std::shared_ptr<ui::UIDropDownList> sortList_;
    std::shared_ptr<ui::UITableView> tableView_;
    ui::UIPopoverOptions dialogPopoverOptions_;
    // The manager's watch while this screen is one of its listeners; reports nothing when it is not, or once
    // the manager is gone (at shut-down the navigation may release the screen after it).
    utils::AliveFlag::Watch listening_;
    std::string lastImportPath_;
};
