#pragma once

#include "io/stream.h"
#include "projects/project.h"
#include "projects/projectIO/project_export_copy.h"

// The single-file project export (".kelvx"), little-endian:
//   0   4 bytes  "kelv"
//   4   u16      version: written 4
//   6   u16      flags: 2 when the body holds the encrypted section, 0 without it
//   8   u32      offset of the digest: 12
//   12  20 bytes SHA-1 of every byte from offset 32 to the end
//   32  tagged archive: "einf" (readable preview), "edbl" (an 'hs16' blob under the project password of
//       the key, defaults and cameras), "eats" (snapshots, still encrypted with the project key) and "eatc"
//       (calibration project files)
// A project without a password is exported under the empty password: anybody who has the file can read
// its camera passwords (exportExposesPasswords lets the export screen warn about it).

namespace project {

inline constexpr std::int32_t kExportOk = 0;
// readWholeExportFile: a snapshot or calibration file of the file could not be stored.
inline constexpr std::int32_t kExportNotStored = 1;
inline constexpr std::int32_t kExportDamaged = 3;
inline constexpr std::int32_t kExportBadHeader = 4;
inline constexpr std::int32_t kExportNoMemory = 5;
inline constexpr std::int32_t kExportWrongPassword = 6;

// Error bits of readExportFileInfo.
inline constexpr std::int32_t kExportInfoUnreadable = 1;
inline constexpr std::int32_t kExportInfoWrongMagic = 2;
inline constexpr std::int32_t kExportInfoNewer = 4;
inline constexpr std::int32_t kExportInfoFlags = 8;

// Project::writeExportFile with the buffer in which the encrypted section is assembled before encryption
// given by the caller (empty, at its start); the plain section stays in it afterwards. The project's thread
// only: it takes a ProjectExportCopy of the project and writes from that.
[[nodiscard]] std::int32_t writeExportFile(Project& project, io::IReadWriteStream& stream,
                                           io::DynamicBufferRWStream& privateSection, utils::IHeap* heap,
                                           std::uint32_t exportTime);
// The export written from a copy taken earlier on the project's thread; any thread that holds the copy. It
// reads the copy, the snapshot files it lists and the calibration files, never the project.
[[nodiscard]] std::int32_t writeExportFile(const ProjectExportCopy& project, io::IReadWriteStream& stream,
                                           utils::IHeap* heap, std::uint32_t exportTime);
[[nodiscard]] std::int32_t writeExportFile(const ProjectExportCopy& project, io::IReadWriteStream& stream,
                                           io::DynamicBufferRWStream& privateSection, utils::IHeap* heap,
                                           std::uint32_t exportTime);

// True when the export of this project is not protected by a password.
bool exportExposesPasswords(const Project& project);

// Fills the record (created fresh, its password set) from an export: 0 done (also for a file without
// encrypted section, which gives only label and location); 3 digest mismatch or damaged body; 4 header not
// valid; 5 no memory; 6 the password does not open the encrypted section. When snapshots or calibration
// files need the project's folder first, `projects` saves the project with `save`; without a manager a
// project that has no folder yet takes none of them.
[[nodiscard]] std::int32_t readExportFile(Project& project, io::IReadStream& stream, utils::IHeap* heap,
                                          ProjectsManager* projects, std::uint8_t save, bool allowNewer);
// readExportFile for an import that stores what it reads as a project of the list: a file whose encrypted
// section is missing or does not read whole (the key, the defaults, every camera it announces) is 3, and a
// snapshot or calibration file that cannot be stored is kExportNotStored. A file without encrypted section
// reads as with readExportFile; a newer version is refused.
[[nodiscard]] std::int32_t readWholeExportFile(Project& project, io::IReadStream& stream, utils::IHeap* heap,
                                               ProjectsManager* projects, std::uint8_t save);
// The preview; the stream keeps its position. 0 when header and information block are valid.
std::int32_t readExportFileInfo(ExportFileInfo& info, io::IReadStream& stream);
// True when the header is valid (a newer version allowed) and the password opens the encrypted section; the
// stream keeps its position.
bool checkExportPassword(io::IReadStream& stream, const char* password, utils::IHeap* heap);

} // namespace project
