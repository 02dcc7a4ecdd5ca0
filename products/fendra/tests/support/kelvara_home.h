#pragma once

// A fresh home for runs of the program `kelvara` in a test: its runtime folder (mode 0700) and user settings
// that turn the update check off (the program would ask the update server at its first start) and, unless
// the test walks through them itself, take the program's legal documents as accepted and its what's-new
// notes as seen (a first start would ask for them before the start screen).

#include "support/kelvara_process.h"

#include "common/user_settings.h"
#include "io/io_manager_linux.h"
#include "utils/memory.h"

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace testing_support {

// Makes the runtime folder and the user settings in `home.root` (which may exist); false on failure. With
// `documentsAccepted`, the legal documents count as accepted and the what's-new as seen.
inline bool seedKelvaraHome(const KelvaraHome& home, bool documentsAccepted = true) {
    std::error_code error;
    std::filesystem::create_directories(home.runtime(), error);
    std::filesystem::permissions(home.runtime(), std::filesystem::perms::owner_all, error);
    const std::string settingsFolder = home.root + "/config/kelvara";
    std::filesystem::create_directories(settingsFolder, error);
    if (error) {
        return false;
    }
    io::IOManagerLinux io(utils::defaultHeap(), "kelvaratest", "Kelvara Test");
    UserSettings settings(settingsFolder + "/" + UserSettings::kFileName, &io);
    settings.getPreferences().automaticChecks = false;
    if (documentsAccepted) {
        settings.getPreferences().acceptedLegalRevision = std::numeric_limits<std::uint32_t>::max();
        settings.getPreferences().whatsNewRevision = std::numeric_limits<std::uint32_t>::max();
    }
    return settings.save();
}

// The window where the installer left it last time, `width` x `height` at the screen's corner (the
// calibration wants at least 1024 x 700); false when the home's settings cannot be read or written.
inline bool placeKelvaraWindow(const KelvaraHome& home, int width, int height) {
    io::IOManagerLinux io(utils::defaultHeap(), "kelvaratest", "Kelvara Test");
    UserSettings settings(home.root + "/config/kelvara/" + UserSettings::kFileName, &io);
    if (!settings.load()) {
        return false;
    }
    app::UserPreferences& preferences = settings.getPreferences();
    preferences.placementLength = 44;
    preferences.showCommand = 1;
    preferences.normalRect[0] = 0;
    preferences.normalRect[1] = 0;
    preferences.normalRect[2] = width;
    preferences.normalRect[3] = height;
    return settings.save();
}

// `prefix` names the temporary folder ("/tmp/<prefix>-XXXXXX"); false when a folder or the settings could
// not be made.
inline bool makeKelvaraHome(KelvaraHome& home, const std::string& prefix, bool documentsAccepted = true) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        return false;
    }
    home.root = buffer.data();
    home.owned = true;
    return seedKelvaraHome(home, documentsAccepted);
}

// Points this process's home, XDG folders and runtime folder at `home`, for the application run in-process
// (benchmarks and tests that start the application object themselves).
inline void useKelvaraHomeInThisProcess(const KelvaraHome& home) {
    setenv("HOME", home.root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.root + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home.root + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.runtime().c_str(), 1);
}

} // namespace testing_support
