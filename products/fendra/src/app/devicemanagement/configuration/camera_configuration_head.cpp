#include "devicemanagement/configuration/camera_configuration_head.h"

#include "ui/document_view.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

#include <algorithm>
#include <string>

namespace {

constexpr UIColor kHeadClear{0, 0, 0, 0};
constexpr UIColor kHeadWhite{1, 1, 1, 1};

} // namespace

CameraConfigurationHead::CameraConfigurationHead(math::vec2 position, UISize size)
    : ui::UIView(position, size) {
    setBackgroundColor(ui::UIStyle::getCorporateColor(4));
    documentView_ = ui::makeSharedView<ui::UIDocumentView>(
        "cfghead-1#UIDocumentView", nullptr, math::vec2{10, 0}, UISize{size.width - 10, size.height});
    documentView_->setBackgroundColor(kHeadClear);
    documentView_->setEdgeShadows(0);
    documentView_->setAutoresizingMask(ui::kResizeNone);
    documentView_->setContentInsets(UIRect{0, 10, 0, 20});
    documentView_->setHeadingColor(kHeadWhite);
    documentView_->setTextColor(kHeadWhite);
    documentView_->setLineSpacing(0.1f);
    addChild(documentView_);
}

CameraConfigurationHead::~CameraConfigurationHead() = default;

void CameraConfigurationHead::onLayout(const ui::UILayoutRecord& record) {
    ui::UIView::onLayout(record);
    const UISize size = getSize();
    const float content = documentView_->getContentHeight(false);
    const float inset = std::max(0.0f, (size.height - content) / 2);
    documentView_->setSize(size);
    documentView_->setContentInsets(UIRect{inset, 10, inset, 20});
}

void CameraConfigurationHead::setTexts(const char16_t* heading, const char16_t* cameraName) {
    documentView_->clear();
    if (heading != nullptr && heading[0] != 0) {
        documentView_->addHeading(heading, true);
    }
    if (cameraName != nullptr && cameraName[0] != 0) {
        const std::u16string line = std::u16string(ui::localized(ui::TextId::CameraLabel)) + cameraName;
        documentView_->addParagraph(line.c_str(), true);
    }
    setNeedsLayout(true);
}
