#include "ui/notification_center.h"
#include "ui/font_styles.h"

#include "ui/animation.h"
#include "ui/icon_glyphs.h"
#include "ui/interaction_hint_view.h"
#include "ui/label.h"
#include "ui/run_loop.h"
#include "ui/style.h"
#include "ui/table_view.h"
#include "ui/table_view_cell.h"
#include "ui/view_manager.h"
#include "utils/profiler.h"

#include <algorithm>

namespace ui {

namespace {

// Where the list sits in its host and what it leaves free.
struct NotificationListMetrics {
    static constexpr float kTop = 62;
    static constexpr float kRightGap = 2;        // host width - 300 = left edge of a 298-wide list
    static constexpr float kBottomReserve = 162; // list height = host height - 162
    static constexpr float kRowGap = 10;         // background height = row height - 10
    static constexpr float kTextPadding = 10;
    static constexpr float kIconLeft = 10;
    static constexpr float kIconWidth = 50;
    // Room beside the text when measuring: padding alone, or icon column, its gap and the padding.
    static constexpr float kReserveWithoutIcon = 20;
    static constexpr float kReserveWithIcon = 50 + 20 + 10;
    static constexpr float kRowPadding = 30;
    static constexpr float kNudgeDistance = -5;
    static constexpr float kNudgeSeconds = 0.15f;
};

constexpr std::uint8_t kNotificationListResizing = 14;
constexpr std::uint8_t kNotificationFillResizing = 15;
constexpr std::uint8_t kNotificationIconResizing = 13;
constexpr std::uint32_t kNotificationTextColorStyle = 4;
constexpr int kNotificationDeleteAnimation = 1;
constexpr int kNotificationInsertAnimation = 2;

// One visible message: a translucent background, the kind's icon and the text.
class UINotificationCell final : public UITableViewCell {
public:
    UINotificationCell()
        : UITableViewCell({0, 0}, {UINotificationCenter::kListWidth, UINotificationCenter::kMinRowHeight},
                          UIRect{0, 0, 0, 0}) {
        using M = NotificationListMetrics;
        const UISize size = getSize();
        background = makeSharedUIView("notifi0-2#UIView", {0, 0}, {size.width, size.height - M::kRowGap});
        background->setAutoresizingMask(kNotificationFillResizing);
        background->setBackgroundColor(UIColor{0.1333333f, 0.1333333f, 0.1333333f, 0.6f});
        addChild(background);
        const UISize area = background->getSize();
        icon = makeSharedView<UILabel>("notifi0-3#UILabel", math::vec2{M::kIconLeft, 0},
                                       UISize{M::kIconWidth, area.height}, u"");
        icon->setAutoresizingMask(kNotificationIconResizing);
        icon->setFont(ui::kFontSymbol32, 0);
        icon->setTextAlignment(1);
        icon->setVerticalAlignment(1);
        icon->setTextColor(UIStyle::getColor(kNotificationTextColorStyle));
        background->addChild(icon);
        text = makeSharedView<UILabel>(
            "notifi0-4#UILabel", math::vec2{M::kTextPadding, M::kTextPadding},
            UISize{area.width - 2 * M::kTextPadding, area.height - 2 * M::kTextPadding}, u"");
        text->setFont(ui::kFontBody, 0);
        text->setTextColor(UIStyle::getColor(kNotificationTextColorStyle));
        text->setMultiline(true);
        text->setVerticalAlignment(1);
        text->setAutoresizingMask(kNotificationFillResizing);
        background->addChild(text);
        setBackgroundColor(UIColor{0, 0, 0, 0});
    }

    // Kind 0 has no icon and gives the text the whole width.
    void showKind(int kind) {
        using M = NotificationListMetrics;
        const UISize area = background->getSize();
        const char16_t* glyph = UINotificationCenter::iconForKind(kind);
        if (kind == 0) {
            icon->setHidden(true);
            text->setPosition({M::kTextPadding, M::kTextPadding});
            text->setSize({area.width - 2 * M::kTextPadding, area.height - 2 * M::kTextPadding});
            return;
        }
        icon->setText(glyph);
        icon->setHidden(false);
        const float left = M::kIconLeft + M::kIconWidth + M::kTextPadding;
        text->setPosition({left, M::kTextPadding});
        text->setSize({area.width - left - M::kTextPadding, area.height - 2 * M::kTextPadding});
    }

