#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Whole-file reads and atomic replacement for small files the program keeps for itself (keys, the
// keychain, trusted certificates), with the file mode chosen at creation: a secret never exists, not even
// for a moment, in a file that others may read.

namespace sys::detail {

// Creates the folder and its missing parents; new folders get `mode`. True when it exists as a folder.
bool makeFolders(const std::string& path, mode_t mode);

// Writes the data to a new file beside `path` created with `mode`, flushes it to the disk and renames it
// over `path`. On failure the previous file is left as it was and no temporary file remains.
[[nodiscard]] bool replaceFile(const std::string& path, const void* data, std::size_t size, mode_t mode);

enum class CreateResult { Created, Exists, Failed };

// Like replaceFile, but never replaces: when `path` exists (also when another process made it meanwhile)
// the result is Exists and the file is left alone.
[[nodiscard]] CreateResult createFile(const std::string& path, const void* data, std::size_t size,
                                      mode_t mode);

enum class ReadResult { Ok, Missing, Failed, TooLarge };

// Reads a regular file (symbolic links are not followed) of at most maxSize bytes.
[[nodiscard]] ReadResult readFile(const std::string& path, std::size_t maxSize,
                                  std::vector<std::uint8_t>& out);

// The folder part of a path ("." when there is none).
std::string folderOf(const std::string& path);

} // namespace sys::detail
