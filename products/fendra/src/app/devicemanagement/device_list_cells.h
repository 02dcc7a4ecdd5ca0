#pragma once
// The rows of the device list: a group header with its title, and a camera row with the camera's name,
// MAC address, status stripe, file synchronisation indicator and WLAN glyph.
//
// Thread: main thread only.

#include "devicemanagement/device_cell_values.h"
#include "fendra_fwd.h"
#include "ui/table_view_cell.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <memory>

// The colour of a camera's status stripe for its status code.
UIColor deviceListStatusColor(std::uint32_t code);

class SectionDataCell final : public ui::UITableViewCell {
public:
    SectionDataCell();
    ~SectionDataCell() override;

    void setTitle(const char16_t* title);
    ui::UILabel* getTitleLabel() const { return title_.get(); }

private:
    std::shared_ptr<ui::UILabel> title_;
};

class DeviceDataCell final : public ui::UITableViewCell {
public:
    using RowCallback = utils::FixedFunction<void(int row)>;

    explicit DeviceDataCell(std::weak_ptr<RowCallback> rowCallback);
    ~DeviceDataCell() override;

    void onSelectionStateChanged() override;

    // Fills the row with what readDeviceCellValues read of a camera.
    void update(const DeviceCellValues& values);
    void setWlanGlyphColor(const UIColor& color);

    ui::UILabel* getNameLabel() const { return name_.get(); }
    ui::UILabel* getMacLabel() const { return mac_.get(); }
    ui::UIView* getStatusStripe() const { return stripe_.get(); }
    FileSyncStatusView* getSyncIndicator() const { return sync_.get(); }
    ui::UILabel* getWlanGlyph() const { return wlan_.get(); }

private:
    std::shared_ptr<ui::UILabel> name_;
    std::shared_ptr<ui::UILabel> mac_;
    std::shared_ptr<ui::UIView> stripe_;
    std::shared_ptr<FileSyncStatusView> sync_;
    std::shared_ptr<ui::UILabel> wlan_;
    std::weak_ptr<RowCallback> rowCallback_;
};
