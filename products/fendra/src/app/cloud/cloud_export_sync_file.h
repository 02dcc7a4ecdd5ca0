#pragma once

#include "cloud/sync_file_result.h"
#include "io/io_fwd.h"
#include "io/stream.h"
#include "sys/uuid.h"

#include <cstdint>
#include <string>
#include <vector>

// "export.sync": the state of an upload of exported files, kept beside the exported folder so that an
// interrupted upload can be found and resumed. A 12-byte header {"ceih", version 2, archive offset 12} and
// a tagged archive with one container "dmin".

enum CloudExportFileState : std::uint8_t {
    CEF_None = 0,
    CEF_Uploaded = 1,
    CEF_UploadRequested = 2,
    CEF_UploadFailed = 4,
};

inline constexpr std::uint32_t kExportSyncFileVersion = 2;
inline constexpr std::size_t kExportFolderNameLength = 256;
inline constexpr std::size_t kExportReportNameLength = 128;
// The file index travels in 16 bits of a job's user data.
inline constexpr std::uint32_t kExportMaxFiles = 65536;

struct CloudExportSyncFile {
    std::string path;
    char dropboxFolderName[kExportFolderNameLength + 1] = {};
    char sourceFolderName[kExportFolderNameLength + 1] = {};
    char16_t tabSeparatedFileName[kExportReportNameLength + 1] = {};
    char16_t htmlFileName[kExportReportNameLength + 1] = {};
    // One byte per walked file, in walk order.
    std::vector<std::uint8_t> fileStates;
    sys::uuid_t exportUUID{};
    std::uint8_t reportChoice = 0;

    // SFS_Ok after a header with the right magic and version, whatever the records then give (reading
    // stops at the first record that is missing or does not fit, keeping what was read).
    SyncFileLoadResult loadFromFile();
    SyncFileLoadResult loadFromStream(io::IReadStream& stream);
    // Through a temporary file: the previous file stays unless every record was written.
    bool saveToFile(io::IOManager* ioManager) const;
    bool saveToStream(io::IReadWriteStream& stream) const;
};

// Copies at most `length` UTF-16 units of `text` and a terminator.
void setExportName(char16_t* field, std::size_t length, const std::u16string& text);
