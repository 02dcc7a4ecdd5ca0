#pragma once
// The saved installation tools list of the modal workflow frame: the tools the manager knows, with an edit
// mode that deletes a row, and Add; a row opens the tool's form. It talks to the manager only through
// IPoeDataSource. Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "devicemanagement/installtool/poe_data_source.h"
#include "fendra_fwd.h"
#include "ui/table_view_data_source.h"
#include "ui/ui_fwd.h"

#include <memory>
#include <vector>

namespace devicemanagement {

class PoeDevicesPersistenceListController final : public ModalWorkflowController,
                                                  public ui::IUITableViewDataSource,
                                                  public ui::IUITableViewDelegate {
public:
    explicit PoeDevicesPersistenceListController(IPoeDataSource* source);
    ~PoeDevicesPersistenceListController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void refresh();
    void showAddTool();
    void showEditTool(int row);

    // IUITableViewDataSource
    int numberOfRowsInSection(int section) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, int row,
                                                    bool heightChanged) override;
    void commitEditingStyle(int editingStyle, int row) override;
    std::shared_ptr<ui::UITableViewCell> createCell(int reuseType) override;
    bool canMoveRow(int) override { return false; }
    // IUITableViewDelegate
    float heightForRow(int) override { return 50; }
    void didSelectRow(int row) override;
    int editingStyleForRow(int row) override;

    ui::UITableView* table() const { return table_.get(); }
    ui::UIButton* emptyAddButton() const { return addButton_.get(); }
    ui::UIButton* editToggle() const { return editButton_.get(); }
    // The form pushed last (null before the first).
    PoeDevicePersistenceSettingsController* form() const { return form_.get(); }

private:
    void onDataSourceEvent(PoeDeviceEvent kind);
    void pushForm(PoeDeviceSettings settings, bool update);

    IPoeDataSource* source_;
    std::vector<std::shared_ptr<ui::UIButton>> barButtons_;
    std::shared_ptr<ui::UIButton> addButton_;
    std::shared_ptr<ui::UIButton> editButton_;
    std::shared_ptr<ui::UITableView> table_;
    std::shared_ptr<PoeDevicePersistenceSettingsController> form_;
};

} // namespace devicemanagement
