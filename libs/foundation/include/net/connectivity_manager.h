#pragma once

// Whether the computer has no network, only a local network, or internet access, with subscribers told
// of every change on the thread of the task queue the manager was created with (the main thread).

#include "sys/sys_fwd.h"
#include "utils/memory.h"

#include <cstdint>

namespace net {

enum ConnectivityStatus : uint32_t {
    kConnectivityUnknown = 0,
    kConnectivityDisconnected = 1,
    kConnectivityLocalNetwork = 2,
    kConnectivityInternet = 3,
};

inline constexpr uint32_t kConnectivityEventStatusChanged = 0;

struct ConnectivityEvent {
    uint32_t kind; // kConnectivityEventStatusChanged
    ConnectivityStatus status;
};

// Called on the task queue's thread.
using ConnectivitySubscriber = void (*)(void* context, const ConnectivityEvent* event);

class ConnectivityManager {
public:
    virtual ~ConnectivityManager() = default;

    // The status subscribers were last told of, or the one read at creation. Meant for the main thread,
    // where it agrees with what subscribers saw.
    virtual ConnectivityStatus status() = 0;
    // An entry with the same context gets the new callback; false when 64 are registered.
    virtual bool subscribe(ConnectivitySubscriber callback, void* context) = 0;
    // Removes the context's entries whose callback matches (any when callback is null); during a
    // notification they are only marked, and erased when it ends. Main thread only.
    virtual void unsubscribe(ConnectivitySubscriber callback, void* context) = 0;
};

// Watches the system's NetworkManager. Without it the status stays unknown and no change is reported.
ConnectivityManager* createConnectivityManager(utils::IHeap* heap, sys::TaskQueueManaged* queue);
// Null does nothing.
void destroyConnectivityManager(ConnectivityManager* manager);

} // namespace net
