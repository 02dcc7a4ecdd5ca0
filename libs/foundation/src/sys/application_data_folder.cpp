#include "sys/application_data_folder.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace sys {

namespace {

constexpr char kDefaultProductFolder[] = "kelvara";

struct AnnouncedFolder {
    std::mutex lock;
    std::string path;
};

AnnouncedFolder& announced() {
    static AnnouncedFolder folder;
    return folder;
}

} // namespace

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return std::string();
}

std::string xdgBaseFolder(const char* variable, const std::string& home, const char* defaultBelowHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    return home.empty() ? std::string() : home + '/' + defaultBelowHome;
}

void setApplicationDataFolder(const char* utf8Path) {
    AnnouncedFolder& folder = announced();
    std::lock_guard<std::mutex> lock(folder.lock);
    folder.path = utf8Path != nullptr ? utf8Path : "";
}

std::string applicationDataFolder() {
    {
        AnnouncedFolder& folder = announced();
        std::lock_guard<std::mutex> lock(folder.lock);
        if (!folder.path.empty()) {
            return folder.path;
        }
    }
    const std::string configHome = xdgBaseFolder("XDG_CONFIG_HOME", homeFolder(), ".config");
    return configHome.empty() ? std::string() : configHome + '/' + kDefaultProductFolder;
}

} // namespace sys
