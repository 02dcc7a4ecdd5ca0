#pragma once

#include <cstddef>

// The fast path of UTF-8 to UTF-16 conversion: long stretches of well-formed text decoded without the
// per-character checks of the full conversion (utils/unicode.h), which calls it for every stretch whose
// output surely fits and handles whatever it stops at. Pure functions; any thread.

namespace utils::utf8_bulk {

// How far a decode got: input bytes consumed and UTF-16 units written.
struct Progress {
    std::size_t consumed;
    std::size_t produced;
};

// The forms of the decode. The fastest one the processor runs is chosen once; each can be asked for by name
// so that every form is tested on any machine that runs it.
enum class Kernel {
    kPortable, // SSE2 for ASCII runs where the target has it, one character at a time otherwise
    kSsse3,    // sixteen-byte blocks of one- to three-byte characters
};

bool kernelSupported(Kernel kernel);

// Decodes the well-formed UTF-8 at the start of `text` (`size` bytes) into `out`, which has room for `size`
// units (UTF-8 never gives more units than bytes). Stops before the first malformed sequence and before a
// sequence cut by `size`, so that the caller's checked decode takes over there; what it wrote are exactly the
// units of the bytes it consumed.
Progress decode(const unsigned char* text, std::size_t size, char16_t* out);
Progress decode(Kernel kernel, const unsigned char* text, std::size_t size, char16_t* out);

} // namespace utils::utf8_bulk
