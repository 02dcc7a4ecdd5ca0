#pragma once

#include <cstdint>

// What reading one of the small state files of the cloud code ("dropbox.sync", "export.sync") gave.
enum SyncFileLoadResult : std::int32_t {
    SFS_Ok = 0,
    // The header's magic is right but its version is not the one this program writes.
    SFS_VersionMismatch = 1,
    // No file, a short header, another magic, or (for the sync records) a record that cannot be read.
    SFS_Failed = 2,
};
