#pragma once

#include "sys/thread_checker.h"
#include "ui/graphics_types.h"
#include "ui/run_loop_item.h"
#include "ui/table_view_data_source.h"
#include "ui/ui_fwd.h"
#include "ui/ui_rect.h"
#include "utils/string.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The window's notification centre: short messages (toasts) in a column at the top right of the overlay
// layer, and interaction hints that point the user at one control.
//
// Call flow: the view manager makes the centre at its construction, attaches it to its overlay layer when
// the window is initialised (attach) and hands it out as IUINotificationCenter. A posted message waits in the
// pending list; once per frame the centre moves up to five messages into the shown list, counts their time
// down and takes them away when it is up. A message equal to a waiting or shown one (same kind and text)
// is not shown twice: the shown one keeps the longer time and nudges; a message of the same group (not -1)
// replaces the text of the waiting or shown one. Nothing changes while the list still animates its last
// row change, and the time of those frames counts for no message.
//
// Thread: main thread only.

namespace ui {

class IUINotificationCenter {
public:
    static constexpr float kDefaultDuration = 3;

    virtual ~IUINotificationCenter() = default;
    // Queues a message: UTF-16 text, seconds on screen, kind (0 none, 1 information, 2 success, 3 and 4
    // warning; it picks the icon), group id or -1.
    virtual void showNotification(const char16_t* text, float duration, int kind, int group) = 0;
    // The same for the default time of 3 s.
    virtual void showNotification(const char16_t* text, int kind, int group) = 0;
    // Highlights the target view, with a bubble when a text is given. Kinds 0 and 1 show a snapshot of the
    // target, 2 and 3 a pulsing outline, 4 and 5 only the bubble; odd kinds wait for the user, even kinds
    // pulse once and go. dark = 1 gives the darker bubble.
    virtual void showInteractionHint(const std::shared_ptr<UIView>& target, const char16_t* text, int kind,
                                     int dark) = 0;
};

// One message.
struct UINotificationRecord {
    utils::InlineWString<64> text;
    float remaining = 0; // seconds
    int kind = 0;
    float textHeight = 0; // pixels
    int group = -1;
};

class UINotificationCenter final : public IUINotificationCenter,
                                   public IUITableViewDataSource,
                                   public IUITableViewDelegate,
                                   public IUIRunLoopItem {
public:
    static constexpr std::size_t kMaxShown = 5;
    static constexpr float kListWidth = 298;
    static constexpr float kMinRowHeight = 60;
    static constexpr int kCellReuseType = 1;

    UINotificationCenter();
    ~UINotificationCenter() override;
    UINotificationCenter(const UINotificationCenter&) = delete;
    UINotificationCenter& operator=(const UINotificationCenter&) = delete;

    // Builds the list in the host view (the view manager's overlay layer) and registers the centre on the
    // view manager's run loop. Called once.
    void attach(const std::shared_ptr<UIView>& host);

    // ---- IUINotificationCenter
    void showNotification(const char16_t* text, float duration, int kind, int group) override;
    void showNotification(const char16_t* text, int kind, int group) override;
    void showInteractionHint(const std::shared_ptr<UIView>& target, const char16_t* text, int kind,
                             int dark) override;

    // ---- IUIRunLoopItem
    int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t msSinceStart) override;

    // ---- IUITableViewDataSource, IUITableViewDelegate
    int numberOfRowsInSection(int section) override;
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, int row, bool heightChanged) override;
    std::shared_ptr<UITableViewCell> createCell(int reuseType) override;
    float heightForRow(int row) override;
    RowMetrics rowMetrics(int row) override { return {heightForRow(row), 0}; }

    // ---- inspection
    UITableView* getTableView() const { return table_.get(); }
    const std::vector<UINotificationRecord>& pendingRecords() const { return pending_; }
    const std::vector<UINotificationRecord>& shownRecords() const { return shown_; }

    // The glyph of a message kind (empty for kinds without icon).
    static const char16_t* iconForKind(int kind);

private:
    float measureTextHeight(const char16_t* text, int kind) const;
    bool mergePendingInto(std::size_t row);
    void nudgeRow(int row);
    void applyRowChanges();
    void advanceHints(std::uint32_t elapsedMs);

    std::shared_ptr<UIView> host_;
    std::shared_ptr<UITableView> table_;
    std::shared_ptr<UILabel> measuringLabel_;
    std::vector<UINotificationRecord> pending_;
    std::vector<UINotificationRecord> shown_;
    std::vector<int> insertedRows_;
    std::vector<int> removedRows_;
    // The hints shown, which the per-frame update paces; a hint that left its parent is dropped.
    std::vector<std::weak_ptr<UIInteractionHintView>> hints_;
    UIColor cellBackground_{0.1333333f, 0.1333333f, 0.1333333f, 0.6f};
    UIRunLoop* runLoop_ = nullptr; // while registered
    sys::ThreadChecker thread_;    // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
