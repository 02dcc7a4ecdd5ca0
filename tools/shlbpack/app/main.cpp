// shlbpack: packs GLSL programs and pipeline-state variants described by a JSON manifest into a shader
// library file (".shlb").
//
// usage: shlbpack --manifest <file.json> --output <file.shlb> [--validator <glslangValidator>]
//                 [--depfile <file.d>]

#include "shlbpack/packer.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: shlbpack --manifest <file.json> --output <file.shlb> "
                         "[--validator <glslangValidator>] [--depfile <file.d>]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    shlbpack::PackOptions options;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--manifest") == 0 && hasValue) {
            options.manifestPath = argv[++i];
        } else if (std::strcmp(argv[i], "--output") == 0 && hasValue) {
            options.outputPath = argv[++i];
        } else if (std::strcmp(argv[i], "--validator") == 0 && hasValue) {
            options.validatorPath = argv[++i];
        } else if (std::strcmp(argv[i], "--depfile") == 0 && hasValue) {
            options.depfilePath = argv[++i];
        } else {
            return usage();
        }
    }
    if (options.manifestPath.empty() || options.outputPath.empty()) {
        return usage();
    }
    std::string error;
    if (!shlbpack::pack(options, &error)) {
        std::fprintf(stderr, "shlbpack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
