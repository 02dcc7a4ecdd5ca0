#pragma once
// The coloured banner at the top of a camera's basic setup: an icon and a short document with the status
// title and description, on the colour of the status. The installation-tool screen fills it with a message
// of its own instead. Main thread only; create it with ui::makeSharedView.

#include "devicemanagement/configuration/device_status_values.h"
#include "fendra_fwd.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct DeviceStatusMessage {
    UIColor colour;
    std::u16string heading;
    std::u16string text;
    std::u16string icon;
};

class DeviceStatusView : public ui::UIView {
public:
    DeviceStatusView(math::vec2 position, UISize size);
    ~DeviceStatusView() override;

    // A camera's status, as readDeviceStatus tells it.
    void setStatus(const DeviceStatusValues& status);
    void setMessage(const DeviceStatusMessage& message);
    void centreContent();
    void onLayout(const ui::UILayoutRecord& record) override;

    const ui::UILabel& iconLabel() const { return *iconLabel_; }
    ui::UIDocumentView& document() { return *documentView_; }

private:
    std::shared_ptr<ui::UILabel> iconLabel_;
    std::shared_ptr<ui::UIDocumentView> documentView_;
    // The status shown: the same status set again changes nothing, so that a layout pass that sets it does
    // not rebuild the text and ask for another pass and frame.
    std::optional<DeviceStatusValues> shown_;
};
