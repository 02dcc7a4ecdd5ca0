#pragma once
// The coloured banner at the top of a camera's basic setup: an icon and a short document with the status
// title and description, on the colour of the status. The installation-tool screen fills it with a message
// of its own instead. Main thread only; create it with ui::makeSharedView.

#include "fendra_fwd.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <cstdint>
#include <memory>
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

    // A camera's status or detail code; `nameMismatch` when its mismatch is the camera name;
    // `missingSettings` the settings an incomplete configuration lacks
    // (DeviceStatusEvaluator::missingSettings).
    void setStatus(std::uint32_t code, bool nameMismatch, std::uint32_t missingSettings = 0);
    void setMessage(const DeviceStatusMessage& message);
    void centreContent();
    void onLayout(const ui::UILayoutRecord& record) override;

    const ui::UILabel& iconLabel() const { return *iconLabel_; }
    ui::UIDocumentView& document() { return *documentView_; }

private:
    std::shared_ptr<ui::UILabel> iconLabel_;
    std::shared_ptr<ui::UIDocumentView> documentView_;
    // The status shown (code and texts): the same status set again changes nothing, so that a layout pass
    // that sets it does not rebuild the text and ask for another pass and frame.
    std::u16string shownKey_;
};
