// The single-file project import over arbitrary bytes: the preview, the password check and the full import
// into a record without a store (snapshots and calibration files are then not stored). The digest check is
// passed by recomputing it over the input, so the body's readers see the mutated bytes.
#include "io/stream.h"
#include "projects/project.h"
#include "projects/projectIO/project_export.h"
#include "sys/crypt.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr char kPassword[] = "fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() >= 32)
        (void)sys::sha1(bytes.data() + 32, bytes.size() - 32, bytes.data() + 12);
    io::BufferRWStream preview(bytes.data(), bytes.size());
    project::ExportFileInfo info;
    (void)project::readExportFileInfo(info, preview);
    (void)project::checkExportPassword(preview, kPassword, nullptr);
    io::BufferRWStream stream(bytes.data(), bytes.size());
    project::Project record(0);
    std::memcpy(record.password, kPassword, sizeof kPassword);
    (void)project::readExportFile(record, stream, nullptr, 0, true);
    return 0;
}
