#pragma once
// A panel shown beside a camera's configuration. Its host hands it the selected camera on every selection
// change (null when nothing is selected) and tells it whenever that camera changed.
//
// Main thread only.

#include "fendra_fwd.h"

class IConfigurationCompanion {
public:
    virtual ~IConfigurationCompanion() = default;
    // The camera is not owned; it lives until the next call.
    virtual void setDevice(model::DeviceData* device) = 0;
    virtual void deviceDidUpdate() = 0;
};
