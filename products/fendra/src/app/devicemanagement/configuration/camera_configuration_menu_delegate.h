#pragma once
// What the camera configuration overview menu reports to its owner: the card the installer tapped. The menu
// opens nothing itself: the owner shows the page or runs the request.
//
// Main thread only.

#include <cstdint>

class ICameraConfigurationMenuDelegate {
public:
    virtual ~ICameraConfigurationMenuDelegate() = default;
    // The card of `entry` (a CameraConfigurationMenu page or request number) was tapped; `line`: the tapped
    // line of a card that asks for one (image settings, calibration), null for the others.
    virtual void cameraMenuEntryChosen(std::uint32_t entry, const std::int32_t* line) = 0;
};
