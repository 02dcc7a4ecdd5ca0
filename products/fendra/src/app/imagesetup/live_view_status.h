#pragma once
#include "sys/thread_checker.h"
// What the live view's status overlay shows: a busy indicator over the picture while settings are written
// (overlapping writes keep it up until the last one completes; variant and scene-mode writes never raise
// it), and an opaque cover with the indicator and the reboot notice from a variant write until the camera
// is ready again.
//
// Thread: main thread only.

#include <cstdint>

class LiveViewOverlayState {
public:
    static constexpr uint8_t kBusyAlpha = 150;
    static constexpr uint8_t kRebootAlpha = 255;

    void commandStarted(uint32_t code);
    void commandCompleted(uint32_t code);
    // A variant was written: the camera restarts.
    void enterReboot();
    // The camera is (again) ready.
    void deviceReady();

    bool isShown() const { return shown_; }
    bool isIndicatorRunning() const { return indicator_; }
    bool isRebooting() const { return rebooting_; }
    bool isRebootNoticeShown() const { return rebooting_; }
    uint8_t backgroundAlpha() const { return rebooting_ ? kRebootAlpha : kBusyAlpha; }
    int32_t busyCount() const { return busy_; }

private:
    static bool raisesOverlay(uint32_t code);

    int32_t busy_ = 0;
    bool shown_ = false;
    bool indicator_ = false;
    bool rebooting_ = false;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
