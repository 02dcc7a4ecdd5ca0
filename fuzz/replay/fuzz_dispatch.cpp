// One program that holds every fuzz target of a build: the build folder has a link to it per target, named
// <name>_fuzz, and the program runs the target its name gives. The libraries are linked once for all the
// targets instead of once per target. Each target's LLVMFuzzerTestOneInput is compiled under the name
// kvFuzzTestOneInput_<name> (fuzz/CMakeLists.txt); the list of names is generated into kv_fuzz_targets.inc.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define KV_FUZZ_TARGET(name)                                                                                 \
    extern "C" int kvFuzzTestOneInput_##name(const std::uint8_t* data, std::size_t size);
#include "kv_fuzz_targets.inc"
#undef KV_FUZZ_TARGET

namespace {

using FuzzDispatchEntry = int (*)(const std::uint8_t* data, std::size_t size);

struct FuzzDispatchTarget {
    std::string_view name;
    FuzzDispatchEntry entry;
};

constexpr FuzzDispatchTarget kFuzzDispatchTargets[] = {
#define KV_FUZZ_TARGET(name) {#name, kvFuzzTestOneInput_##name},
#include "kv_fuzz_targets.inc"
#undef KV_FUZZ_TARGET
};

constexpr std::string_view kFuzzDispatchSuffix = "_fuzz";

FuzzDispatchEntry gFuzzDispatchSelected = nullptr;

// The target a program name names: the last path component without its "_fuzz".
FuzzDispatchEntry fuzzDispatchTargetOf(std::string_view program) {
    const std::size_t slash = program.rfind('/');
    if (slash != std::string_view::npos) {
        program.remove_prefix(slash + 1);
    }
    if (program.size() <= kFuzzDispatchSuffix.size() || !program.ends_with(kFuzzDispatchSuffix)) {
        return nullptr;
    }
    program.remove_suffix(kFuzzDispatchSuffix.size());
    for (const FuzzDispatchTarget& target : kFuzzDispatchTargets) {
        if (target.name == program) {
            return target.entry;
        }
    }
    return nullptr;
}

} // namespace

// Called once before any input (by libFuzzer's main, or by the replay driver).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const char* program = *argc > 0 ? (*argv)[0] : "";
    gFuzzDispatchSelected = fuzzDispatchTargetOf(program);
    if (gFuzzDispatchSelected == nullptr) {
        std::fprintf(stderr, "%s: not a fuzz target; run it through a link named <target>_fuzz, one of:\n",
                     program);
        for (const FuzzDispatchTarget& target : kFuzzDispatchTargets) {
            std::fprintf(stderr, "  %.*s_fuzz\n", static_cast<int>(target.name.size()), target.name.data());
        }
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return gFuzzDispatchSelected(data, size);
}