    std::shared_ptr<UIView> background;
    std::shared_ptr<UILabel> icon;
    std::shared_ptr<UILabel> text;
};

bool notificationSameMessage(const UINotificationRecord& a, const UINotificationRecord& b) {
    return a.kind == b.kind && a.text.compare(b.text) == 0;
}

void notificationTakeOver(UINotificationRecord& into, const UINotificationRecord& from) {
    into.text = from.text;
    into.remaining = from.remaining;
    into.kind = from.kind;
    into.textHeight = from.textHeight;
    into.group = from.group;
}

} // namespace

UINotificationCenter::UINotificationCenter() = default;

UINotificationCenter::~UINotificationCenter() {
    if (runLoop_ != nullptr) {
        runLoop_->removeItem(this);
    }
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

const char16_t* UINotificationCenter::iconForKind(int kind) {
    switch (kind) {
    case 0:
        return u"";
    case 1:
        return getIconGlyph(11);
    case 2:
        return getIconGlyph(62);
    case 3:
    case 4:
        return getIconGlyph(48);
    default:
        return u"";
    }
}

void UINotificationCenter::attach(const std::shared_ptr<UIView>& host) {
    KV_ASSERT_OWNER_THREAD(thread_);
    using M = NotificationListMetrics;
    host_ = host;
    insertedRows_.reserve(kMaxShown);
    removedRows_.reserve(kMaxShown);
    UIStyle::getNotificationColor(&cellBackground_, 0);
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
        table_->removeFromParent(true);
        table_.reset();
    }
    if (!host_) {
        return;
    }
    const UISize area = host_->getSize();
    table_ = makeSharedView<UITableView>("notifi0-1#UITableView",
                                         math::vec2{area.width - kListWidth - M::kRightGap, M::kTop},
                                         UISize{kListWidth, area.height - M::kBottomReserve});
    table_->setAutoresizingMask(kNotificationListResizing);
    table_->setClipsToBounds(false);
    // Touches go through the list to the content beneath it.
    table_->setUserInteractionMode(UIM_UserInteractionDisabled);
    table_->setVerticalScrollEnabled(false);
    table_->setDataSource(this);
    table_->setDelegate(this);
    host_->addChild(table_);
    measuringLabel_ = makeSharedView<UILabel>("notifi0-5#UILabel", math::vec2{0, 0}, UISize{0, 0}, u"");
    measuringLabel_->setMultiline(true);
    measuringLabel_->setFont(ui::kFontBody, 0);
    table_->reloadData();
    UIViewManager* manager = getUIViewManager();
    UIRunLoop* loop = manager != nullptr ? manager->getRunLoop() : nullptr;
    if (runLoop_ == nullptr && loop != nullptr && loop->addItem(this)) {
        runLoop_ = loop;
    }
}

float UINotificationCenter::measureTextHeight(const char16_t* text, int kind) const {
    using M = NotificationListMetrics;
    if (!measuringLabel_ || !table_) {
        return 0;
    }
    measuringLabel_->setText(text);
    const float reserve = kind == 0 ? M::kReserveWithoutIcon : M::kReserveWithIcon;
    const UIRect bounds = measuringLabel_->measureContent(true, table_->getSize().width - reserve);
    return bounds.bottom - bounds.top;
}

void UINotificationCenter::showNotification(const char16_t* text, float duration, int kind, int group) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UINotificationRecord record;
    record.text = text != nullptr ? text : u"";
    record.remaining = duration;
    record.kind = kind;
    record.group = group;
    record.textHeight = measureTextHeight(record.text.c_str(), kind);
    for (UINotificationRecord& waiting : pending_) {
        if (notificationSameMessage(waiting, record)) {
            return;
        }
        if (group != -1 && waiting.group == group) {
            notificationTakeOver(waiting, record);
            return;
        }
    }
    pending_.push_back(record);
}

void UINotificationCenter::showNotification(const char16_t* text, int kind, int group) {
    KV_ASSERT_OWNER_THREAD(thread_);
    showNotification(text, kDefaultDuration, kind, group);
}

void UINotificationCenter::showInteractionHint(const std::shared_ptr<UIView>& target, const char16_t* text,
                                               int kind, int dark) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!host_ || !target) {
        return;
    }
    auto hint = makeSharedView<UIInteractionHintView>("notifi0-6#UIInteractionHintView", dark == 1);
    hint->setAutoresizingMask(kNotificationFillResizing);
    host_->addChild(hint);
    hint->setTarget(target, kind, text);
    hints_.push_back(hint);
}

