// Command lines come from users, desktop files and scripts: arguments separated by NUL bytes here. Every
// option output points into the argument vector or at the constant of a switch, and the usage text stays
// inside its buffer.
#include "utils/command_line.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kMaxArguments = 64;
    std::vector<std::string> arguments{"kelvara"};
    std::string current;
    for (std::size_t i = 0; i < size && arguments.size() < kMaxArguments; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty() && arguments.size() < kMaxArguments) {
        arguments.push_back(current);
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);

    const char* device = nullptr;
    const char* verbose = nullptr;
    const char* log = nullptr;
    const utils::CommandLineOption options[] = {
        {"device", "address of the camera", &device},
        {"verbose", "log more", &verbose},
        {"log", "log categories", &log},
    };
    const char* plain[4] = {};
    const utils::CommandLine commandLine(static_cast<int>(arguments.size()), argv.data());
    commandLine.parse(options, 3, plain, 4);

    auto inArguments = [&](const char* text) {
        for (const std::string& argument : arguments) {
            if (text >= argument.c_str() && text <= argument.c_str() + argument.size()) {
                return true;
            }
        }
        return std::strcmp(text, "on") == 0;
    };
    for (const char* output : {device, verbose, log, plain[0], plain[1], plain[2], plain[3]}) {
        if (output != nullptr && !inArguments(output)) {
            std::abort();
        }
    }

    char usage[96];
    const char* extra[] = {"file", nullptr};
    commandLine.printUsage(usage, sizeof usage, options, 3, arguments.back().c_str(), extra);
    if (::strnlen(usage, sizeof usage) == sizeof usage) {
        std::abort();
    }
    return 0;
}
