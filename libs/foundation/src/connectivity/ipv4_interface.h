#pragma once

// IPv4 facts of a network interface from the kernel: its first address (getifaddrs) and the gateway of
// its default route (a netlink route dump), and a netlink socket that tells of address and route changes.

#include <cstddef>
#include <cstdint>

namespace connectivity {

// False when the interface does not exist or the kernel cannot be asked; otherwise zeros stand where the
// interface has no address or no default route.
bool readIpv4Interface(const char* interfaceName, uint8_t address[4], uint8_t gateway[4]);

enum class RouteDumpStatus { More, Done, Failed };

// Reads one received chunk of an IPv4 route dump answering `sequence`. The gateway of the first default
// route of the main table through interface `ifindex` is stored, and `found` set, unless found already.
RouteDumpStatus parseRouteDump(const void* data, size_t size, uint32_t sequence, int ifindex,
                               uint8_t gateway[4], bool& found);

// A non-blocking netlink socket subscribed to IPv4 address and route changes; -1 when it cannot be opened.
int openIpv4ChangeSocket();
// Reads everything that waits on the socket.
void drainIpv4ChangeSocket(int fd);

} // namespace connectivity
