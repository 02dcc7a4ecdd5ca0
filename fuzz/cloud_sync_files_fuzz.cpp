// The two state files of the Dropbox code over arbitrary bytes: "dropbox.sync" (a project's sync records)
// and "export.sync" (an export upload). A reader answers with a result; it never reads outside the input,
// allocates without bound or ends the process. What loads is written and read back.
#include "cloud/cloud_export_sync_file.h"
#include "io/stream.h"
#include "projects/projectIO/connectors/dropbox_sync_file.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    {
        io::BufferRWStream stream(bytes.data(), bytes.size());
        DropboxSyncFile file(nullptr, "dropbox.sync");
        if (file.loadFromStream(stream) == SFS_Ok) {
            io::DynamicBufferRWStream copy(nullptr, 4096, 4096);
            if (file.saveToStream(copy)) {
                copy.seek(0, io::kSeekSet);
                DropboxSyncFile again(nullptr, "dropbox.sync");
                (void)again.loadFromStream(copy);
            }
        }
    }
    {
        io::BufferRWStream stream(bytes.data(), bytes.size());
        CloudExportSyncFile file;
        if (file.loadFromStream(stream) == SFS_Ok) {
            io::DynamicBufferRWStream copy(nullptr, 4096, 4096);
            (void)file.saveToStream(copy);
        }
    }
    return 0;
}
