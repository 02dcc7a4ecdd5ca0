#include "sys/crash.h"

#include "support/temp_folder.h"
#include "sys/crash_report_name.h"
#include "utils/assert.h"
#include "utils/assertion_ui.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <vector>

namespace {

using testing_support::TempFolder;

std::vector<std::string> reportsIn(const std::string& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::is_directory(folder)) {
        return names;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// The process ended abnormally: by its signal, or through a sanitizer's handler that took the fault over.
bool endedByCrash(int status) {
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// "Kelvara_3.0.0.7_" then "####-##-##_##-##-##.dmp" with digits for '#'.
bool matchesReportName(const std::string& name) {
    const std::string prefix = "Kelvara_3.0.0.7_";
    const std::string shape = "####-##-##_##-##-##.dmp";
    if (name.size() != prefix.size() + shape.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = name[prefix.size() + i];
        if (shape[i] == '#' ? (c < '0' || c > '9') : c != shape[i]) {
            return false;
        }
    }
    return true;
}

void install(const std::string& folder, bool fullMemory = false) {
    const std::u16string wide(folder.begin(), folder.end());
    sys::installCrashHandler(fullMemory, wide.c_str(), u"Kelvara", 3, 0, 0, 7);
}

TEST(CrashReportName, FollowsThePattern) {
    std::tm when{};
    when.tm_year = 2025 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 3;
    when.tm_hour = 14;
    when.tm_min = 5;
    when.tm_sec = 9;
    const std::int64_t seconds = timegm(&when);
    const std::uint32_t version[4] = {3, 0, 0, 7};
    char path[128];
    ASSERT_TRUE(sys::detail::formatCrashReportPath(path, sizeof path, "/c/", "Kelvara", version, seconds));
    EXPECT_STREQ("/c/Kelvara_3.0.0.7_2025-03-03_14-05-09.dmp", path);
    // A leap day, a year end and the epoch check the calendar arithmetic.
    const std::pair<std::int64_t, const char*> dates[] = {
        {951782400 + 3600, "/c/K_3.0.0.7_2000-02-29_01-00-00.dmp"},
        {1735689599, "/c/K_3.0.0.7_2024-12-31_23-59-59.dmp"},
        {0, "/c/K_3.0.0.7_1970-01-01_00-00-00.dmp"},
    };
    for (const auto& [at, expected] : dates) {
        ASSERT_TRUE(sys::detail::formatCrashReportPath(path, sizeof path, "/c/", "K", version, at));
        EXPECT_STREQ(expected, path);
    }
    EXPECT_FALSE(sys::detail::formatCrashReportPath(path, 20, "/c/", "Kelvara", version, seconds));
}

bool answerYes(const char*, const char*) {
    return true;
}
void noClipboard(const char*) {}
constexpr utils::detail::AssertionUi kAnswerYes = {answerYes, noClipboard};

class CrashHandlerDeathTest : public ::testing::Test {
protected:
    // "fast": the child is a fork of this process, so it writes into this fixture's folder.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }

    std::string onlyReport() {
        const auto names = reportsIn(crashes_);
        EXPECT_EQ(1u, names.size());
        return names.empty() ? std::string() : testing_support::readTextFile(crashes_ + "/" + names[0]);
    }

    TempFolder folder_;
    std::string crashes_ = folder_ / "Kelvara/crashes";
};

TEST_F(CrashHandlerDeathTest, WritesAReportForAFault) {
    // A real fault from the kernel (a null store would be caught by the sanitizers first). The child is a
    // fork, so it faults on this very page.
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, page);
    EXPECT_EXIT(
        {
            install(crashes_);
            *static_cast<volatile int*>(page) = 1;
        },
        endedByCrash, "");
    const auto names = reportsIn(crashes_);
    ASSERT_EQ(1u, names.size());
    EXPECT_TRUE(matchesReportName(names[0])) << names[0];
    const std::string report = onlyReport();
    EXPECT_NE(std::string::npos, report.find("Kelvara 3.0.0.7")) << report;
    EXPECT_NE(std::string::npos, report.find("SIGSEGV")) << report;
    char address[32];
    std::snprintf(address, sizeof address, "address 0x%016lx", reinterpret_cast<unsigned long>(page));
    munmap(page, 4096);
    EXPECT_NE(std::string::npos, report.find(address)) << report;
    EXPECT_NE(std::string::npos, report.find("Backtrace:\n")) << report;
    EXPECT_NE(std::string::npos, report.find("Kind: normal")) << report;
    EXPECT_EQ(std::string::npos, report.find("Memory map:")) << report;
}

TEST_F(CrashHandlerDeathTest, FullReportListsTheMemoryMap) {
    EXPECT_EXIT(
        {
            install(crashes_, true);
            sys::raiseCrash();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const std::string report = onlyReport();
    EXPECT_NE(std::string::npos, report.find("SIGABRT")) << report;
    EXPECT_NE(std::string::npos, report.find("Kind: full")) << report;
    EXPECT_NE(std::string::npos, report.find("Memory map:\n")) << report;
}

// Answering the failed-check box with yes hands over to the crash handler: one report, no second one from
// the abort that follows.
TEST_F(CrashHandlerDeathTest, FailedCheckAnsweredYesLeavesOneReport) {
    EXPECT_EXIT(
        {
            install(crashes_);
            utils::detail::setAssertionUi(&kAnswerYes);
            utils::setAssertionHandlerInfo("3.0.0.7", sys::raiseCrash);
            KV_CHECK(folder_.path().empty());
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(1u, reportsIn(crashes_).size());
}

TEST_F(CrashHandlerDeathTest, FolderIsCreatedAndAnUnwritableOneIsSkipped) {
    // An existing file where a parent folder should be: nothing can be written, the process still ends.
    testing_support::writeTextFile(folder_ / "blocked", "x");
    EXPECT_EXIT(
        {
            install(folder_ / "blocked/crashes");
            sys::raiseCrash();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_TRUE(reportsIn(folder_ / "blocked/crashes").empty());

    // Without a folder and without an IO manager the reports go to the application-data folder the IO
    // manager would choose (io/io_manager_crash_test.cpp: the one it chose, once there is one).
    EXPECT_EXIT(
        {
            setenv("HOME", folder_.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
            setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
            sys::installCrashHandler(false, nullptr, u"Kelvara", 3, 0, 0, 7);
            sys::raiseCrash();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(1u, reportsIn(folder_ / "kelvara/crashes").size());
}

TEST(FatalErrorBox, PrintsAndExitsWithMinusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(sys::fatalErrorBox("swap chain resize failed (%d)", 7), ::testing::ExitedWithCode(255),
                "Vistrel - Error: swap chain resize failed \\(7\\)");
}

TEST(SystemInfo, DescribesThisMachine) {
    sys::SystemInfo info;
    sys::getSystemInfo(&info);
    EXPECT_EQ(sys::kSystemPlatformLinux, info.platform);
    utsname names{};
    ASSERT_EQ(0, uname(&names));
    EXPECT_EQ(std::string(names.machine) == "x86_64" ? sys::kSystemArchitectureX64
                                                     : sys::kSystemArchitectureOther,
              info.architecture);
    const std::string release = names.release;
    EXPECT_EQ(std::to_string(info.osMajorVersion) + "." + std::to_string(info.osMinorVersion) + ".",
              release.substr(0, release.find('.', release.find('.') + 1) + 1));
}

} // namespace
