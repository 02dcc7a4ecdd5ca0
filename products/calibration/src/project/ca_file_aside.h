#pragma once
// A file the program cannot read (damaged, written by another version, under another password) is kept
// under a name of its own before anything is saved at its path, so that a save of defaults or of a new
// project never destroys what the user had there. Any thread.

#include <string>

// Moves the file at `path` to the first free name of "<path>.damaged", "<path>.damaged-2", ... True when
// there was no file or it was moved (`aside`, may be null, receives the new name or stays empty); false,
// leaving the file, when it could not be moved.
bool keepUnreadableFileAside(const std::string& path, std::string* aside);
