#pragma once

#include "cloud/cloud_error_table_view_data.h"
#include "fendra_fwd.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

// The list of the cloud errors that concern one place of the program, following the error list live while
// it is on screen: rows are selected again on every added or removed entry, and the list-empty callback runs
// when nothing is left to show. What a row's button does is its owner's: it receives the entry's index.
//
// Main thread only, asserted where the error list's events arrive.

class CloudErrorViewController final : public ui::UIViewController {
public:
    CloudErrorViewController(CloudErrorManager& errors, const CloudErrorFilter& filter);
    ~CloudErrorViewController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewWillDisappear(ui::UIViewController* replacing) override;
    void onViewLayout(UISize size, UISize previousSize) override;

    CloudErrorTableViewData& getData() { return data_; }
    const std::shared_ptr<ui::UITableView>& getTableView() const { return table_; }

    utils::FixedFunction<void()> onListEmpty;
    utils::FixedFunction<void(std::int32_t)> onAction;

private:
    static void errorListener(void* userData, const CloudErrorEvent* event);
    void refresh();

    CloudErrorManager& errors_;
    CloudErrorTableViewData data_;
    std::shared_ptr<ui::UITableView> table_;
    bool listening_ = false;
};
