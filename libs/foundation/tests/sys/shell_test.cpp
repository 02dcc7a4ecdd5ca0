#include "support/temp_folder.h"
#include "sys/shell.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Puts a stand-in "xdg-open" first on PATH that records its arguments, one per line.
class FakeOpener {
public:
    FakeOpener() {
        const std::string script = folder_ / "xdg-open";
        // Each run appends its arguments in one write, so that runs after one another follow in the log.
        testing_support::writeTextFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + log() + "\"\n");
        chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
        setenv("PATH", (folder_.path() + ":" + savedPath_).c_str(), 1);
    }
    ~FakeOpener() { setenv("PATH", savedPath_.c_str(), 1); }

    std::string log() const { return folder_ / "arguments"; }

    // Bounded wait for the opener to have written a whole line.
    std::string waitForArguments() const {
        for (int i = 0; i < 6000; ++i) {
            const std::string text = testing_support::readTextFile(log());
            if (!text.empty() && text.back() == '\n') {
                return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::string();
    }

private:
    testing_support::TempFolder folder_;
    std::string savedPath_;
};

TEST(ShellOpenTest, PassesTheTextAsOneArgumentWithoutAShell) {
    FakeOpener opener;
    const char* text = "/tmp/a folder/x; rm -rf ~ $(id) `id`.txt";
    ASSERT_TRUE(sys::shellOpen(text));
    EXPECT_EQ(opener.waitForArguments(), std::string(text) + "\n");
}

TEST(ShellOpenTest, WideTextIsConverted) {
    FakeOpener opener;
    ASSERT_TRUE(sys::shellOpenW(u"https://example.invalid/\u00e4"));
    EXPECT_EQ(opener.waitForArguments(), "https://example.invalid/\xc3\xa4\n");
}

TEST(ShellOpenTest, RefusesEmptyTextsAndOptions) {
    FakeOpener opener;
    EXPECT_FALSE(sys::shellOpen(""));
    EXPECT_FALSE(sys::shellOpen(nullptr));
    EXPECT_FALSE(sys::shellOpenW(u""));
    EXPECT_FALSE(sys::shellOpen("--help"));
    // An accepted text afterwards: the log holds it alone, so none of the refused ones started an opener.
    ASSERT_TRUE(sys::shellOpen("marker"));
    EXPECT_EQ(opener.waitForArguments(), "marker\n");
}

} // namespace
