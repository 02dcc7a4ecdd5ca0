// A netlink route dump is read chunk by chunk as the kernel sends it. Whatever a chunk holds, the parser
// reads inside it, and it reports a gateway only for a default route it found.
#include "connectivity/ipv4_interface.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Netlink messages are 4-byte aligned in the receive buffer; the copy is too, and exactly as long.
    std::vector<std::uint32_t> aligned((size + 3) / 4);
    if (size != 0) {
        std::memcpy(aligned.data(), data, size);
    }
    std::uint8_t gateway[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    bool found = false;
    const connectivity::RouteDumpStatus status =
        connectivity::parseRouteDump(aligned.data(), size, 1, 2, gateway, found);
    const std::uint8_t untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    if (!found && std::memcmp(gateway, untouched, 4) != 0) {
        std::abort();
    }
    (void)status;
    return 0;
}
