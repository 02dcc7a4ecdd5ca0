#pragma once
// An object that the UI run loop updates once per frame on the main thread while it is registered.

#include <cstdint>

namespace ui {

class IUIRunLoopItem {
public:
    virtual ~IUIRunLoopItem() = default;
    virtual void onRunLoopUpdate(uint32_t elapsedMilliseconds) = 0;
};

} // namespace ui
