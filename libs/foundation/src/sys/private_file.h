#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// Whole-file reads and atomic replacement for small files the program keeps for itself (keys, the
// keychain, trusted certificates), with the file mode chosen at creation: a secret never exists, not even
// for a moment, in a file that others may read.

namespace sys::detail {

// Creates the folder and its missing parents; new folders get `mode`. True when it exists as a folder.
bool makeFolders(const std::string& path, mode_t mode);

// Writes the data to a new file beside `path` created with `mode`, flushes it to the disk and renames it
// over `path`. On failure the previous file is left as it was and no temporary file remains; temporaries
// that earlier, interrupted saves of `path` left behind are deleted first.
[[nodiscard]] bool replaceFile(const std::string& path, const void* data, std::size_t size, mode_t mode);

enum class CreateResult { Created, Exists, Failed };

// Like replaceFile, but never replaces: when `path` exists (also when another process made it meanwhile)
// the result is Exists and the file is left alone.
[[nodiscard]] CreateResult createFile(const std::string& path, const void* data, std::size_t size,
                                      mode_t mode);

// A temporary file beside `path` ("<folder>/.<name>.~tmp" and eight random letters or digits), created
// with `mode` (less the umask) and held under an exclusive flock while its descriptor is open: a temporary
// whose lock anybody can take is one that an interrupted save left behind. Returns the descriptor (the
// caller closes it) and the temporary's path, or -1.
int createTemporaryBeside(const std::string& path, mode_t mode, std::string& temporaryPath);

// A temporary as createTemporaryBeside makes it, to replace `path` with the mode `path` is to have: the mode
// of the file it replaces, or for a new file the default (0666 less the umask); in a folder that only its
// owner may use (no group or other permission bits) that mode is narrowed to the owner's bits. The
// temporary never has more permissions than that mode, not even before it is written.
int createReplacementBeside(const std::string& path, std::string& temporaryPath);
// The same for a caller that knows already what the target is (`target`: its status, null when there is
// none) and whether its folder is private.
int createReplacementBeside(const std::string& path, const struct stat* target, bool privateFolder,
                            std::string& temporaryPath);
// Whether only the folder's owner may use it (no group or other permission bits).
bool isPrivateFolder(const std::string& folder);

// Whether `name` (without folder) is a temporary as createTemporaryBeside names them, of any file.
bool isAnyTemporaryName(const char* name);

// A hold: a temporary of its own (beside the pseudo-file ".~hold" of the folder), locked while its
// descriptor is open, that lists the names of other temporaries of the folder, one a line. A save that has
// to close temporaries before it puts them in place (more than it may keep open) appends their names to its
// hold before it closes them: while the hold is locked no sweep takes them for abandoned. A hold whose lock
// anybody can take is itself an abandoned temporary, and so are the temporaries it names.
int createTemporaryHold(const std::string& folder, std::string& holdPath);
// Appends the names (without folder) of temporaries of the hold's folder to the hold.
bool appendToHold(int holdFd, const std::vector<std::string>& names);

// Deletes the temporaries of `path` (as createTemporaryBeside names them) that no save holds any more.
void removeStaleTemporaries(const std::string& path);

// Deletes every temporary in the folder (of any file, as createTemporaryBeside names them) that no save
// holds any more: one pass over the folder for a save of many files.
void removeStaleTemporariesInFolder(const std::string& folder);

// Writes all bytes, continuing after interruptions and partial writes.
[[nodiscard]] bool writeFully(int fd, const void* data, std::size_t size);

// Flushes the folder's entries (names created, renamed or removed) to the disk.
bool flushFolder(const std::string& folder);

// An exclusive flock on the file at `path` (created with mode 0600 when missing), held until destruction:
// read-modify-write of a file shared by several processes happens under it.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

enum class ReadResult { Ok, Missing, Failed, TooLarge };

// Reads a regular file (symbolic links are not followed) of at most maxSize bytes.
[[nodiscard]] ReadResult readFile(const std::string& path, std::size_t maxSize,
                                  std::vector<std::uint8_t>& out);

// The folder portion of a path ("." when there is none).
std::string folderOf(const std::string& path);

} // namespace sys::detail
