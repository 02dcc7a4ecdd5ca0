#pragma once
// What the picture set-up's tabs are made with, and what they share: the main task queue to which
// protocol replies are posted, and the run loop that paces their camera control (null: the owner calls
// onRunLoopUpdate itself each frame).
//
// Thread: main thread only.

#include "sys/sys_fwd.h"
#include "ui/localized_strings.h"
#include "ui/ui_fwd.h"

#include <cstdint>

struct ImageSetupTabServices {
    sys::TaskQueueManaged* mainQueue = nullptr;
    ui::UIRunLoop* runLoop = nullptr;
};
