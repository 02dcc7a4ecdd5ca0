#pragma once

#include <string>

// What the workspace needs of the computer's WLAN before a flow that uses the local network: whether it is
// joined to a camera's own access point, that network's name, and leaving it.
//
// Main thread only.

class CameraWlan {
public:
    virtual ~CameraWlan() = default;
    virtual bool isOnCameraAccessPoint() = 0;
    // The network name (SSID) of the current connection.
    virtual std::u16string networkName() = 0;
    // False when the request could not be made.
    virtual bool disconnect() = 0;
    // Whether the current connection is a camera's (for the text of a failed disconnect).
    virtual bool isCameraConnection() = 0;
};
