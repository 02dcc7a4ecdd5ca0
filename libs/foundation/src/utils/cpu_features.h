#pragma once

// Instruction sets beyond the build's baseline that code chooses at run time, asked of the processor once.

namespace utils {

inline bool cpuHasSsse3() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
#else
    return false;
#endif
}

} // namespace utils