void UINotificationCenter::advanceHints(std::uint32_t elapsedMs) {
    std::erase_if(hints_, [](const std::weak_ptr<UIInteractionHintView>& weak) {
        const std::shared_ptr<UIInteractionHintView> hint = weak.lock();
        return !hint || hint->getParent() == nullptr;
    });
    for (const std::weak_ptr<UIInteractionHintView>& weak : hints_) {
        if (const std::shared_ptr<UIInteractionHintView> hint = weak.lock()) {
            hint->advancePulse(elapsedMs);
        }
    }
}

// The first waiting record that repeats the shown one (same kind and text) or shares its group is merged
// into it; at most one a frame.
bool UINotificationCenter::mergePendingInto(std::size_t row) {
    UINotificationRecord& shown = shown_[row];
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const UINotificationRecord& waiting = pending_[i];
        if (notificationSameMessage(waiting, shown)) {
            shown.remaining = std::max(shown.remaining, waiting.remaining);
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            nudgeRow(static_cast<int>(row));
            return true;
        }
        if (shown.group != -1 && waiting.group == shown.group) {
            notificationTakeOver(shown, waiting);
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            table_->reloadRow(static_cast<int>(row), true);
            nudgeRow(static_cast<int>(row));
            return true;
        }
    }
    return false;
}

// The row's content moves 5 px left and back once.
void UINotificationCenter::nudgeRow(int row) {
    using M = NotificationListMetrics;
    UITableViewCell* cell = table_->visibleCellForRow(row);
    if (cell == nullptr) {
        return;
    }
    cell->setIndentation(0);
    UIAnimation::animate(
        UIAnimation::manager(), M::kNudgeSeconds,
        [cell](UIAnimationController*) { cell->setIndentation(M::kNudgeDistance); }, {}, UIEasing::Linear,
        UIAnimationOptions::Autoreverse);
}

int32_t UINotificationCenter::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("UINotificationCenter::onRunLoopUpdate");
    advanceHints(elapsedMs);
    if (!table_ || table_->isApplyingRowChanges() || (pending_.empty() && shown_.empty())) {
        return kKeepRunning;
    }
    insertedRows_.clear();
    removedRows_.clear();
    const float elapsed = static_cast<float>(elapsedMs) * 0.001f;
    std::size_t kept = 0;
    for (std::size_t d = 0; d < shown_.size(); ++d) {
        shown_[d].remaining -= elapsed;
        mergePendingInto(d);
        if (shown_[d].remaining <= 0) {
            removedRows_.push_back(static_cast<int>(d));
            continue;
        }
        if (kept != d) {
            notificationTakeOver(shown_[kept], shown_[d]);
        }
        ++kept;
    }
    shown_.resize(kept);
    while (!pending_.empty() && shown_.size() < kMaxShown) {
        shown_.push_back(pending_.front());
        pending_.erase(pending_.begin());
        insertedRows_.push_back(static_cast<int>(shown_.size() - 1));
    }
    applyRowChanges();
    return kKeepRunning;
}

void UINotificationCenter::applyRowChanges() {
    if (removedRows_.empty() && insertedRows_.empty()) {
        return;
    }
    table_->beginUpdates();
    for (auto row = removedRows_.rbegin(); row != removedRows_.rend(); ++row) {
        table_->deleteRow(*row, kNotificationDeleteAnimation);
    }
    for (int row : insertedRows_) {
        table_->insertRow(row, kNotificationInsertAnimation);
    }
    table_->endUpdates();
}

int UINotificationCenter::numberOfRowsInSection(int) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return static_cast<int>(shown_.size());
}

float UINotificationCenter::heightForRow(int row) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) {
        return kMinRowHeight;
    }
    return std::max(kMinRowHeight,
                    shown_[static_cast<std::size_t>(row)].textHeight + NotificationListMetrics::kRowPadding);
}

std::shared_ptr<UITableViewCell> UINotificationCenter::createCell(int) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto cell = makeSharedView<UINotificationCell>("notifi0-7#UINotificationCell");
    cell->background->setBackgroundColor(cellBackground_);
    return cell;
}

std::shared_ptr<UITableViewCell> UINotificationCenter::cellForRow(UITableView& table, int row, bool) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::shared_ptr<UITableViewCell> cell = table.dequeueReusableCell(kCellReuseType);
    auto* message = dynamic_cast<UINotificationCell*>(cell.get());
    if (message == nullptr || row < 0 || static_cast<std::size_t>(row) >= shown_.size()) {
        return cell;
    }
    const UINotificationRecord& record = shown_[static_cast<std::size_t>(row)];
    message->text->setText(record.text.c_str());
    message->showKind(record.kind);
    return cell;
}

} // namespace ui
