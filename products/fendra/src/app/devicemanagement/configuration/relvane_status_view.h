#pragma once
// The head of the Relvane page of the camera configuration.
//
// Main thread only; create the view with ui::makeSharedView.

#include "devicemanagement/configuration/camera_configuration_head.h"

// The head of the Relvane page: the overview head's layout on the corporate green.
class RelvaneStatusView : public CameraConfigurationHead {
public:
    RelvaneStatusView(math::vec2 position, UISize size);
    ~RelvaneStatusView() override;

    // "Relvane" and the camera's stored name ("[no name]" when it is empty or null).
    void setCameraName(const char16_t* name);
};
