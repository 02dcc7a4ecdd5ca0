#pragma once

#include "utils/memory.h"

#include <cstdint>
#include <functional>

namespace io {
class IOManager;
}

// The service bundle that the application root hands to its managers: the heap they allocate from, the
// file-system service and the transient notice of the notification centre. The bundle is copied by value;
// the services it points to outlive every manager.
struct AppServices {
    utils::IHeap* heap = nullptr;
    io::IOManager* io = nullptr;
    // Shows a transient notice (UTF-16 text, display time in seconds, style); empty when no window exists.
    std::function<void(const char16_t* text, float seconds, std::int32_t style)> showNotice;
};
