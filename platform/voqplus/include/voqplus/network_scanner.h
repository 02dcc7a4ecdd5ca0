#pragma once
// Device discovery by UDP multicast and requests addressed by MAC through the same channel.

#include <cstdint>

#include "voqplus/types.h"

namespace voqplus {

class NetworkScanner {
public:
    // Multicast group and port, and the address of the interface to scan (127.0.0.1 by default, so that
    // nothing leaves the machine until the application picks its network).
    static bool configure(const char* group, uint16_t port, const char* interfaceAddress);
    static void setScanWindow(uint32_t milliseconds);

    // The callback runs once per reply (kinds with bit 0x20 clear get the binary and the description reply
    // of each device) and once more with an empty payload when the scan window has ended.
    static bool triggerScan(int32_t kind, uint8_t filter, uint8_t option, VoqCallback callback, void* user);
    // Request to the device with `mac`; returns the 16-bit request number that the answer's header carries,
    // -1 when it could not be sent (the callback still runs once).
    static int32_t sendRequest(uint32_t timeout, const uint8_t* mac, uint32_t code, uint32_t sessionId,
                               uint16_t number, const VoqOutputStream& payload, VoqCallback callback,
                               void* user);
    // Command 1: DHCP on (payload u32 1) or off (u32 0).
    static int32_t setCommand(const uint8_t* mac, uint32_t command, const VoqOutputStream& payload);
    static int32_t setIpAddress(const uint8_t* mac, const uint8_t* ip, const uint8_t* mask,
                                const uint8_t* gateway);
};

} // namespace voqplus
