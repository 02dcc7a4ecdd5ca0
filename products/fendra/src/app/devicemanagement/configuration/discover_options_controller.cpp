#include "devicemanagement/configuration/discover_options_controller.h"

#include "ui/button.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

namespace {

struct DiscoverOptionEntry {
    std::uint32_t bit;
    ui::TextId text;
};

constexpr DiscoverOptionEntry kDiscoverOptions[] = {
    {DiscoverOptionsController::DO_ScanQrCode, ui::TextId::ScanQrCode},
    {DiscoverOptionsController::DO_ScanNetwork, ui::TextId::ScanNetwork},
    {DiscoverOptionsController::DO_EnterIp, ui::TextId::EnterIp},
    {DiscoverOptionsController::DO_ScanWlan, ui::TextId::ScanWlan},
    {DiscoverOptionsController::DO_Bluetooth, ui::TextId::Bluetooth},
};
constexpr float kDiscoverWidth = 300;
constexpr UISize kDiscoverButtonSize{280, 50};
constexpr float kDiscoverStep = 60;

} // namespace

std::shared_ptr<ui::UIView> DiscoverOptionsController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ui::UIViewController::onLoadView();
    root->setSize({kDiscoverWidth, 0});
    float y = 10;
    for (const DiscoverOptionEntry& option : kDiscoverOptions) {
        if ((optionMask_ & option.bit) == 0) {
            continue;
        }
        auto button = ui::makeSharedView<ui::UIButton>("discov0-1#UIButton", math::vec2{10, y},
                                                       kDiscoverButtonSize, ui::localized(option.text));
        ui::UIStyle::applyActionButtonStyle(button.get(), 1, nullptr);
        button->onClicked = [this, bit = option.bit](ui::UIButton*, const ui::UIEvent&) {
            if (onOptionSelected) {
                onOptionSelected(bit);
            }
        };
        root->addChild(button);
        y += kDiscoverStep;
    }
    root->setSize({kDiscoverWidth, y});
    return root;
}
