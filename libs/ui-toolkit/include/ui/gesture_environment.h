#pragma once
// What a gesture recogniser needs besides its view: the window's run loop, with which it waits for
// time-outs, and the tick clock its time-outs are measured on (the performance counter unless a test
// injects its own).
//
// Thread: main thread only.

#include "sys/clock.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <cstdint>

namespace ui {

struct UIGestureEnvironment {
    UIRunLoop* runLoop = nullptr;
    // Counter ticks now; empty means sys::ticksNow.
    utils::FixedFunction<uint64_t()> ticksNow;

    uint64_t now() const { return ticksNow ? ticksNow() : sys::ticksNow(); }
};

} // namespace ui
