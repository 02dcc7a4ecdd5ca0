#include "projectconfiguration/project_header_bar.h"

#include "common/app_colours.h"
#include "notificationsmanager/notifications_manager.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/more_control.h"
#include "ui/style.h"

#include <algorithm>
#include <utility>

namespace {

constexpr float kHeaderMoreWidth = 36;
constexpr float kHeaderTitleX = 48;
constexpr std::uint32_t kHeaderAllStates = 63;

struct HeaderMenuEntry {
    ui::TextId text;
    const char16_t* glyph;
};

constexpr HeaderMenuEntry kHeaderMenu[] = {
    {ui::TextId::ProjectSettings, u"\uE23F"},   // "Project settings"
    {ui::TextId::CloudStatus, u"\uE0F2"},       // "Cloud status"
    {ui::TextId::InstallationTools, u"\uE2BA"}, // "Installation tools"
};

struct HeaderBadge {
    bool change;
    bool set;
    std::uint32_t icon;
    std::uint32_t colour;
    math::vec2 offset;
};

// By sync state: the badge of the "Cloud status" entry and the one of the more control.
struct HeaderBadgeRow {
    HeaderBadge entry;
    HeaderBadge more;
};

constexpr HeaderBadge kHeaderKeep{false, false, 0, 0, {0, 0}};
constexpr HeaderBadge kHeaderClear{true, false, 0, 0, {0, 0}};
constexpr HeaderBadge kHeaderWaiting{true, true, 14, ui::UICorporateColor::LightBlue, {0, -5}};

constexpr HeaderBadgeRow kHeaderBadges[] = {
    {kHeaderClear, kHeaderClear},
    {kHeaderKeep, kHeaderKeep},
    {kHeaderWaiting, kHeaderClear},
    {{true, true, 5, ui::UICorporateColor::LightGreen, {0, -4}}, kHeaderClear},
    {{true, true, 48, ui::UICorporateColor::Red, {0, -5}},
     {true, true, 48, ui::UICorporateColor::Red, {-8, 0}}},
    {kHeaderWaiting, kHeaderClear},
};

} // namespace

ProjectHeaderBar::ProjectHeaderBar(math::vec2 position, UISize size, const project::ProjectInfo& info,
                                   NotificationsManager* notifications)
    : ui::UINavigationBar(position, size, nullptr), projectId_(info.id), storageType_(info.storageType),
      contentHeight_(size.height), notifications_(notifications), info_(info) {
    setComponents(ui::UINavigationBar::Components::BackButton);
    setBackButtonAlwaysVisible(true);
    setBackgroundColor({0.0196f, 0.4078f, 0.6196f, 1});
}

