#pragma once
// One camera access point in the WLAN lists: its name and a signal icon of three strengths.
//
// Main thread only.

#include "ui/label.h"
#include "ui/table_view_cell.h"

#include <cstdint>
#include <memory>

namespace devicemanagement {

class WlanNetworkCell final : public ui::UITableViewCell {
public:
    // The level that hides the signal icon.
    static constexpr std::int32_t kNoSignal = 0x7FFFFFFF;

    WlanNetworkCell();

    // 0, 1 or 2 bars, or kNoSignal.
    void setSignalLevel(std::int32_t level);
    ui::UILabel& nameLabel() const { return *name_; }
    ui::UILabel& signalLabel() const { return *signal_; }

    // The level shown for a received signal strength in dBm.
    static std::int32_t levelForRssi(std::int32_t rssi);

private:
    std::shared_ptr<ui::UILabel> name_;
    std::shared_ptr<ui::UILabel> signal_;
};

} // namespace devicemanagement
