#pragma once

#include "sys/thread_checker.h"
#include "ui/image.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"
#include "utils/string.h"

#include <cstdint>
#include <memory>
#include <vector>

// What a toolbar shows: a list of UIToolbarItem records that the owner fills and hands to a UIToolbar
// (UIToolbar::setConfiguration). The configuration stays attached: every change is reported to the toolbar
// through IUIToolbarConfigurationDelegate, which rebuilds its item views. Additions are reported once per
// pass of the main task queue (several additions in a row cause one rebuild); state, title and selection
// changes, custom views, appends and assignments at once.
//
// Thread: the configuration lives on the main thread and asserts it where calls and its deferred report (a
// task of the main task queue) arrive. A UIToolbarItem is a value record with no thread of its own: the
// changes it reports go through its configuration, which checks them.

namespace ui {

class IUIToolbarConfigurationDelegate {
public:
    virtual void configurationChanged() = 0;

protected:
    ~IUIToolbarConfigurationDelegate() = default;
};

struct UIToolbarItem {
    enum Type : std::int32_t {
        kToggleButton = 0,
        kButton = 1,
        kSeparator = 2,
        kLabel = 3,
        kCustomView = 4,
        kFlexibleSpace = 5,
        kFixedSpace = 6,
    };
    struct ToggleGroup {
        // The four bytes of "none" in memory.
        static constexpr std::uint32_t None = 0x656E6F6E;
    };
    static constexpr int kMaxTitleUnits = 32;

    using Action = utils::FixedFunction<void()>;

    UIToolbarItem();
    UIToolbarItem(const UIToolbarItem& other);
    UIToolbarItem& operator=(const UIToolbarItem& other);

    // The next item id of the process-wide counter (owners pre-fill their id fields with it).
    static std::uint32_t allocateId();

    // Stores both values; reports through the owner when they changed.
    void setMinimumSize(math::vec2 size);
    // Reports through the owner only when the state changed and `notify` is set.
    void setState(std::uint32_t newState, bool notify);
    // Copies at most 32 units; a longer title is cut.
    void setTitle(const char16_t* text);
    const char16_t* getTitle() const { return title; }
    // One unit is a glyph of the icon font.
    int titleLength() const;

    std::uint32_t id;
    std::int32_t type = kButton;
    char16_t title[kMaxTitleUnits + 1] = {};
    utils::InlineWString<127> tooltipText;
    std::uint32_t shortcutKey = 0;
    std::uint32_t shortcutModifiers = 0;
    UIImage image;
    UIImage selectedImage;
    UIImage disabledImage;
    bool selectedImageForHoverAndPressed = true;
    std::shared_ptr<UIView> customView;
    std::uint32_t toggleGroup = ToggleGroup::None;
    std::int32_t groupStyle = 0;
    Action action;
    Action offAction;
    float space = 0;
    std::uint8_t labelFlag = 0;
    std::uint32_t state = 0; // 0 enabled, 1 disabled
    bool selected = false;
    std::int32_t buttonStyle = 0; // 1: UIToolbarButton
    math::vec2 minimumSize{0, 0};
    UIToolbarConfiguration* owner = nullptr;
};

class UIToolbarConfiguration {
public:
    UIToolbarConfiguration();
    ~UIToolbarConfiguration();
    UIToolbarConfiguration(const UIToolbarConfiguration&) = delete;
    UIToolbarConfiguration& operator=(const UIToolbarConfiguration&) = delete;

    // Each returns the new item, valid until the next item is added.
    UIToolbarItem& addButton(const char16_t* title, std::int32_t buttonStyle);
    UIToolbarItem& addToggleButton(const char16_t* title);
    UIToolbarItem& addToggleButton(const UIImage& image);
    UIToolbarItem& addLabel(const char16_t* title, std::uint8_t flag);
    UIToolbarItem& addSeparator(const char16_t* title);
    UIToolbarItem& addSpacer();
    // Sets no owner and reports nothing.
    void addFixedSpace(float extent);
    // Reports at once.
    UIToolbarItem& addCustomView(const std::shared_ptr<UIView>& view);
    UIToolbarItem& addItem(std::int32_t type, const char16_t* title);

    // Items added in between form one exclusive group; style 1 draws it as one group view.
    void beginToggleGroup(std::int32_t style);
    void endToggleGroup();

    void appendItems(const UIToolbarConfiguration& other);
    void assign(const UIToolbarConfiguration& other);
    bool isEmpty() const { return items_.empty(); }

    // By id; unknown ids are ignored.
    void setItemState(std::uint32_t id, std::uint32_t state);
    void setItemTitle(std::uint32_t id, const char16_t* title);
    void selectItem(std::uint32_t id);

    std::size_t itemCount() const { return items_.size(); }
    UIToolbarItem& item(std::size_t index) { return items_[index]; }
    const UIToolbarItem& item(std::size_t index) const { return items_[index]; }
    UIToolbarItem* findItem(std::uint32_t id);

    void setDelegate(IUIToolbarConfigurationDelegate* delegate) { delegate_ = delegate; }
    IUIToolbarConfigurationDelegate* getDelegate() const { return delegate_; }
    bool isNotificationPending() const { return pending_; }

    // Clears the pending report and tells the delegate at once.
    void notifyNow();

private:
    void scheduleDelegateNotification();
    static void runDelegateNotification(void* context, void* payload, std::uint64_t size);

    bool pending_ = false;
    std::vector<UIToolbarItem> items_;
    IUIToolbarConfigurationDelegate* delegate_ = nullptr;
    std::uint32_t activeToggleGroupId_ = UIToolbarItem::ToggleGroup::None;
    std::int32_t activeGroupStyle_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
