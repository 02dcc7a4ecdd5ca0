#include "ui/toolbar_configuration.h"

#include "sys/task_queue.h"
#include "utils/assert.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace ui {

namespace {

// Item ids and toggle-group ids: process-wide counters. Ids start at 1; the first group gets 2.
std::atomic<std::uint32_t> toolbarNextItemId{1};
std::atomic<std::uint32_t> toolbarGroupCounter{1};

constexpr std::size_t kToolbarInlineItems = 10;

bool toolbarSameTitle(const char16_t* a, const char16_t* b) {
    return std::char_traits<char16_t>::compare(a, b, UIToolbarItem::kMaxTitleUnits + 1) == 0;
}

} // namespace

UIToolbarItem::UIToolbarItem() : id(allocateId()) {}

UIToolbarItem::UIToolbarItem(const UIToolbarItem& other) {
    *this = other;
}

UIToolbarItem& UIToolbarItem::operator=(const UIToolbarItem& other) {
    if (this == &other) {
        return *this;
    }
    id = other.id;
    type = other.type;
    std::memcpy(title, other.title, sizeof(title));
    tooltipText = other.tooltipText;
    shortcutKey = other.shortcutKey;
    shortcutModifiers = other.shortcutModifiers;
    image = other.image;
    selectedImage = other.selectedImage;
    disabledImage = other.disabledImage;
    selectedImageForHoverAndPressed = other.selectedImageForHoverAndPressed;
    customView = other.customView;
    toggleGroup = other.toggleGroup;
    groupStyle = other.groupStyle;
    action = other.action;
    offAction = other.offAction;
    space = other.space;
    labelFlag = other.labelFlag;
    state = other.state;
    selected = other.selected;
    buttonStyle = other.buttonStyle;
    minimumSize = other.minimumSize;
    owner = other.owner;
    return *this;
}

std::uint32_t UIToolbarItem::allocateId() {
    return toolbarNextItemId.fetch_add(1, std::memory_order_relaxed);
}

void UIToolbarItem::setTitle(const char16_t* text) {
    std::fill(std::begin(title), std::end(title), u'\0');
    if (text == nullptr) {
        return;
    }
    for (int i = 0; i < kMaxTitleUnits && text[i] != 0; ++i) {
        title[i] = text[i];
    }
}

int UIToolbarItem::titleLength() const {
    int length = 0;
    while (length < kMaxTitleUnits && title[length] != 0) {
        ++length;
    }
    return length;
}

void UIToolbarItem::setMinimumSize(math::vec2 size) {
    if (size.x == minimumSize.x && size.y == minimumSize.y) {
        return;
    }
    minimumSize = size;
    if (owner != nullptr) {
        owner->notifyNow();
    }
}

void UIToolbarItem::setState(std::uint32_t newState, bool notify) {
    if (newState == state) {
        return;
    }
    state = newState;
    if (notify && owner != nullptr) {
        owner->notifyNow();
    }
}

UIToolbarConfiguration::UIToolbarConfiguration() {
    items_.reserve(kToolbarInlineItems);
}

UIToolbarConfiguration::~UIToolbarConfiguration() {
    if (pending_) {
        if (sys::TaskQueueManaged* queue = sys::mainTaskQueue()) {
            queue->invalidate(this, &UIToolbarConfiguration::runDelegateNotification, nullptr);
        }
    }
}

void UIToolbarConfiguration::scheduleDelegateNotification() {
    if (pending_) {
        return;
    }
    sys::TaskQueueManaged* queue = sys::mainTaskQueue();
    if (queue == nullptr) {
        return; // nothing runs deferred work: the owner reports itself when it attaches a toolbar
    }
    pending_ = true;
    queue->dispatch(&UIToolbarConfiguration::runDelegateNotification, this, nullptr, 0,
                    "UIToolbarConfiguration::scheduleDelegateNotification");
}

void UIToolbarConfiguration::runDelegateNotification(void* context, void*, std::uint64_t) {
    KV_ASSERT_OWNER_THREAD(static_cast<const UIToolbarConfiguration*>(context)->thread_);
    auto& configuration = *static_cast<UIToolbarConfiguration*>(context);
    configuration.pending_ = false;
    if (configuration.delegate_ != nullptr) {
        configuration.delegate_->configurationChanged();
    }
}

void UIToolbarConfiguration::notifyNow() {
    KV_ASSERT_OWNER_THREAD(thread_);
    pending_ = false;
    if (delegate_ != nullptr) {
        delegate_->configurationChanged();
    }
}

UIToolbarItem& UIToolbarConfiguration::addItem(std::int32_t type, const char16_t* title) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIToolbarItem& item = items_.emplace_back();
    item.type = type;
    item.setTitle(title);
    item.owner = this;
    return item;
}

UIToolbarItem& UIToolbarConfiguration::addButton(const char16_t* title, std::int32_t buttonStyle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIToolbarItem& item = addItem(UIToolbarItem::kButton, title);
    item.buttonStyle = buttonStyle;
    scheduleDelegateNotification();
    return item;
}

