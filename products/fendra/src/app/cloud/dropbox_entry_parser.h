#pragma once

#include "cloud/dropbox_types.h"
#include "io/io_fwd.h"

#include <cstdint>

// The entries of the Dropbox API's answers (a file's, folder's or deleted entry's metadata, a shared or
// mountable folder) read into a DropboxMetadata. Stateless; any thread.
class DropboxEntryParser {
public:
    DropboxEntryParser() = delete;

    // A listing's, upload's or search match's entry. False when the entry lacks a member its tag requires
    // (an id, a name, "path_lower", a file's size and rev) or an identifier does not fit the record: what was
    // read stays in `record`, an identifier without room is left empty, never cut.
    static bool parseMetadata(const io::JsonNode* node, DropboxMetadata& record);
    // A shared or mountable folder: its name, its id ("shared_folder_id" when `useSharedFolderId`) and its
    // access type. False as parseMetadata.
    static bool parseFolderMetadata(const io::JsonNode* node, bool useSharedFolderId,
                                    DropboxMetadata& record);
    // The "access_type" member's tag as DropboxMetadata::accessType (DAT_None when absent or unknown).
    static std::int32_t parseAccessType(const io::JsonNode* node);
};