void ProjectHeaderBar::build() {
    const UISize size = getSize();
    moreControl_ = ui::makeSharedView<ui::UIMoreControl>("prjhdr48-1#UIMoreControl",
                                                         math::vec2{size.width - kHeaderMoreWidth, 0},
                                                         UISize{kHeaderMoreWidth, size.height}, u"\uE45D");
    moreControl_->setAutoresizingMask(ui::kResizeNone);
    moreControl_->setButtonBackgroundColor(
        ui::shadeColor(ui::UIStyle::getCorporateColor(ui::UICorporateColor::DarkGray), 5), kHeaderAllStates);
    moreControl_->setButtonTextColor({1, 1, 1, 1}, kHeaderAllStates);
    moreControl_->setButtonTextColor(ui::shadeColor(appHex(0x008ECF), 1), 2);
    moreControl_->setButtonTextColor(appHex(0x008ECF), 4);
    moreControl_->setHideWhenEmpty(true);
    addChild(moreControl_);

    for (int code = 0; code < 3; ++code) {
        const char16_t* text = ui::localized(kHeaderMenu[code].text);
        std::shared_ptr<ui::UIButton> entry;
        if (code == kActionCloudStatus) {
            cloudStatusButton_ = ui::makeSharedView<ui::UIBatchedIconButton>(
                "prjhdr48-2#UIBatchedIconButton", kHeaderMenu[code].glyph, 12, text, math::vec2{0, 0},
                UISize{200, 50}, ui::UIIconButton::kIconLeft);
            entry = cloudStatusButton_;
        } else {
            entry = ui::makeSharedView<ui::UIIconButton>("prjhdr48-3#UIIconButton", kHeaderMenu[code].glyph,
                                                         12, text, math::vec2{0, 0}, UISize{200, 50},
                                                         ui::UIIconButton::kIconLeft);
        }
        ui::UIStyle::applyButtonStyle(entry.get(), 0, 7);
        entry->setTextColor(appHex(0x979CA4), kHeaderAllStates);
        entry->setTextColor(appHex(0x39C0FF), 2);
        entry->setBackgroundColor({0, 0, 0, 0}, kHeaderAllStates);
        entry->setTextAlignment(0);
        if (code == kActionInstallationTools) {
            entry->setMultiline(true);
        }
        entry->onClicked = [this, code](ui::UIButton*, const ui::UIEvent&) {
            moreControl_->dismissMenu();
            if (actionHandler) {
                actionHandler(code);
            }
        };
        menuItems_[static_cast<std::size_t>(code)] = entry;
    }

    titleLabel_ = ui::makeSharedView<ui::UILabel>("prjhdr48-4#UILabel", math::vec2{64, 5},
                                                  UISize{size.width - 114, 35}, u"");
    titleLabel_->setTextColor({1, 1, 1, 1});
    titleLabel_->setFont(ui::kFontRegularLarge, 0);
    titleLabel_->setMarqueeEnabled(true);
    titleLabel_->setHidden(true);
    addChild(titleLabel_);
    subtitleLabel_ = ui::makeSharedView<ui::UILabel>("prjhdr48-5#UILabel", math::vec2{65, 35},
                                                     UISize{size.width - 115, 10}, u"");
    subtitleLabel_->setTextColor({1, 1, 1, 1});
    subtitleLabel_->setFont(ui::kFontRegularSmall, 0);
    subtitleLabel_->setHidden(true);
    addChild(subtitleLabel_);
    moreControl_->bringToFront();

    if (notifications_ != nullptr) {
        notifications_->addObserver(this, NID_CloudProjectStateChanged, &ProjectHeaderBar::onNotification);
        if (storageType_ == project::PST_Dropbox) {
            notifications_->postNotification(NID_CloudProjectOpened, &info_);
        }
    }
}

ProjectHeaderBar::~ProjectHeaderBar() {
    if (notifications_ != nullptr) {
        notifications_->removeObserver(this);
    }
}

ui::UIButton* ProjectHeaderBar::getMenuItem(int index) const {
    return index >= 0 && index < 3 ? menuItems_[static_cast<std::size_t>(index)].get() : nullptr;
}

void ProjectHeaderBar::setTitle(const char16_t* text) {
    const bool empty = text == nullptr || text[0] == 0;
    titleLabel_->setText(empty ? u"" : text);
    titleLabel_->startMarquee();
    titleLabel_->setHidden(empty);
    setNeedsLayout(false);
}

void ProjectHeaderBar::setSubtitle(const char16_t* text) {
    const bool empty = text == nullptr || text[0] == 0;
    subtitleLabel_->setText(empty ? u"" : text);
    subtitleLabel_->setHidden(empty);
    setNeedsLayout(false);
}

void ProjectHeaderBar::setMaxTitleWidth(float width) {
    maxTitleWidth_ = width;
    setNeedsLayout(false);
}

