#pragma once
// What covers the screen once a camera's configuration is concluded: a read-only summary of what the
// project keeps for the camera (the stored layer: identification and network), the state of its
// configuration seal, and, before the installer confirms with "Done", the option to switch the camera's
// WLAN off. SealView is the row that shows the seal. Both are built once; the summary keeps no link to the
// camera.
//
// Thread: main thread only; create them with ui::makeSharedView.

#include "devicemanagement/configuration/configuration_overlays.h"
#include "model/device_data.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ui {
class UIFormLayouter;
class UIToggleButtonLegacy;
} // namespace ui

class SealView : public ui::UIView {
public:
    static constexpr std::uint8_t kSealCreated = 1;
    static constexpr std::uint8_t kSealBroken = 2;

    SealView(math::vec2 position, UISize size, const model::SealState& seal);
    ~SealView() override;

    // Places the labels for the width and answers the frame the row takes.
    UIRect layoutForWidth(float width);

    const ui::UILabel& statusLabel() const { return *statusLabel_; }
    const ui::UILabel& dateLabel() const { return *dateLabel_; }

private:
    std::shared_ptr<ui::UILabel> iconLabel_;
    std::shared_ptr<ui::UILabel> statusLabel_;
    std::shared_ptr<ui::UILabel> dateLabel_;
};

class OverlayViewDeviceSummary final : public ConfigurationOverlayView {
public:
    // Detail code 12 is the summary before "Done"; 2 that of a finished camera.
    static constexpr std::int32_t kBeforeDone = 12;

    OverlayViewDeviceSummary(math::vec2 position, UISize size, std::int32_t detailCode,
                             const model::DeviceData& device);
    ~OverlayViewDeviceSummary() override;

    bool isDisableWlanSelected() const;
    // The value label of a row by the row's parameter bit (name, MAC, comment, serial, addresses); null
    // when the summary has no such row.
    const ui::UILabel* valueLabel(std::uint32_t parameter) const;
    const SealView* sealView() const { return sealView_.get(); }
    ui::UIToggleButtonLegacy* wlanToggle() const { return wlanToggle_.get(); }

private:
    void addValueRow(ui::UIFormLayouter& layouter, std::uint32_t parameter, const std::u16string& title,
                     const std::u16string& value);

    std::shared_ptr<ui::UIToggleButtonLegacy> wlanToggle_;
    std::shared_ptr<SealView> sealView_;
    std::vector<std::pair<std::uint32_t, std::shared_ptr<ui::UILabel>>> values_;
};
