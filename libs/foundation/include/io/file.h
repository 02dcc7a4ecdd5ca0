#pragma once

#include <cstdint>
#include <cstdio>

// Thin wrappers over the C library's buffered files that take UTF-8 paths. A handle is the caller's to
// close with fclose. The handles are not inherited by programs this process starts.

namespace io {

// Opens with a C library mode such as "rb" or "wb"; null when the file cannot be opened.
std::FILE* fileOpen(const char* utf8Path, const char* mode);
// The same for a UTF-16 path and mode.
std::FILE* fileOpenW(const char16_t* utf16Path, const char16_t* mode);
// Origin 0 start, 1 current, 2 end. Returns 0 on success.
int fileSeek(std::FILE* file, std::int64_t offset, int origin);
std::int64_t fileTell(std::FILE* file);
// Size of the open file; -1 when it cannot be asked.
std::int64_t fileSize(std::FILE* file);
// Creates or truncates the file and sets its length; nothing happens when it cannot be opened.
void fileCreateSized(const char* utf8Path, std::uint64_t size);

} // namespace io
