#pragma once
// The address that a network-scan reply names for a project camera is only a suggestion: anyone on the
// network can answer a scan with any MAC. Before the address is taken, the peer there shows the camera's MAC
// over an anonymous session of the control protocol (TLS, no credentials of the camera travel); only then is
// the proved callback called. One proof runs per device; a newer suggestion replaces an older one.
//
// Thread: main thread. The client library reports on its own threads; the outcome travels to the main queue
// as the proof's serial number, so a proof cancelled meanwhile is simply not found.

#include "cfg/device_discovery_manager.h"
#include "model/device_data.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"

#include <voqplus/client.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace model {

class ScanAddressProofs {
public:
    // The peer at the record's address showed the device's MAC.
    using ProvedCallback = void (*)(void* context, DeviceData* device, const cfg::DiscoveredDevice& record);

    ScanAddressProofs(sys::TaskQueueManaged* mainQueue, ProvedCallback proved, void* context);
    ~ScanAddressProofs();
    ScanAddressProofs(const ScanAddressProofs&) = delete;
    ScanAddressProofs& operator=(const ScanAddressProofs&) = delete;

    // Starts proving the record's address for the device (identified by `mac`) unless that very proof runs.
    void propose(DeviceData* device, const uint8_t mac[6], const cfg::DiscoveredDevice& record);
    void cancel(const DeviceData* device);
    bool isProving(const DeviceData* device) const;
    // The device whose proof connects to `host` (dotted IPv4 text), or null.
    DeviceData* deviceProvingHost(const char* host) const;

private:
    struct Proof {
        DeviceData* device = nullptr;
        cfg::DiscoveredDevice record{};
        char host[16] = {};
        uint64_t serial = 0;
        sys::TaskQueueManaged* queue = nullptr;
        ScanAddressProofs* owner = nullptr;
        std::unique_ptr<voqplus::VoqClient> client;
    };
    struct Outcome {
        uint64_t serial;
        bool proved;
    };

    static void onMessage(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void onOutcome(void* context, void* payload, uint64_t size);
    void drop(size_t index);

    sys::TaskQueueManaged* queue_;
    ProvedCallback proved_;
    void* context_;
    uint64_t nextSerial_ = 1;
    std::vector<std::unique_ptr<Proof>> proofs_;
    sys::ThreadChecker thread_; // the thread its posted tasks run on
};

} // namespace model
