#pragma once

#include <cstddef>

namespace utils {

// One entry of a component's option table. The caller sets *output to null before parsing; it stays null
// when the option was not given.
struct CommandLineOption {
    const char* name; // without the leading '-'
    const char* help;
    const char** output;
};

// The process's argument vector, parsed by every component against its own small option table. Values are
// never copied: outputs point into the argument vector, or at the constant "on" for a switch without value.
class CommandLine {
public:
    CommandLine(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    // Returns false when "-help" was given: the caller shows the usage text and stops. Options of other
    // components are skipped; plain arguments beyond the capacity are dropped.
    bool parse(const CommandLineOption* options, size_t optionCount, const char** plainArgs,
               size_t plainCapacity) const;

    // Writes the usage text, cut at the end of the buffer and NUL-terminated (when bufferSize > 0).
    // extraArgs is a null-terminated list of argument names, or null.
    void printUsage(char* buffer, size_t bufferSize, const CommandLineOption* options, size_t optionCount,
                    const char* usage, const char* const* extraArgs) const;

    int argc() const { return argc_; }
    const char* const* argv() const { return argv_; }

private:
    int argc_;
    const char* const* argv_;
};

} // namespace utils
