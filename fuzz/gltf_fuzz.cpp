// glTF 2.0 models from arbitrary bytes, text or binary: the parser and every check of the import run on
// them; nothing may crash, hang or ask for memory the file cannot justify.
#include "scn/mesh_gltf.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)gfx::checkGltf(data, size);
    return 0;
}
