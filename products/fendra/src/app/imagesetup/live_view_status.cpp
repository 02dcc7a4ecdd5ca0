#include "imagesetup/live_view_status.h"

#include "imagesetup/device_settings.h"

bool LiveViewOverlayState::raisesOverlay(uint32_t code) {
    return code != DeviceSettings::Variant && code != DeviceSettings::SceneMode;
}

void LiveViewOverlayState::commandStarted(uint32_t code) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!raisesOverlay(code)) {
        return;
    }
    if (busy_ == 0) {
        shown_ = true;
        indicator_ = true;
    }
    ++busy_;
}

void LiveViewOverlayState::commandCompleted(uint32_t code) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!raisesOverlay(code) || busy_ == 0) {
        return;
    }
    --busy_;
    // The reboot cover stays until the camera is back, whatever completes meanwhile.
    if (busy_ < 1 && !rebooting_) {
        indicator_ = false;
        shown_ = false;
    }
}

void LiveViewOverlayState::enterReboot() {
    KV_ASSERT_OWNER_THREAD(thread_);
    rebooting_ = true;
    shown_ = true;
    indicator_ = true;
}

void LiveViewOverlayState::deviceReady() {
    KV_ASSERT_OWNER_THREAD(thread_);
    rebooting_ = false;
    shown_ = false;
    indicator_ = false;
    // Writes cut off by the restart never complete.
    busy_ = 0;
}
