#include "cloud/cloud_error_view_controller.h"

#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/table_view.h"

#include <algorithm>

CloudErrorViewController::CloudErrorViewController(CloudErrorManager& errors, const CloudErrorFilter& filter)
    : errors_(errors), data_(errors, filter) {
    setTitle(ui::localized(ui::TextId::DropboxSynchronizationErrors));
    data_.onAction = [this](std::int32_t index) {
        if (onAction) {
            onAction(index);
        }
    };
}

CloudErrorViewController::~CloudErrorViewController() {
    if (listening_) {
        errors_.removeListener(&CloudErrorViewController::errorListener, this);
    }
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

std::shared_ptr<ui::UIView> CloudErrorViewController::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    root->setBackgroundColor(ui::UIStyle::getColor(6));
    table_ = ui::makeSharedView<ui::UITableView>("cloude2-2#UITableView", math::vec2{0, 0}, root->getSize());
    table_->setBackgroundColor({0, 0, 0, 0});
    table_->setAutoresizingMask(ui::kResizeStretch);
    data_.setWidth(std::max(root->getSize().width, 1.0f));
    table_->setDataSource(&data_);
    table_->setDelegate(&data_);
    root->addChild(table_);
    return root;
}

void CloudErrorViewController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    UIViewController::viewWillAppear(replaced, transitionData);
    if (!listening_) {
        listening_ = errors_.addListener(&CloudErrorViewController::errorListener, this);
    }
    refresh();
}

void CloudErrorViewController::viewWillDisappear(ui::UIViewController* replacing) {
    if (listening_) {
        errors_.removeListener(&CloudErrorViewController::errorListener, this);
        listening_ = false;
    }
    UIViewController::viewWillDisappear(replacing);
}

void CloudErrorViewController::onViewLayout(UISize size, UISize previousSize) {
    UIViewController::onViewLayout(size, previousSize);
    if (size.width != previousSize.width && table_) {
        data_.setWidth(std::max(size.width, 1.0f));
        table_->reloadData();
    }
}

void CloudErrorViewController::errorListener(void* userData, const CloudErrorEvent* event) {
    if (userData == nullptr || event == nullptr) {
        return;
    }
    auto* controller = static_cast<CloudErrorViewController*>(userData);
    controller->assertOnOwnerThread();
    if (event->kind == CEK_ErrorAdded || event->kind == CEK_ErrorRemoved) {
        controller->refresh();
    }
}

void CloudErrorViewController::refresh() {
    data_.selectRows();
    if (data_.getRows().empty()) {
        if (onListEmpty) {
            onListEmpty();
        }
        return;
    }
    if (table_) {
        table_->reloadData();
    }
}
