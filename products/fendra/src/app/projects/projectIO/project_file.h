#pragma once

#include "io/stream.h"
#include "projects/project.h"

// The project file ("itpr"): the project information ("pinf") and the network section of the defaults
// ("pcom") in the clear, the default passwords and cloud-portal account encrypted with the project key
// ("pchu", container "pcop"), and the password hint ("ppwh").

namespace project {

// 0 written; 1 header not written; 3 any other failure.
[[nodiscard]] std::int32_t writeProjectFile(Project& project, io::IReadWriteStream& stream,
                                            utils::IHeap* heap);
// 0 done; 1 not a project file or body not reachable; 3 no password hint; 6 the private section does not open
// with the project key.
[[nodiscard]] std::int32_t readProjectFile(Project& project, io::IReadStream& stream, utils::IHeap* heap);

// Fault bits of readProjectFileInfo.
inline constexpr std::int32_t kInfoUnreadable = 1;
inline constexpr std::int32_t kInfoWrongTag = 2;
inline constexpr std::int32_t kInfoNewerVersion = 4;
inline constexpr std::int32_t kInfoUnknownScheme = 8;

// Reads only the information, without a key; marks it for saving when the file is of an older version.
std::int32_t readProjectFileInfo(ProjectInfo& info, io::IReadStream& stream);

} // namespace project
