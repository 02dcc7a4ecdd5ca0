#pragma once

// The connectivity manager on NetworkManager: its Connectivity property, and while that is unknown
// (checks disabled or not run yet) its global State. Changes are heard on the thread
// "connectivity: notifications" and handed to the main thread as tasks.

#include "net/connectivity_manager.h"
#include "sys/dbus_connection.h"
#include "sys/thread_checker.h"
#include "utils/callback_list.h"

#include <atomic>
#include <cstdint>

namespace net {

// What the manager compares: NetworkManager's Connectivity (1 none, 2 portal, 3 limited, 4 full), or its
// State shifted left by 8 while Connectivity is 0 (unknown).
uint32_t rawConnectivity(uint32_t connectivity, uint32_t state);
ConnectivityStatus connectivityStatusFromRaw(uint32_t raw);

class ConnectivityManagerLinux final : public ConnectivityManager {
public:
    static constexpr uint32_t kMaxSubscribers = 64;

    struct Options {
        const char* busAddress = nullptr; // null: the system bus
    };

    ConnectivityManagerLinux(utils::IHeap* heap, sys::TaskQueueManaged* queue, const Options& options);
    ~ConnectivityManagerLinux() override;
    ConnectivityManagerLinux(const ConnectivityManagerLinux&) = delete;
    ConnectivityManagerLinux& operator=(const ConnectivityManagerLinux&) = delete;

    utils::IHeap* heap() const { return heap_; }

    ConnectivityStatus status() override;
    bool subscribe(ConnectivitySubscriber callback, void* context) override;
    void unsubscribe(ConnectivitySubscriber callback, void* context) override;

    // Reads the connectivity again and, when it changed, posts the new status to the main thread.
    void notifyConnectivityStatus();

private:
    bool readRaw(uint32_t& raw);
    void deliver(const ConnectivityEvent& event);

    static int handleProperties(sd_bus_message* message, void* self, sd_bus_error* error);
    static int64_t idleHook(void* self);
    static void notificationTask(void* context, void* payload, uint64_t size);

    utils::IHeap* heap_;
    sys::TaskQueueManaged* queue_;
    connectivity::DBusSignalLoop signals_;
    std::atomic<uint32_t> status_{kConnectivityUnknown};
    uint32_t lastRaw_ = 0;       // notification thread (and construction)
    bool changePending_ = false; // notification thread
    utils::CallbackList<ConnectivitySubscriber, kMaxSubscribers> subscribers_;
    sys::ThreadChecker thread_; // the main thread, where the posted changes arrive
};

} // namespace net
