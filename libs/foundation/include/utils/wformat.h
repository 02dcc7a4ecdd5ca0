#pragma once

#include <cstdarg>

// printf-style formatting into UTF-16 buffers: the format, the "%s" arguments and the output are UTF-16.
//
// The grammar and conversions are C99's with these differences:
// - "hh" and "h" take 16-bit integers; "l" the platform's long; "ll", "j", "z" and "t" 64-bit integers;
//   "L" is accepted and changes nothing (floating-point arguments are always double).
// - "%c" writes its argument as one UTF-16 unit, ignoring width and flags; "%s" takes const char16_t*.
// - "%a" and "%A" write as "%f" and "%F"; floating-point precision is at most 19; "f" fails for values of
//   2^64 and more.
// - The "'" flag groups integer digits by three with ",".
// - Unknown conversion letters are consumed and write nothing. "%n" is not supported and is such a letter:
//   it stores nothing and takes no argument, so a stray "% n" in a text cannot write through a pointer.
//
// A unit at position i is stored only when i + 1 < capacity; the output is always terminated when the
// capacity is at least 1. The result is the length of the complete output (also when it was cut), or -1 with
// errno ERANGE when it would reach 2^31 - 1 units, EOVERFLOW when a width or precision does not fit an int or
// a floating-point value cannot be written, and EINVAL for a null format. A null destination counts only.

namespace utils {

int wideFormat(char16_t* destination, int capacity, const char16_t* format, ...);
int wideFormatV(char16_t* destination, int capacity, const char16_t* format, va_list arguments);
// The name the user-interface code calls; the same as wideFormat.
int formatWideString(char16_t* destination, int capacity, const char16_t* format, ...);

} // namespace utils
