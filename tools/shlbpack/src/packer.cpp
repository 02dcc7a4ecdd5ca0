#include "shlbpack/packer.h"

#include "shlbpack/manifest.h"
#include "shlbpack/shader_library_writer.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

extern char** environ;

namespace shlbpack {
namespace {

bool readFile(const std::string& path, std::string* out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    *out = text.str();
    return !file.bad();
}

// Writes next to the target and renames over it, so a failed write leaves the previous file.
bool writeFileAtomically(const std::string& path, const void* data, std::size_t size) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file.write(static_cast<const char*>(data), std::streamsize(size)) || !file.flush()) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

const char* validatorStage(Stage stage) {
    switch (stage) {
    case Stage::Pixel:
        return "frag";
    case Stage::Geometry:
        return "geom";
    case Stage::Vertex:
    default:
        return "vert";
    }
}

// Depfile paths escape spaces for make-style readers.
std::string depfileEscape(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '$') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

bool loadPrograms(Manifest* manifest, std::vector<std::string>* inputs, std::string* error) {
    for (LibraryDef& library : manifest->libraries) {
        for (ShaderDef& shader : library.shaders) {
            for (ProgramDef& program : shader.programs) {
                if (program.file.empty()) {
                    continue;
                }
                if (!readFile(program.file, &program.source)) {
                    *error = "shader \"" + shader.name + "\": cannot read " + program.file;
                    return false;
                }
                inputs->push_back(program.file);
            }
        }
    }
    return true;
}

bool validateAll(const Manifest& manifest, const std::string& validatorPath, std::string* error) {
    for (const LibraryDef& library : manifest.libraries) {
        // Only OpenGL programs can be checked here; other interfaces' programs are opaque bytes.
        if (library.target != "gles") {
            continue;
        }
        for (const ShaderDef& shader : library.shaders) {
            for (const ProgramDef& program : shader.programs) {
                if (program.file.empty()) {
                    *error =
                        "shader \"" + shader.name + "\": program \"" + program.name +
                        "\" has inline source; OpenGL programs come from files so that they can be validated";
                    return false;
                }
                if (!validateProgram(validatorPath, validatorStage(program.stage), program.file, error)) {
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

bool validateProgram(const std::string& validatorPath, const char* stage, const std::string& file,
                     std::string* error) {
    // An argument vector, never a shell line: paths may hold any character.
    const char* arguments[] = {validatorPath.c_str(), "-S", stage, file.c_str(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, validatorPath.c_str(), nullptr, nullptr,
                                    const_cast<char* const*>(arguments), environ);
    if (spawned != 0) {
        *error = "cannot run the validator " + validatorPath;
        return false;
    }
    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = file + ": rejected by the GLSL validator (see its output above)";
        return false;
    }
    return true;
}

bool pack(const PackOptions& options, std::string* error) {
    std::string json;
    if (!readFile(options.manifestPath, &json)) {
        *error = "cannot read the manifest " + options.manifestPath;
        return false;
    }
    Manifest manifest;
    if (!parseManifest(json, directoryOf(options.manifestPath), &manifest, error)) {
        return false;
    }
    std::vector<std::string> inputs{options.manifestPath};
    if (!loadPrograms(&manifest, &inputs, error)) {
        return false;
    }
    if (!options.validatorPath.empty() && !validateAll(manifest, options.validatorPath, error)) {
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!buildShaderLibraryFile(manifest, &bytes, error)) {
        return false;
    }
    if (!writeFileAtomically(options.outputPath, bytes.data(), bytes.size())) {
        *error = "cannot write " + options.outputPath;
        return false;
    }
    if (!options.depfilePath.empty()) {
        std::string depfile = depfileEscape(options.outputPath) + ":";
        for (const std::string& input : inputs) {
            depfile += " " + depfileEscape(input);
        }
        depfile += "\n";
        if (!writeFileAtomically(options.depfilePath, depfile.data(), depfile.size())) {
            *error = "cannot write " + options.depfilePath;
            return false;
        }
    }
    return true;
}

} // namespace shlbpack
