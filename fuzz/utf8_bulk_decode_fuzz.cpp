// The UTF-8 block decode kernels over arbitrary bytes: each one the processor runs must stop at the same
// byte with the same units as the portable one, for the whole input and for it cut at a few sizes, with an
// output buffer of exactly the room the contract promises.
#include "utils/utf8_bulk_decode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void compareKernels(const unsigned char* text, std::size_t size) {
    using utils::utf8_bulk::Kernel;
    std::vector<char16_t> expected(size == 0 ? 1 : size);
    const auto reference = utils::utf8_bulk::decode(Kernel::kPortable, text, size, expected.data());
    require(reference.consumed <= size && reference.produced <= reference.consumed);
    for (Kernel kernel : {Kernel::kSsse3}) {
        if (!utils::utf8_bulk::kernelSupported(kernel)) {
            continue;
        }
        std::vector<char16_t> out(size == 0 ? 1 : size);
        const auto progress = utils::utf8_bulk::decode(kernel, text, size, out.data());
        require(progress.consumed == reference.consumed && progress.produced == reference.produced);
        require(std::memcmp(out.data(), expected.data(), progress.produced * sizeof(char16_t)) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    compareKernels(data, size);
    for (std::size_t cut : {size / 2, size / 3, size > 17 ? size - 17 : 0}) {
        compareKernels(data, cut);
    }
    return 0;
}
