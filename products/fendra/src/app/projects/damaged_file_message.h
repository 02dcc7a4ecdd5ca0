#pragma once

#include <string>

// "The file "…" is damaged and cannot be opened." for a project file or an export file that does not read,
// naming the file by its path.
std::u16string damagedFileMessage(const std::string& path);
