#pragma once
// Forward declarations of the types the connectivity headers define, with the tags of their
// definitions. Written by scripts/generate-forward-headers.py; do not edit.

namespace connectivity {

struct WifiBssInfo;
struct WifiConnectionInfo;
class WifiContext;
struct WifiEvent;
struct WifiNetworkInfo;

} // namespace connectivity
