#pragma once

#include "io/path.h"
#include "projects/project_types.h"

#include <string>

// Names of project item files: {id}.caproj, {id}.devdata, {id}_{line}.snap, {id}_{line}.jpg, the key file
// and {id}_{line}.calproj, with the id in upper-case 8-4-4-4-12 form.

namespace project {

// The extension text of a file type ("caproj" ... "calproj"); null outside 1 to 6.
const char* itemFileExtension(std::uint32_t fileType);
std::string uuidText(const sys::uuid_t& id);
// The file name of an item (no folder); types 3, 4 and 6 carry "_" and the line.
std::string itemFileName(std::uint32_t fileType, const sys::uuid_t& id, std::int32_t line);
// The file type from the extension (after the last '.'), the base name up to the first '.', for types 3 and
// 4 the line after the base name's last '_' (cut off; a name without '_' keeps index 0 and its whole base
// name), and the id from the rest of the base name. A name without a known extension gives FIT_NotSupported.
CloudFileName cloudFileNameFromFilePath(const char* path);
inline void cloudFileNameFromPath(const char* path, CloudFileName& name) {
    name = cloudFileNameFromFilePath(path);
}
// The same for a path object; false, and the name left alone, when the path names a folder (the names of
// remote files come from outside and are not trusted to be files).
bool classifyCloudFile(const io::Path& path, CloudFileName& name);
// "<MAC as XX-XX-XX-XX-XX-XX>_<localised 'line'>_<line>.jpg"; false for an all-zero MAC.
bool makeSnapshotExportFileName(const std::uint8_t (&mac)[6], std::int32_t line, std::string& out);

} // namespace project
