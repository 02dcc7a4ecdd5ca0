#pragma once

#include <cstddef>
#include <cstdint>

// The crash report's file name, built without allocation so that the signal handler can use it.

namespace sys::detail {

// Appends "<name>_<a>.<b>.<c>.<d>_<YYYY>-<MM>-<DD>_<hh>-<mm>-<ss>.dmp" to the folder (which ends with '/')
// for the local time given as seconds since 1970 in local time. False when it does not fit.
bool formatCrashReportPath(char* out, std::size_t capacity, const char* folder, const char* name,
                           const std::uint32_t version[4], std::int64_t localSeconds);

} // namespace sys::detail
