#pragma once

#include "ui/run_loop_item.h"
#include "ui/table_view_data_source.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The window's notification banners: short messages listed near the right edge of the overlay layer, the
// newest on top, each going away by itself after UIPlatformMetrics::notificationDuration. The list is a
// table view 298 points wide that is only as tall as its banners, so the content beside and below it keeps
// its input; it is hidden while no banner is up.
//
// Call flow: the view manager creates the centre and attaches it to its overlay layer (attachToView);
// anyone posts banners through getUIViewManager()->getNotificationCenter(). Banners count down on the
// window's run loop, registered only while at least one banner is up.
//
// Thread: main thread only.

namespace ui {

class UIRunLoop;
class UITableView;
class UIView;

class UINotificationCenter final : public IUITableViewDataSource,
                                   public IUITableViewDelegate,
                                   public IUIRunLoopItem {
public:
    static constexpr float kBannerListWidth = 298;
    // Distance of the list from the top and right edges of its parent.
    static constexpr float kBannerListMargin = 8;
    static constexpr float kBannerHeight = 56;

    UINotificationCenter();
    ~UINotificationCenter() override;
    UINotificationCenter(const UINotificationCenter&) = delete;
    UINotificationCenter& operator=(const UINotificationCenter&) = delete;

    // Builds the banner list inside `parent` (replacing one built earlier); null takes the list away.
    void attachToView(const std::shared_ptr<UIView>& parent);
    // Shows a banner with the text on top of the list for the notification duration; the run loop is the
    // one that counts it down (the view manager's when null).
    void postNotification(const char16_t* text, UIRunLoop* runLoop = nullptr);
    // Takes every banner away at once.
    void removeAllNotifications();

    std::size_t getBannerCount() const { return banners_.size(); }
    // The banner's text, newest first.
    const std::u16string& getBannerText(std::size_t index) const { return banners_[index].text; }
    UITableView* getBannerList() const { return list_.get(); }

    // ---- IUIRunLoopItem
    int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t msSinceStart) override;

    // ---- IUITableViewDataSource, IUITableViewDelegate
    int numberOfRowsInSection(int section) override;
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, int row, bool heightChanged) override;
    std::shared_ptr<UITableViewCell> createCell(int reuseType) override;
    bool canEditRow(int) override { return false; }
    bool canMoveRow(int) override { return false; }
    float heightForRow(int) override { return kBannerHeight; }
    RowMetrics rowMetrics(int) override { return {kBannerHeight, 0}; }

private:
    struct Banner {
        std::u16string text;
        std::uint32_t remainingMs;
    };

    void refreshList();
    void leaveRunLoop();

    std::vector<Banner> banners_;
    std::shared_ptr<UITableView> list_;
    UIRunLoop* runLoop_ = nullptr; // while registered
};

} // namespace ui