UIToolbarItem& UIToolbarConfiguration::addToggleButton(const char16_t* title) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIToolbarItem& item = addItem(UIToolbarItem::kToggleButton, title);
    item.toggleGroup = activeToggleGroupId_;
    item.groupStyle = activeGroupStyle_;
    scheduleDelegateNotification();
    return item;
}

UIToolbarItem& UIToolbarConfiguration::addToggleButton(const UIImage& image) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIToolbarItem& item = addToggleButton(nullptr);
    item.image = image;
    return item;
}

UIToolbarItem& UIToolbarConfiguration::addLabel(const char16_t* title, std::uint8_t flag) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIToolbarItem& item = addItem(UIToolbarItem::kLabel, title);
    item.labelFlag = flag;
    scheduleDelegateNotification();
    return item;
}

UIToolbarItem& UIToolbarConfiguration::addSeparator(const char16_t* title) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIToolbarItem& item = addItem(UIToolbarItem::kSeparator, title);
    scheduleDelegateNotification();
    return item;
}

UIToolbarItem& UIToolbarConfiguration::addSpacer() {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIToolbarItem& item = addItem(UIToolbarItem::kFlexibleSpace, nullptr);
    scheduleDelegateNotification();
    return item;
}

void UIToolbarConfiguration::addFixedSpace(float extent) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIToolbarItem& item = items_.emplace_back();
    item.type = UIToolbarItem::kFixedSpace;
    item.space = extent;
}

UIToolbarItem& UIToolbarConfiguration::addCustomView(const std::shared_ptr<UIView>& view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIToolbarItem& item = addItem(UIToolbarItem::kCustomView, nullptr);
    item.customView = view;
    const std::size_t index = items_.size() - 1;
    if (delegate_ != nullptr) {
        delegate_->configurationChanged();
    }
    return items_[index];
}

void UIToolbarConfiguration::beginToggleGroup(std::int32_t style) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_CHECK_MSG(activeToggleGroupId_ == UIToolbarItem::ToggleGroup::None,
                 "Nested Toolbar Groups are not supported!");
    activeToggleGroupId_ = toolbarGroupCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    activeGroupStyle_ = style;
}

void UIToolbarConfiguration::endToggleGroup() {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_CHECK_MSG(activeToggleGroupId_ != UIToolbarItem::ToggleGroup::None,
                 "Trying to end a Toolbar Group where there is none!");
    activeToggleGroupId_ = UIToolbarItem::ToggleGroup::None;
    activeGroupStyle_ = 0;
}

void UIToolbarConfiguration::appendItems(const UIToolbarConfiguration& other) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::vector<UIToolbarItem> copies = other.items_; // `other` may be this configuration
    for (const UIToolbarItem& source : copies) {
        UIToolbarItem& item = items_.emplace_back(source);
        item.owner = this;
    }
    if (delegate_ != nullptr) {
        delegate_->configurationChanged();
    }
}

void UIToolbarConfiguration::assign(const UIToolbarConfiguration& other) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (&other != this) {
        items_ = other.items_;
        for (UIToolbarItem& item : items_) {
            if (item.owner != nullptr) {
                item.owner = this;
            }
        }
    }
    if (delegate_ != nullptr) {
        delegate_->configurationChanged();
    }
}

UIToolbarItem* UIToolbarConfiguration::findItem(std::uint32_t id) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (UIToolbarItem& item : items_) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

void UIToolbarConfiguration::setItemState(std::uint32_t id, std::uint32_t state) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIToolbarItem* item = findItem(id);
    if (item == nullptr || item->state == state) {
        return;
    }
    item->state = state;
    notifyNow();
}

void UIToolbarConfiguration::setItemTitle(std::uint32_t id, const char16_t* title) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIToolbarItem* item = findItem(id);
    if (item == nullptr) {
        return;
    }
    char16_t cut[UIToolbarItem::kMaxTitleUnits + 1] = {};
    for (int i = 0; title != nullptr && i < UIToolbarItem::kMaxTitleUnits && title[i] != 0; ++i) {
        cut[i] = title[i];
    }
    if (toolbarSameTitle(item->title, cut)) {
        return;
    }
    item->setTitle(title);
    notifyNow();
}

// A grouped item always reports (the group's flags are set anew); a lone one only when it was not selected.
void UIToolbarConfiguration::selectItem(std::uint32_t id) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIToolbarItem* item = findItem(id);
    if (item == nullptr) {
        return;
    }
    if (item->toggleGroup != UIToolbarItem::ToggleGroup::None) {
        const std::uint32_t group = item->toggleGroup;
        for (UIToolbarItem& member : items_) {
            if (member.toggleGroup == group) {
                member.selected = false;
            }
        }
        item->selected = true;
        notifyNow();
        return;
    }
    if (item->selected) {
        return;
    }
    item->selected = true;
    notifyNow();
}

} // namespace ui
