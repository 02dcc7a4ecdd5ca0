#include "projects/project_cell.h"

#include "projects/project_text.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "utils/unicode.h"

#include <string>

namespace {

constexpr std::int32_t kProjectCellNewerVersion = 4;
constexpr std::size_t kProjectCellNameLength = 128;
// Cloud states 0 to 5 as glyphs of the icon font: none, scanning, waiting, synchronised, errors, deleting.
constexpr const char16_t* kProjectCellSyncGlyphs[] = {u"",       u"\uE0F2", u"\uE423",
                                                      u"\uE204", u"\uE201", u"\uE423"};

std::u16string projectCellUpperCase(const std::u16string& text) {
    std::string utf8(text.size() * 3 + 1, '\0');
    utf8.resize(
        utils::convertUtf16ToUtf8(text.data(), text.size() * sizeof(char16_t), utf8.data(), utf8.size()));
    std::string upper(utf8.size() * 3 + 1, '\0');
    upper.resize(utils::upperCaseUtf8(utf8.data(), utf8.size(), upper.data(), upper.size(),
                                      utils::kCaseMappingDefault));
    std::u16string out(upper.size(), u'\0');
    out.resize(
        utils::convertUtf8ToUtf16(upper.data(), upper.size(), out.data(), out.size() * sizeof(char16_t)) /
        sizeof(char16_t));
    if (out.size() > kProjectCellNameLength) {
        out.resize(kProjectCellNameLength);
    }
    return out;
}

} // namespace

ProjectCell::ProjectCell(float width)
    : ui::UITableViewCell(math::vec2{0, 0}, UISize{width, kRowHeight}, UIRect{0, 0, 0, 0}) {
    setRemoveButtonTextColor({0x38 / 255.0f, 0x3B / 255.0f, 0x40 / 255.0f, 1});
    nameLabel_ =
        ui::makeSharedView<ui::UILabel>("prjcel48-1#UILabel", math::vec2{20, 3}, UISize{width - 35, 20}, u"");
    nameLabel_->setFont(ui::kFontRegularLarge, 0);
    nameLabel_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    addChild(nameLabel_);
    locationLabel_ =
        ui::makeSharedView<ui::UILabel>("prjcel48-2#UILabel", math::vec2{20, 30}, UISize{width - 35, 15},
                                        ui::localized(ui::TextId::NoDetailsAvailable));
    locationLabel_->setFont(ui::kFontRegularSmall, 0);
    locationLabel_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    addChild(locationLabel_);
    cloudStatusView_ = ui::makeSharedView<ui::UILabel>("prjcel48-3#UILabel", math::vec2{width - 75, 0},
                                                       UISize{cloudStatusWidth_, kRowHeight}, u"");
    cloudStatusView_->setFont(ui::kFontIcon24, 0);
    cloudStatusView_->setTextAlignment(1);
    cloudStatusView_->setVerticalAlignment(1);
    cloudStatusView_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    cloudStatusView_->setHidden(true);
    addChild(cloudStatusView_);
    setSelectedBackgroundColor({0x39 / 255.0f, 0xC0 / 255.0f, 1, 1});
    Separator separator;
    separator.color = ui::shadeColor(ui::UIStyle::getCorporateColor(ui::UICorporateColor::DarkGray), 1);
    separator.thickness = 1;
    setSeparatorStyle(separator);
    indexChangedHandler = [](ui::UITableViewCell* cell, int row) {
        static_cast<ProjectCell*>(cell)->colourForRow(row);
    };
}

ProjectCell::~ProjectCell() = default;

void ProjectCell::colourForRow(int row) {
    const UIColor odd = ui::shadeColor(ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightGray), 0);
    setBackgroundColor(row % 2 == 0 ? UIColor{1, 1, 1, 1} : odd);
}

void ProjectCell::show(const project::ProjectInfo& info, int row) {
    colourForRow(row);
    locationLabel_->setMultiline(false);
    if (info.loadStatus == 0) {
        nameLabel_->setText(info.label);
        locationLabel_->setText(info.location[0] != 0 ? info.location
                                                      : ui::localized(ui::TextId::NoDetailsAvailable));
    } else if (info.loadStatus == kProjectCellNewerVersion) {
        const std::u16string name =
            std::u16string(info.label) + u" [" + ui::localized(ui::TextId::ErrorProjectCell) + u"]";
        nameLabel_->setText(projectCellUpperCase(name).c_str());
        locationLabel_->setMultiline(true);
        locationLabel_->setText(ui::localized(ui::TextId::VersionConflictMakeSureUsing));
    } else {
        nameLabel_->setText(ui::localized(ui::TextId::CouldNotLoadProject));
        locationLabel_->setText(u"");
    }
    if (info.storageType == project::PST_Dropbox) {
        const std::uint8_t state = info.loadStatus != 0 ? 4 : info.syncStatus;
        cloudStatusView_->setText(state < 6 ? kProjectCellSyncGlyphs[state] : u"");
        cloudStatusView_->setTextColor(state == 4
                                           ? ui::UIStyle::getCorporateColor(ui::UICorporateColor::Red)
                                           : ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightBlue));
        setCloudStatusVisible(true);
    } else {
        setCloudStatusVisible(false);
    }
}

void ProjectCell::setCloudStatusVisible(bool visible) {
    cloudStatusView_->setHidden(!visible);
    const float width = getSize().width;
    const float labelWidth = visible ? width - cloudStatusWidth_ - 20 - 5 : width - 20 - 15;
    nameLabel_->setSize({labelWidth, nameLabel_->getSize().height});
    locationLabel_->setSize({labelWidth, locationLabel_->getSize().height});
}

void ProjectCell::onLayout(const ui::UILayoutRecord& record) {
    const float width = getSize().width;
    const bool narrow = width < 400;
    nameLabel_->setFont(narrow ? ui::kFontBody : ui::kFontRegularLarge, 0);
    nameLabel_->setPosition({20, narrow ? 8.0f : 4.0f});
    locationLabel_->setPosition({20, narrow ? 30.0f : 32.0f});
    ui::UITableViewCell::onLayout(record);
}
