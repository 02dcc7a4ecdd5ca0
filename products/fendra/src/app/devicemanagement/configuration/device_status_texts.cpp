#include "devicemanagement/configuration/device_status_texts.h"

#include "model/device_status_evaluator.h"
#include "ui/style.h"

// The texts are the status evaluator's own.
std::u16string getDeviceStatusTitle(std::uint32_t code) {
    return model::DeviceStatusEvaluator::statusTitle(code);
}

std::u16string getDeviceStatusDescription(std::uint32_t code, int variant) {
    return model::DeviceStatusEvaluator::statusDescription(code, variant == 1);
}

UIColor getDeviceStatusColor(std::uint32_t code) {
    using namespace ui::UICorporateColor;
    switch (code) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 16:
        return ui::UIStyle::getCorporateColor(Red);
    case 2:
    case 10:
    case 18:
    case 23:
        return ui::UIStyle::getCorporateColor(LightGreen);
    case 6:
    case 7:
    case 12:
        return ui::UIStyle::getCorporateColor(LightBlue);
    default:
        return ui::UIStyle::getCorporateColor(Yellow);
    }
}

std::u16string getDeviceStatusActionText(std::uint32_t code) {
    return model::DeviceStatusEvaluator::actionTitle(code);
}

std::u16string getDeviceStatusMessage(std::uint32_t code) {
    return model::DeviceStatusEvaluator::actionSubtitle(code);
}
