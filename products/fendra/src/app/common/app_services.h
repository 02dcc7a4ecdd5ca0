#pragma once
// The application services that a project's managers take from the application: heap, queues, network-scan
// discovery and the certificate store. Not owned by the users.

#include "cfg/device_discovery_manager.h"
#include "sys/cert_store.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"
#include "utils/memory.h"

namespace model {

struct AppServices {
    utils::IHeap* heap = nullptr;
    sys::TaskQueueManaged* mainQueue = nullptr;
    sys::TaskQueueTimed* timedQueue = nullptr;
    cfg::DeviceDiscoveryManager* discovery = nullptr;
    sys::CertStore* certStore = nullptr;
};

} // namespace model
