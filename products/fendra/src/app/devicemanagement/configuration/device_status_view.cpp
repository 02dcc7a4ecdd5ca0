#include "devicemanagement/configuration/device_status_view.h"

#include "ui/document_view.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"

#include <string>

namespace {

constexpr UIColor kStatusViewOrange{1.0f, 0.498f, 0.0f, 1.0f};
constexpr UIColor kStatusViewWhite{1, 1, 1, 1};
constexpr UIColor kStatusViewClear{0, 0, 0, 0};
constexpr float kStatusViewIconSize = 40;
constexpr float kStatusViewTextLeft = 60;
constexpr std::uint8_t kStatusViewFollowSize = 15;

} // namespace

DeviceStatusView::DeviceStatusView(math::vec2 position, UISize size) : ui::UIView(position, size) {
    setBackgroundColor(kStatusViewOrange);
    iconLabel_ = ui::makeSharedView<ui::UILabel>(
        "device1-1#UILabel", math::vec2{10, (size.height - kStatusViewIconSize) / 2},
        UISize{kStatusViewIconSize, kStatusViewIconSize}, ui::getIconGlyph(103));
    iconLabel_->setTextColor(kStatusViewWhite);
    iconLabel_->setFont(ui::kFontSymbol32, kStatusViewIconSize);
    iconLabel_->setTextAlignment(2);
    iconLabel_->setVerticalAlignment(2);
    documentView_ = ui::makeSharedView<ui::UIDocumentView>(
        "device1-2#UIDocumentView", nullptr, math::vec2{kStatusViewTextLeft, 0},
        UISize{size.width - kStatusViewTextLeft, size.height});
    documentView_->setBackgroundColor(kStatusViewClear);
    documentView_->setEdgeShadows(0);
    documentView_->setAutoresizingMask(kStatusViewFollowSize);
    documentView_->setContentInsets(UIRect{5, 0, 5, 20});
    documentView_->setHeadingColor(kStatusViewWhite);
    documentView_->setTextColor(kStatusViewWhite);
    documentView_->setLineSpacing(0.1f);
    addChild(iconLabel_);
    addChild(documentView_);
}

DeviceStatusView::~DeviceStatusView() = default;

void DeviceStatusView::onLayout(const ui::UILayoutRecord& record) {
    ui::UIView::onLayout(record);
    iconLabel_->setPosition({10, (getSize().height - kStatusViewIconSize) / 2});
    // The text wraps anew at another size: it is centred again for its new height.
    if (getSize().width != record.previousWidth || getSize().height != record.previousHeight) {
        centreContent();
    }
}

void DeviceStatusView::centreContent() {
    const float content = documentView_->getContentHeight(false);
    const float room = getSize().height - content;
    const float inset = room > 10 ? room / 2 : 5;
    documentView_->setContentInsets(UIRect{inset, 0, inset, 20});
}

void DeviceStatusView::setStatus(const DeviceStatusValues& status) {
    if (shown_ == status) {
        return;
    }
    shown_ = status;
    setBackgroundColor(status.colour);
    iconLabel_->setText(status.icon.c_str());
    documentView_->clear();
    documentView_->addSubheading(status.title.c_str(), true);
    documentView_->addParagraph(status.description.c_str(), true);
    for (const std::u16string& line : status.missing) {
        documentView_->addParagraph(line.c_str(), true);
    }
    centreContent();
}

void DeviceStatusView::setMessage(const DeviceStatusMessage& message) {
    shown_.reset();
    setBackgroundColor(message.colour);
    iconLabel_->setText(!message.icon.empty() ? message.icon.c_str() : u"");
    documentView_->clear();
    if (!message.heading.empty()) {
        documentView_->addSubheading(message.heading.c_str(), true);
    }
    if (!message.text.empty()) {
        documentView_->addParagraph(message.text.c_str(), true);
    }
    centreContent();
}
