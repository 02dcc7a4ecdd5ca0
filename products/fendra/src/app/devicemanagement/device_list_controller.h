#pragma once
// The list of the open project's cameras: a group of cameras in progress and a group of finished ones, each
// under its header row, with a search field that filters the rows while the user types and a drop-down that
// chooses the sort order. Tapping a row selects the camera in the project model; in editing mode a camera
// can be removed from the project after a confirmation.
//
// The list owns no camera data: its rows follow the model's two lists, in the model's order, through the
// model's list notifications. A tree of index paths (header, then one node per camera) maps table rows to
// cameras; the search filter marks nodes filtered out.
//
// Paths or rows that point to no camera (a notification for a row that is not there, a row whose camera
// has gone) are ignored.
//
// Thread: main thread only.

#include "model/project_model.h"
#include "ui/search_bar.h"
#include "ui/table_view_data_source.h"
#include "ui/tree_item.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"
#include "utils/alive_flag.h"
#include "utils/fixed_function.h"

#include <array>
#include <memory>
#include <string>

class DeviceListController final : public ui::UIViewController,
                                   public ui::IUITableViewDataSource,
                                   public ui::IUITableViewDelegate,
                                   public model::IProjectModelDevicesDelegate,
                                   public ui::IUISearchBarDelegate {
public:
    static constexpr float kSearchBandHeight = 55;
    // The "Do not show again" key of the removal question.
    static constexpr const char* kRemoveQuestionKey = "DBACC5A7-B3C6-41E2-96D5-40372C9A951A";

    // `settings` (may be null: the question is always asked) keeps the removal question's decision.
    DeviceListController(model::ProjectModel& model, model::IUserSettings* settings = nullptr);
    ~DeviceListController() override;

    // ---- UIViewController
    std::shared_ptr<ui::UIView> onLoadView() override;
    void onViewLayout(UISize size, UISize previousSize) override;

    // Places the search field and the drop-down for the view's width.
    void layoutSearchControls();
    bool isEditing() const;
    void setEditing(bool editing, bool animated);

    // ---- model::IProjectModelDevicesDelegate
    void devicesDidReload() override;
    void selectionDidClear() override;
    void selectRow(model::IndexPath path) override;
    void rowInserted(model::IndexPath path, bool select) override;
    void rowDidUpdate(model::IndexPath path) override;
    void rowRemoved(model::IndexPath path) override;

    // ---- ui::IUITableViewDataSource
    int numberOfRowsInSection(int section) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, int row,
                                                    bool heightChanged) override;
    bool canMoveRow(int) override { return false; }
    bool moveRow(int, int, int) override { return false; }
    void commitEditingStyle(int style, int row) override;
    std::shared_ptr<ui::UITableViewCell> createCell(int reuseType) override;

    // ---- ui::IUITableViewDelegate
    float heightForRow(int row) override;
    int editingStyleForRow(int row) override;
    void didSelectRow(int row) override;
    void didDeselectRow(int row) override;

    // ---- ui::IUISearchBarDelegate
    void searchTextChanged(const utils::WString& text, bool committed) override;

    // Chooses a sort order as the drop-down does (0 A to Z, 1 Z to A, 2 IPv4 address, 3 MAC address).
    void chooseSortOrder(int order);

    // The camera of a table row; null for header rows and rows without a camera.
    model::DeviceData* deviceAtRow(int row);
    // The table row of a camera's path; -1 when it has none (filtered out or unknown).
    int rowOfPath(model::IndexPath path);
    // The description of a row's tree item, for debugging (at most 64 characters).
    std::string describeRow(int row);

    ui::UITableView* getTableView() const { return table_.get(); }
    ui::UISearchBar* getSearchBar() const { return searchBar_.get(); }
    ui::UIDropDownList* getSortList() const { return sortList_.get(); }

private:
    void rebuildTree();
    void removeCamera(model::IndexPath path);
    void onSyncIndicatorTapped(int row);
    ui::TreeNode* headerOf(int32_t section);
    model::IndexPath pathOfRow(int row);
    void setSortLabelText(int index, bool shortForm);

    model::ProjectModel& model_;
    model::IUserSettings* settings_ = nullptr;
    ui::TreeRoot tree_;
    std::shared_ptr<utils::FixedFunction<void(int)>> rowCallback_;
    bool reloading_ = false;
    std::array<std::u16string, 2> sectionTitles_;
    std::shared_ptr<ui::UISearchBar> searchBar_;
    std::shared_ptr<ui::UIDropDownList> sortList_;
    std::shared_ptr<ui::UITableView> table_;
    // Tells the removal question's handlers whether the list still exists.
    utils::AliveFlag alive_;
};
