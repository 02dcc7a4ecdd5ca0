// What the camera knows of each command it serves: the data type of its request codes (bits 15..8), whether
// it may be read, written or both, and what its numeric argument names. A request for a command outside the
// table is answered with InvalidCmd, as a device does; one naming another data type with InvalidDatatType.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace camsim {

enum class Access : uint8_t { Read, Write, ReadWrite };

// The numeric argument of a request: ignored (a client made for a line sends its line there), a video line
// (0 means line 1), a relay (0 means relay 1) or an account (1 user, 2 service, 3 live).
enum class Numbering : uint8_t { Ignored, Line, Relay, Account };

struct CommandInfo {
    uint8_t dataType = 0;
    // The data type of writes, where it differs from that of reads (a password is written as a verifier).
    uint8_t writeType = 0;
    Access access = Access::Read;
    Numbering numbering = Numbering::Ignored;
    // The shortest block a write of this command takes (octets commands with a fixed head).
    size_t minWrite = 0;
};

// The command's description, or nothing for a command the camera does not know.
std::optional<CommandInfo> commandInfo(uint16_t command);
// True unless the command is known and the code names another data type than its direction takes.
bool dataTypeMatches(uint32_t code);

} // namespace camsim
