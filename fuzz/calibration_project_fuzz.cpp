// Calibration project files come from disk, from other installers and from cameras: the reader must check
// every count and size against the bytes that hold it and refuse damage without reading past its input.

#include "project/ca_project_file.h"

#include "io/stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Side files are extracted into one folder for the whole run, removed at exit.
const std::string& calibrationProjectFuzzFolder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-calproj-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        static const std::string kept = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(kept, ignored);
        });
        return pattern;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 262144) {
        return 0;
    }
    std::vector<std::uint8_t> bytes(data, data + size);
    static const std::uint8_t kPassword[] = {'f', 'u', 'z', 'z'};
    for (int withPassword = 0; withPassword < 2; ++withPassword) {
        io::BufferRWStream stream(bytes.data(), bytes.size());
        CaProjectData project;
        resetProjectData(&project);
        CaProjectSaveOptions options;
        if (withPassword != 0) {
            options.password = kPassword;
            options.password_length = sizeof kPassword;
        }
        if (readCalProject(&project, calibrationProjectFuzzFolder().c_str(), &stream, options)) {
            // Whatever was read can be stored again in the compact form.
            std::vector<std::uint8_t> room(kCaProjectCompactCapacity);
            io::BufferRWStream out(room.data(), room.size());
            CaProjectSaveOptions compact;
            compact.mode = PSM_Compact;
            (void)writeCalProject(project, &out, compact);
        }
    }
    io::BufferRWStream stream(bytes.data(), bytes.size());
    CaProjectDataInfo info;
    CaProjectInfo summary;
    (void)readCalProjectInfo(&info, &summary, &stream);
    return 0;
}
