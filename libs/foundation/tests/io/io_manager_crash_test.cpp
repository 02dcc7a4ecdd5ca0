#include "io/io_manager_linux.h"
#include "sys/crash.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::size_t ioCrashReportCount(const std::string& folder) {
    if (!std::filesystem::is_directory(folder)) {
        return 0;
    }
    const std::filesystem::directory_iterator entries(folder);
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// A crash handler installed without a folder writes into the application-data folder the IO manager chose,
// not the one the environment alone would give.
TEST(IOManagerCrashDeathTest, ReportsGoToTheManagersApplicationDataFolder) {
    GTEST_FLAG_SET(death_test_style, "fast");
    testing_support::TempFolder folder;
    const std::string appData = folder / "app-data";
    EXPECT_EXIT(
        {
            setenv("HOME", folder.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
            setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
            io::IOManagerOverrides overrides;
            overrides.applicationDataPath = appData.c_str();
            io::IOManagerLinux manager(nullptr, "Kelvara", "Kelvara", &overrides);
            sys::installCrashHandler(false, nullptr, u"Kelvara", 3, 0, 0, 7);
            sys::raiseCrash();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(1u, ioCrashReportCount(appData + "/crashes"));
    EXPECT_EQ(0u, ioCrashReportCount(folder / "kelvara/crashes"));
}

} // namespace
