#pragma once

#include "cloud/dropbox_content_hasher.h"
#include "cloud/dropbox_types.h"

#include <cstdint>
#include <string>
#include <vector>

// A download body written to a file of its own as it arrives, in a spool folder only the user may enter
// (0700, the file 0600), with its Dropbox content hash computed on the way. The file goes when the spool
// is discarded or destroyed, unless its taker moved it away and released it; files that a killed run left
// in the folder go with clearFolder. Move-only; one thread at a time.
class DropboxDownloadSpool {
public:
    DropboxDownloadSpool() = default;
    DropboxDownloadSpool(DropboxDownloadSpool&& other) noexcept;
    DropboxDownloadSpool& operator=(DropboxDownloadSpool&& other) noexcept;
    DropboxDownloadSpool(const DropboxDownloadSpool&) = delete;
    DropboxDownloadSpool& operator=(const DropboxDownloadSpool&) = delete;
    ~DropboxDownloadSpool() { discard(); }

    // Removes the spool files in the folder (after a kill, nothing else owns them).
    static void clearFolder(const std::string& folder);

    // A new, empty file in the folder, which is made when missing; false when neither could be made.
    [[nodiscard]] bool create(const std::string& folder);
    // Appends to the file and the hash; false (and so for every later call) when the write failed.
    [[nodiscard]] bool append(const void* bytes, std::uint64_t length);
    // Up to `length` bytes from the start of the file, written or not finished yet (an error text).
    std::vector<std::uint8_t> readFront(std::uint64_t length) const;
    // Flushes the file to the disk and closes it; the content hash is then known.
    [[nodiscard]] bool finish();
    // The finished file was moved away by its taker: the spool forgets it without removing anything.
    void release();
    // Removes the file, if any.
    void discard();

    bool holdsFile() const { return !path_.empty(); }
    bool finished() const { return finished_; }
    const std::string& path() const { return path_; }
    std::uint64_t size() const { return size_; }
    // Valid once finished.
    const char* contentHash() const { return contentHash_; }

private:
    std::string path_;
    int descriptor_ = -1;
    std::uint64_t size_ = 0;
    bool failed_ = false;
    bool finished_ = false;
    DropboxContentHasher hasher_;
    char contentHash_[DROPBOX_MAX_CONTENT_HASH_LEN] = {};
};
