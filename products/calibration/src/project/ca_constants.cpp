#include "project/ca_constants.h"

#include "ui/style.h"

const UIColor kCalibrationWhite = ui::UIStyle::getCorporateColor(ui::UICorporateColor::White);
const UIColor kCalibrationAmber = ui::UIStyle::getCorporateColor(ui::UICorporateColor::Yellow);
