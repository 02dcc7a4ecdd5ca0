#pragma once
// How a device is reached: its local address and ports, its remote address and ports, and the credentials of
// each, and the address built from them for an access mode. Plain records; any thread.

#include "sys/clock.h"
#include "utils/ip_address.h"

#include <cstdint>

namespace video {

// Access modes.
inline constexpr uint32_t kAccessLocal = 0;  // IPv4 address and the local ports
inline constexpr uint32_t kAccessRemote = 1; // remote host and remote ports

struct NetworkAccess {
    static constexpr sys::Time64 kNoStart = ~sys::Time64{0};

    uint8_t ipv4[net::kIPv4AddressSize] = {};
    uint8_t ipv6[net::kIPv6AddressSize] = {};
    uint16_t httpPort = 0;
    uint16_t httpsPort = 0;
    sys::Time64 localAccessStart = kNoStart;
    sys::Time64 localAccessValidity = 0;
    char remoteUser[64] = {};
    char remotePassword[44] = {};
    char remoteHost[512] = {};
    uint16_t remoteHttpPort = 0;
    uint16_t remoteHttpsPort = 0;
    sys::Time64 remoteAccessStart = kNoStart;
    sys::Time64 remoteAccessValidity = 0;
    char user[64] = {};
    char password[44] = {};

    // Every address, port and text empty; starts and validities at their initial values.
    void init();
    // Mode 0: the port goes to the HTTPS or HTTP port by the address's https flag, the host must be an IPv4
    // host address (the result). Mode 1: remote port and host (true). Other modes change nothing but the
    // credentials (true). A user in the address replaces user and password.
    bool setFromAddress(const net::IPAddress& address, uint32_t mode);
};

// The address of a device for an access mode: host, port by the secure flag (1 = HTTPS), and the remote
// credentials in mode 1 when a remote user is set, else the local ones. Always true.
bool buildDeviceAddress(const NetworkAccess& access, net::IPAddress& out, uint32_t mode, uint32_t secure);

// Copies `url` to `out` without a "user:password@" prefix (cut to the buffer). For every place a URL leaves
// the program's memory: logs, the browser, files.
void stripUrlCredentials(const char* url, char* out, uint32_t size);

} // namespace video
