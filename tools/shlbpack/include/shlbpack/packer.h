#pragma once

#include <string>

namespace shlbpack {

struct PackOptions {
    std::string manifestPath;
    std::string outputPath;
    std::string validatorPath; // empty: programs are not validated
    std::string depfilePath;   // empty: no depfile
};

// Reads the manifest and its program files, validates the "gles" programs with the validator, and writes the
// library file (replacing it only when everything succeeded) and the depfile.
[[nodiscard]] bool pack(const PackOptions& options, std::string* error);

// Runs the GLSL validator over one program file; false with the validator's verdict otherwise.
[[nodiscard]] bool validateProgram(const std::string& validatorPath, const char* stage,
                                   const std::string& file, std::string* error);

} // namespace shlbpack
