#include "ui/notification_center.h"

#include "ui/label.h"
#include "ui/platform_metrics.h"
#include "ui/run_loop.h"
#include "ui/style.h"
#include "ui/table_view.h"
#include "ui/table_view_cell.h"
#include "ui/view_manager.h"

#include <cmath>

namespace ui {

namespace {

constexpr float kNotificationTextPadding = 10;
// Autoresizing: keeps its distance to the right and top edges of the parent.
constexpr std::uint8_t kNotificationListResizing = 6;

// A banner row: one label filling the cell inside a padding.
class NotificationBannerCell final : public UITableViewCell {
public:
    NotificationBannerCell()
        : UITableViewCell({0, 0},
                          {UINotificationCenter::kBannerListWidth, UINotificationCenter::kBannerHeight},
                          UIRect{0, 0, 0, 0}) {
        label = makeSharedView<UILabel>(
            "notifi0-2#UILabel", math::vec2{kNotificationTextPadding, 0},
            UISize{UINotificationCenter::kBannerListWidth - 2 * kNotificationTextPadding,
                   UINotificationCenter::kBannerHeight},
            u"");
        label->setMultiline(true);
        label->setVerticalAlignment(2);
        label->setTextColor(UIColor{1, 1, 1, 1});
        label->setAutoresizingMask(15);
        getContentView()->addChild(label);
        UIColor background{0.2f, 0.2f, 0.2f, 0.95f};
        UIStyle::getNotificationColor(&background, 0);
        setContentBackgroundColor(background, true);
    }

    std::shared_ptr<UILabel> label;
};

} // namespace

UINotificationCenter::UINotificationCenter() = default;

UINotificationCenter::~UINotificationCenter() {
    leaveRunLoop();
    attachToView(nullptr);
}

void UINotificationCenter::attachToView(const std::shared_ptr<UIView>& parent) {
    if (list_) {
        list_->setDataSource(nullptr);
        list_->setDelegate(nullptr);
        list_->removeFromParent(true);
        list_.reset();
    }
    if (!parent) {
        return;
    }
    const float width = parent->getSize().width;
    list_ = makeSharedView<UITableView>(
        "notifi0-1#UITableView", math::vec2{width - kBannerListWidth - kBannerListMargin, kBannerListMargin},
        UISize{kBannerListWidth, 0});
    list_->setAutoresizingMask(kNotificationListResizing);
    list_->setAllowsSelection(false);
    list_->setDataSource(this);
    list_->setDelegate(this);
    parent->addChild(list_);
    refreshList();
}

void UINotificationCenter::postNotification(const char16_t* text, UIRunLoop* runLoop) {
    const float seconds = UIPlatformMetrics::notificationDuration();
    banners_.insert(banners_.begin(), Banner{text != nullptr ? text : u"",
                                             static_cast<std::uint32_t>(std::lround(seconds * 1000))});
    if (runLoop == nullptr) {
        UIViewManager* manager = getUIViewManager();
        runLoop = manager != nullptr ? manager->getRunLoop() : nullptr;
    }
    if (runLoop_ == nullptr && runLoop != nullptr && runLoop->addItem(this)) {
        runLoop_ = runLoop;
    }
    refreshList();
}

void UINotificationCenter::removeAllNotifications() {
    banners_.clear();
    leaveRunLoop();
    refreshList();
}

int32_t UINotificationCenter::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
    bool changed = false;
    for (std::size_t i = banners_.size(); i-- > 0;) {
        Banner& banner = banners_[i];
        if (banner.remainingMs > elapsedMs) {
            banner.remainingMs -= elapsedMs;
            continue;
        }
        banners_.erase(banners_.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
    }
    if (changed) {
        refreshList();
    }
    if (banners_.empty()) {
        runLoop_ = nullptr;
        return kUnregister;
    }
    return kKeepRunning;
}

void UINotificationCenter::leaveRunLoop() {
    if (runLoop_ != nullptr) {
        runLoop_->removeItem(this);
        runLoop_ = nullptr;
    }
}

// The list is exactly as tall as its banners, and hidden without any.
void UINotificationCenter::refreshList() {
    if (!list_) {
        return;
    }
    list_->setSize({kBannerListWidth, kBannerHeight * static_cast<float>(banners_.size())});
    list_->setHidden(banners_.empty());
    list_->reloadData();
}

int UINotificationCenter::numberOfRowsInSection(int) {
    return static_cast<int>(banners_.size());
}

std::shared_ptr<UITableViewCell> UINotificationCenter::cellForRow(UITableView& table, int row, bool) {
    std::shared_ptr<UITableViewCell> cell = table.dequeueReusableCell(0);
    auto* banner = dynamic_cast<NotificationBannerCell*>(cell.get());
    if (banner != nullptr && row >= 0 && static_cast<std::size_t>(row) < banners_.size()) {
        banner->label->setText(banners_[static_cast<std::size_t>(row)].text.c_str());
    }
    return cell;
}

std::shared_ptr<UITableViewCell> UINotificationCenter::createCell(int) {
    return makeSharedView<NotificationBannerCell>("notifi0-3#UITableViewCell");
}

} // namespace ui
