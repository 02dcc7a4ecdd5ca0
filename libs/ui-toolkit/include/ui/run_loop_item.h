#pragma once
// An object that the UI run loop updates once per frame while it is registered (see ui/run_loop.h).
//
// Thread: main thread only.

#include <cstdint>

namespace ui {

class IUIRunLoopItem {
public:
    // The answer of onRunLoopUpdate that takes the item out of the run loop; any other value keeps it.
    static constexpr int32_t kUnregister = 1;
    static constexpr int32_t kKeepRunning = 0;

    virtual ~IUIRunLoopItem() = default;
    // elapsedMs: the time since the previous frame; msSinceStart: the time since the main loop's first pass.
    virtual int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t msSinceStart) = 0;
};

} // namespace ui
