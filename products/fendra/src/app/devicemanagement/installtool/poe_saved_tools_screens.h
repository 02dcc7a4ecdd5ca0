#pragma once
// The saved installation tool screens of the modal workflow frame: the list of the tools the manager knows
// (with an edit mode that deletes a row, and Add), and the form for one tool's WLAN name, WLAN key and web
// sign-in. An empty field means that the tool uses the program's default; the defaults are never shown.
// Both talk to the manager only through IPoeDataSource. Main thread only.

#include "common/modalworkflowbasedialog.h"
#include "devicemanagement/installtool/poe_data_source.h"
#include "ui/table_view_cell.h"
#include "ui/table_view_data_source.h"
#include "ui/ui_fwd.h"

#include <functional>
#include <memory>
#include <vector>

namespace devicemanagement {

class PoeTableViewCell final : public ui::UITableViewCell {
public:
    PoeTableViewCell();
    ui::UILabel& label() { return *label_; }

private:
    std::shared_ptr<ui::UILabel> label_;
};

class PoeDevicePersistenceSettingsController final : public ModalWorkflowController {
public:
    static constexpr int kSsidField = 0;
    static constexpr int kWlanKeyField = 1;
    static constexpr int kUserNameField = 2;
    static constexpr int kPasswordField = 3;

    PoeDevicePersistenceSettingsController(ModalWorkflowBaseDialog* dialog, PoeDeviceSettings settings);

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    // Enables Save or Update when the name is there and every text converts.
    void validate();
    void save();

    std::function<void(const PoeDeviceSettings& settings)> completion;

    ui::UITextField* field(int index) const { return fields_[static_cast<std::size_t>(index)].get(); }
    const PoeDeviceSettings& settings() const { return settings_; }

private:
    PoeDeviceSettings settings_;
    std::shared_ptr<ui::UIFormView> form_;
    std::vector<std::shared_ptr<ui::UITextField>> fields_;
};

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
