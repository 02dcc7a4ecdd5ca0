#pragma once
// What covers the screen once a camera's configuration is concluded: a read-only summary of what the
// project keeps for the camera (the stored layer: identification and network), its latest snapshots, the
// state of its configuration seal, and, before the installer confirms with "Done", the option to switch the
// camera's WLAN off. It is built once from the values read of the camera (readDeviceSummary) and keeps no
// link to the camera.
//
// Thread: main thread only; create it with ui::makeSharedView.

#include "devicemanagement/configuration/configuration_overlays.h"
#include "devicemanagement/configuration/device_summary_values.h"
#include "fendra_fwd.h"
#include "projects/snapshot_image.h"
#include "ui/ui_fwd.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class OverlayViewDeviceSummary final : public ConfigurationOverlayView {
public:
    // Detail code 12 is the summary before "Done"; 2 that of a finished camera.
    static constexpr std::int32_t kBeforeDone = 12;

    // `snapshots`: the project's stored pictures of the camera, one per video line, in any order.
    OverlayViewDeviceSummary(math::vec2 position, UISize size, std::int32_t detailCode,
                             const DeviceSummaryValues& device,
                             const std::vector<project::SnapshotEntry>& snapshots = {});
    ~OverlayViewDeviceSummary() override;

    bool isDisableWlanSelected() const;
    // The value label of a row by the row's parameter bit (name, MAC, comment, serial, addresses); null
    // when the summary has no such row.
    const ui::UILabel* valueLabel(std::uint32_t parameter) const;
    const SealView* sealView() const { return sealView_.get(); }
    ui::UIToggleButtonLegacy* wlanToggle() const { return wlanToggle_.get(); }
    // One picture row per snapshot shown, by ascending line, with its caption (empty without a known
    // capture time).
    struct SnapshotRow {
        std::int32_t line;
        std::shared_ptr<ui::UIImageView> image;
        std::u16string caption;
    };
    const std::vector<SnapshotRow>& snapshotRows() const { return snapshotRows_; }

private:
    void addValueRow(ui::UIFormLayouter& layouter, std::uint32_t parameter, const std::u16string& title,
                     const std::u16string& value);

    std::shared_ptr<ui::UIToggleButtonLegacy> wlanToggle_;
    std::shared_ptr<SealView> sealView_;
    void addSnapshotRows(ui::UIFormLayouter& layouter, const DeviceSummaryValues& device,
                         const std::vector<project::SnapshotEntry>& snapshots);

    std::vector<std::pair<std::uint32_t, std::shared_ptr<ui::UILabel>>> values_;
    std::vector<SnapshotRow> snapshotRows_;
};
