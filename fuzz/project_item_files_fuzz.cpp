// The four project item files over arbitrary bytes, each read with a fixed key: key file, project file
// (and its information preview), device file (and its public section) and snapshot file. A reader answers
// with a code; it never reads outside the input or ends the process.
#include "io/stream.h"
#include "projects/project.h"
#include "projects/projectIO/device_file.h"
#include "projects/projectIO/key_file.h"
#include "projects/projectIO/project_file.h"
#include "projects/projectIO/snapshot_file.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The key the seed files were written with.
constexpr char kKey[] = "fuzzProjectKey==";
constexpr char kPassword[] = "fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    const auto view = [&] { return io::BufferRWStream(bytes.data(), bytes.size()); };
    {
        auto stream = view();
        project::ProjectAuxiliary auxiliary;
        (void)project::readKeyFile(auxiliary, stream, nullptr, kPassword);
    }
    {
        auto stream = view();
        project::Project record(0);
        std::memcpy(record.auxiliary.projectKey, kKey, sizeof kKey);
        (void)project::readProjectFile(record, stream, nullptr);
        auto preview = view();
        (void)project::readProjectFileInfo(record.info_, preview);
    }
    {
        auto stream = view();
        project::Device device;
        (void)project::readDeviceFile(device, stream, nullptr, kKey);
        auto publicSection = view();
        (void)project::readDeviceFilePublic(device, publicSection);
    }
    {
        auto stream = view();
        project::SnapshotImage image;
        (void)project::readSnapshotImage(image, stream, nullptr, kKey);
        auto block = view();
        io::DynamicBufferRWStream copy(nullptr, 4096, 4096);
        (void)project::readSnapshotDataBlock(block, copy);
    }
    return 0;
}
