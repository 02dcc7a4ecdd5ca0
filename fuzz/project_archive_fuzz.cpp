// The project record codecs over arbitrary bytes: the information, the defaults, the auxiliary record and
// the device record, each read at the top level and inside the container the item files use. Every read
// must fail cleanly or stay inside the input.
#include "io/tagged_unarchiver.h"
#include "projects/projectIO/project_archive.h"
#include "utils/four_cc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    for (const bool nested : {false, true}) {
        io::BufferRWStream stream(bytes.data(), bytes.size());
        io::TaggedUnarchiver reader(&stream);
        if (nested && !reader.beginSingleContainer(utils::fourCC("puda"))) {
            continue;
        }
        project::Device device;
        (void)project::readDevice(reader, device);
        if (device.snapshotTimes.size() * 16 > size) {
            std::abort();
        }
        project::ProjectInfo info;
        (void)project::readProjectInfo(reader, info);
        project::ProjectDefaults defaults;
        (void)project::readProjectDefaults(reader, defaults);
        project::ProjectAuxiliary auxiliary;
        (void)project::readAuxiliary(reader, auxiliary);
        if (std::strlen(auxiliary.projectKey) > 30) {
            std::abort();
        }
    }
    return 0;
}
