#include "common/url_scheme.h"

#include "app/settings/settings_log.h"
#include "common/hand_over.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool urlSchemeWriteFile(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        out.flush();
        if (!out) {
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

bool urlSchemeMakeFolder(const std::string& path) {
    std::string partial;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            partial = path.substr(0, i);
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool makeUrlSchemeExecLine(std::string_view programPath, std::string& out) {
    if (programPath.empty() || programPath.front() != '/') {
        return false;
    }
    // Inside the quotes '"', '`', '$' and '\' take a backslash; the value as a whole is a string, in which a
    // backslash is written twice, and '%' is a field code unless doubled.
    std::string quoted = "\"";
    for (const char c : programPath) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
        } else if (c == '\\') {
            quoted += "\\\\\\";
        } else if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += "\" %u";
    out = std::move(quoted);
    return true;
}

std::string makeUrlSchemeDesktopEntry(const std::string& execLine) {
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Kelvara\n"
                       "Comment=Opens sign-in links of Kelvara\n"
                       "NoDisplay=true\n"
                       "Terminal=false\n"
                       "Exec=") +
           execLine + "\nMimeType=x-scheme-handler/" + kAppUrlScheme + ";\n";
}

std::string urlSchemeDataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return data;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/share";
    }
    return {};
}

std::string urlSchemeProgramPath() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

bool runUrlSchemeTool(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return false;
    }
    std::vector<char*> args;
    for (const std::string& argument : argv) {
        args.push_back(const_cast<char*>(argument.c_str()));
    }
    args.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

UrlSchemeResult registerUrlScheme(const UrlSchemeRegistration& registration) {
    std::string exec;
    if (registration.dataHome.empty() || registration.dataHome.front() != '/' ||
        !makeUrlSchemeExecLine(registration.programPath, exec)) {
        return UrlSchemeResult::Failed;
    }
    const std::string folder = registration.dataHome + "/applications";
    const std::string path = folder + "/" + kUrlSchemeDesktopId;
    const std::string expected = makeUrlSchemeDesktopEntry(exec);
    {
        std::ifstream in(path, std::ios::binary);
        const std::string stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in && stored == expected) {
            return UrlSchemeResult::Current;
        }
    }
    if (!urlSchemeMakeFolder(folder) || !urlSchemeWriteFile(path, expected)) {
        return UrlSchemeResult::Failed;
    }
    const std::string mimeType = std::string("x-scheme-handler/") + kAppUrlScheme;
    if (!registration.run || !registration.run({"xdg-mime", "default", kUrlSchemeDesktopId, mimeType})) {
        // Written again at the next start.
        std::remove(path.c_str());
        app::logSettingsWarning("url scheme: xdg-mime could not make the program the scheme's handler");
        return UrlSchemeResult::Failed;
    }
    return UrlSchemeResult::Written;
}
