#include "devicemanagement/configuration/relvane_status_view.h"

#include "ui/localized_strings.h"
#include "ui/style.h"

RelvaneStatusView::RelvaneStatusView(math::vec2 position, UISize size)
    : CameraConfigurationHead(position, size) {
    setBackgroundColor(ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightGreen));
}

RelvaneStatusView::~RelvaneStatusView() = default;

void RelvaneStatusView::setCameraName(const char16_t* name) {
    setTexts(ui::localized(ui::TextId::RelvaneHeading),
             name != nullptr && name[0] != 0 ? name : ui::localized(ui::TextId::NoName));
}
