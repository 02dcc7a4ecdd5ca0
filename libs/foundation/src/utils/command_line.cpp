#include "utils/command_line.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace utils {

namespace {

const char kSwitchOn[] = "on";

bool isOption(const char* arg) {
    return arg[0] == '-';
}

// A following argument is taken as the value unless it is another option; "-5" is a negative number.
bool isValue(const char* arg) {
    return !isOption(arg) || std::isdigit(static_cast<unsigned char>(arg[1])) != 0;
}

const CommandLineOption* findOption(const CommandLineOption* options, size_t count, const char* name) {
    for (size_t i = 0; i < count; ++i) {
        if (std::strcmp(options[i].name, name) == 0) {
            return &options[i];
        }
    }
    return nullptr;
}

// Appends formatted text at the end of what the buffer holds; the text is cut at the buffer's end.
class UsageWriter {
public:
    UsageWriter(char* buffer, size_t size) : buffer_(buffer), size_(size) {
        if (size_ > 0) {
            buffer_[0] = '\0';
        }
    }

    __attribute__((format(printf, 2, 3))) void append(const char* format, ...) {
        if (used_ + 1 >= size_) {
            return;
        }
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(buffer_ + used_, size_ - used_, format, args);
        va_end(args);
        if (written > 0) {
            used_ += static_cast<size_t>(written);
            if (used_ >= size_) {
                used_ = size_ - 1;
            }
        }
    }

private:
    char* buffer_;
    size_t size_;
    size_t used_ = 0;
};

} // namespace

bool CommandLine::parse(const CommandLineOption* options, size_t optionCount, const char** plainArgs,
                        size_t plainCapacity) const {
    size_t plainCount = 0;
    for (int i = 1; i < argc_; ++i) {
        const char* arg = argv_[i];
        if (std::strcmp(arg, "-help") == 0) {
            return false;
        }
        if (!isOption(arg)) {
            if (plainArgs != nullptr && plainCount < plainCapacity) {
                plainArgs[plainCount++] = arg;
            }
            continue;
        }
        const CommandLineOption* option = findOption(options, optionCount, arg + 1);
        if (option == nullptr) {
            continue;
        }
        if (i + 1 < argc_ && isValue(argv_[i + 1])) {
            *option->output = argv_[++i];
        } else {
            *option->output = kSwitchOn;
        }
    }
    return true;
}

void CommandLine::printUsage(char* buffer, size_t bufferSize, const CommandLineOption* options,
                             size_t optionCount, const char* usage, const char* const* extraArgs) const {
    UsageWriter out(buffer, bufferSize);
    const char* program = argc_ > 0 ? argv_[0] : "";
    out.append("\n");
    if (usage != nullptr) {
        out.append("%s [%s]", program, usage);
    } else {
        out.append("%s [options]", program);
    }
    for (const char* const* extra = extraArgs; extra != nullptr && *extra != nullptr; ++extra) {
        out.append(" %s", *extra);
    }
    out.append("\n");
    out.append("The following options can be set:\n");
    out.append("\t-%-16s\t%s\n", "help", "\t\tDisplay this help message");
    for (size_t i = 0; i < optionCount; ++i) {
        out.append("\t-%-16s\t%s\n", options[i].name, options[i].help != nullptr ? options[i].help : "");
    }
    out.append("\n");
}

} // namespace utils
