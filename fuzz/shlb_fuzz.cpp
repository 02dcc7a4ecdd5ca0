// Shader library files come from disk: the reader must reject every malformed file without reading outside
// it, and every record it hands out must be one the validator accepts.

#include "gfx/shader_registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void visit(void* user, const void* record, std::size_t size) {
    if (!gfx::validateShaderRecord(record, size)) {
        std::abort();
    }
    // Touch every byte the record claims, so that the sanitizer sees a read past the input.
    std::uint32_t total = 0;
    std::memcpy(&total, static_cast<const std::uint8_t*>(record) + 16, sizeof(total));
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < total; ++i) {
        sum += bytes[i];
    }
    *static_cast<std::uint32_t*>(user) += sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy: reads past the input land outside the heap block.
    std::vector<std::uint8_t> copy(data, data + size);
    std::uint32_t sink = 0;
    for (std::uint32_t api : {0x73656C67u, 0x5F643364u}) {
        (void)gfx::readShaderLibrary(copy.data(), copy.size(), api, visit, &sink);
    }
    if (size >= gfx::kShaderRecordHeaderSize) {
        (void)gfx::validateShaderRecord(copy.data(), copy.size());
    }
    return 0;
}
