#pragma once
// The local time as the reports and the camera clock synchronisation take it. Any thread.

#include "cfg/workflow_steps.h"

namespace exporting {

// year, month 1 to 12, day, hour, minute, second, local offset from UTC in seconds, seconds since 1970 UTC.
using LocalTimeSnapshot = cfg::LocalTimeSnapshot;

void takeLocalTimeSnapshot(LocalTimeSnapshot& out);

} // namespace exporting
