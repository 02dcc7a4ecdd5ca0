#pragma once

#include "utils/profiler.h"

#include <cstdint>

// Connecting a loaded profiler client library, split from loading it so that a test can hand in its own
// function table.

namespace utils::detail {

inline constexpr const char* kProfilerLibrary = "libkvprofiler.so";
inline constexpr const char* kProfilerEntry = "tmGetApi";
inline constexpr std::uint32_t kProfilerPort = 4719;
inline constexpr std::uint64_t kProfilerBufferSize = 4u * 1024 * 1024;

// Starts `api` with the profiler buffer, reads the profiler options from the command line and connects.
// Installs `api` as the process-wide table. Returns the connection context, 0 when the open failed.
std::uint32_t connectProfiler(ProfilerApi* api, int argc, const char* const* argv,
                              const char* applicationName);

std::uint32_t profilerContext();

} // namespace utils::detail
