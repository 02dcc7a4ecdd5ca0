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

// The colour by the evaluator's index into the style's corporate colours.
UIColor getDeviceStatusColor(std::uint32_t code) {
    return ui::UIStyle::getCorporateColor(model::DeviceStatusEvaluator::statusColor(code));
}

std::u16string getDeviceStatusActionText(std::uint32_t code) {
    return model::DeviceStatusEvaluator::actionTitle(code);
}

std::u16string getDeviceStatusMessage(std::uint32_t code) {
    return model::DeviceStatusEvaluator::actionSubtitle(code);
}
