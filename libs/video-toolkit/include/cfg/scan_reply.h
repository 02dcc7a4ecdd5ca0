#pragma once
// The two forms of a network-scan reply: the XML device description ("<root><device>...") and the scanner's
// binary form (first word 0x9939A427). Both come from unauthenticated datagrams: every length is checked,
// and a damaged reply is dropped without harm. Pure functions; any thread.

#include "cfg/device_discovery_manager.h"
#include "utils/string.h"

#include <cstddef>
#include <cstdint>

namespace voqplus {
class VoqInputStream;
}

namespace cfg {

inline constexpr uint32_t kBinaryScanReplyMagic = 0x9939A427;
inline constexpr size_t kMaxScanDescription = 4096;

enum class ScanReplyKind {
    Dropped,     // not a reply this program uses (damaged, no device, no valid address)
    Binary,      // the binary form; only its MAC is read
    Description, // an XML description, parsed into the record
};

// Reads one reply payload (the stream's rest). For Description `out` holds the camera; for Binary `mac` its
// MAC (when the reply had at least 14 bytes).
ScanReplyKind parseScanReply(voqplus::VoqInputStream& payload, DiscoveredDevice& out,
                             uint8_t mac[utils::kMacAddressSize]);

// Parses an XML device description (text of `length` bytes, at most 4096 are used) into `out`. False when
// the text is not well-formed XML, has no root/device, or names an invalid "unitIPAddress".
bool parseScanDescription(const char* text, size_t length, DiscoveredDevice& out);

} // namespace cfg
