#pragma once

#include <string>

// "The file "…" is damaged and cannot be opened." for a project file or an export file that does not read,
// naming the file by its path.
std::u16string damagedFileMessage(const std::string& path);
// "The project "…" is damaged and cannot be opened." for a stored project whose files do not read, naming
// the project by its label (its folder's path is long and says nothing to the reader).
std::u16string damagedProjectMessage(const char16_t* label);
