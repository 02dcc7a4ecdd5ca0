#pragma once

// The services the calibration's connection and camera dialogs need from the application. Every member is
// borrowed and may be null where a dialog can do without it (no keychain: no remembered portal account; no
// run loop: the PTZ dialog's picture is refreshed by its owner).

#include "data/ca_portal_client.h"
#include "sys/sys_fwd.h"
#include "ui/ui_fwd.h"
#include "utils/memory.h"

#include <functional>

struct CaDialogContext {
    utils::IHeap* heap = nullptr;
    // The main task queue, to which the portal's answers are handed.
    sys::TaskQueueManaged* mainQueue = nullptr;
    sys::Keychain* keychain = nullptr;
    ui::UIRunLoop* runLoop = nullptr;
    RelvanePortalSettings portal;
    // Shows the network scan list next to the button; the choice goes back into the dialog's URL field
    // through the callback. Null: the search button is left out.
    std::function<void(ui::UIButton& anchor, std::function<void(const char16_t* host)> chosen)>
        showNetworkScan;
};