void ProjectHeaderBar::setMenuItemVisible(int index, bool visible) {
    ui::UIButton* entry = getMenuItem(index);
    if (entry == nullptr) {
        return;
    }
    const std::shared_ptr<ui::UIButton>& shared = menuItems_[static_cast<std::size_t>(index)];
    if (visible) {
        moreControl_->addItem(shared, true);
    } else {
        moreControl_->removeItem(shared);
    }
    setNeedsLayout(false);
}

void ProjectHeaderBar::onLayout(const ui::UILayoutRecord& record) {
    ui::UINavigationBar::onLayout(record);
    if (!moreControl_) {
        return;
    }
    const UISize size = getSize();
    const float height = contentHeight_;
    const float top = std::max(0.0f, size.height - height);
    moreControl_->setPosition({size.width - kHeaderMoreWidth, top});
    moreControl_->setSize({kHeaderMoreWidth, height});
    float available = moreControl_->isHidden() ? size.width - 30 : size.width - moreControl_->getSize().width;
    if (const std::shared_ptr<ui::UIButton>& close = getCloseButton()) {
        keepCloseButtonBesideMenu();
        // The title may reach 8 px under the close button.
        available = close->getPosition().x + 8;
    }
    available -= 48;
    if (maxTitleWidth_ != -1 && maxTitleWidth_ <= available) {
        available = maxTitleWidth_;
    }
    titleLabel_->setTextAlignment(0);
    subtitleLabel_->setTextAlignment(0);
    // Label alignments: 0 top, 1 bottom, 2 centre.
    if (subtitleLabel_->isHidden()) {
        titleLabel_->setPosition({kHeaderTitleX, top});
        titleLabel_->setSize({available, height});
        titleLabel_->setVerticalAlignment(2);
    } else {
        titleLabel_->setPosition({kHeaderTitleX, top + 4});
        titleLabel_->setSize({available, height / 2});
        titleLabel_->setVerticalAlignment(1);
        subtitleLabel_->setPosition({kHeaderTitleX, top + height / 2 + 4});
        subtitleLabel_->setSize({available, height / 2});
        subtitleLabel_->setVerticalAlignment(0);
    }
}

void ProjectHeaderBar::setCloseButtonVisible(bool visible, utils::FixedFunction<void()> handler,
                                             bool compact) {
    ui::UINavigationBar::setCloseButtonVisible(visible, std::move(handler), compact);
    keepCloseButtonBesideMenu();
}

void ProjectHeaderBar::keepCloseButtonBesideMenu() {
    const std::shared_ptr<ui::UIButton>& close = getCloseButton();
    if (!close || !moreControl_ || moreControl_->isHidden()) {
        return;
    }
    close->setPosition({moreControl_->getPosition().x - close->getSize().width, close->getPosition().y});
}

void ProjectHeaderBar::onNotification(void* observer, void* data) {
    static_cast<ProjectHeaderBar*>(observer)->onProjectSyncStateChanged(
        static_cast<const project::ProjectInfo*>(data));
}

void ProjectHeaderBar::onProjectSyncStateChanged(const project::ProjectInfo* info) {
    if (info == nullptr || !(info->id == projectId_)) {
        return;
    }
    const std::uint8_t state = info->syncStatus;
    if (state == lastSyncState_) {
        return;
    }
    lastSyncState_ = state;
    if (state >= sizeof kHeaderBadges / sizeof kHeaderBadges[0]) {
        return;
    }
    const HeaderBadgeRow& row = kHeaderBadges[state];
    if (row.entry.change) {
        if (row.entry.set) {
            cloudStatusButton_->setBatchIcon(row.entry.icon, ui::UIStyle::getCorporateColor(row.entry.colour),
                                             row.entry.offset);
        } else {
            cloudStatusButton_->clearBatchIcon();
        }
    }
    if (row.more.change) {
        if (row.more.set) {
            moreControl_->setBatchedIcon(row.more.icon, ui::UIStyle::getCorporateColor(row.more.colour),
                                         row.more.offset);
        } else {
            moreControl_->clearBatchedIcon();
        }
    }
}
