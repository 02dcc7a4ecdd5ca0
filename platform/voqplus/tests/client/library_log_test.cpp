// The library's trace file: what the filter lets through, against a simulated camera.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/voq_test_support.h"
#include "voqplus/system.h"

namespace voqplus {
namespace {

using namespace testing_support::voq;

constexpr uint32_t kLogReadSoftwareVersion = 0x002F1030;

class LibraryLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/voqplus-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        folder_ = base_ + "/trace";
    }
    void TearDown() override {
        // Later suites of this program run without a trace.
        System::setLoggingFilter("all");
        System::setLoggingDirectory("");
        std::filesystem::remove_all(base_);
    }

    std::string trace() const {
        std::ifstream in(folder_ + "/voqplus-" + std::to_string(getpid()) + ".log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Logs in, asks one thing and waits for the answer.
    void askOnce() {
        auto camera = startCamera(cameraOptions(31));
        ASSERT_TRUE(camera);
        Recorder messages, answers;
        VoqClient client(voqUrl(*camera).c_str(), Credentials("service", "service-pw"), 0, 0);
        client.sendRequest(0, kLogReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
        ASSERT_TRUE(answers.waitFor(1));
    }

    std::string base_;
    std::string folder_;
};

TEST_F(LibraryLogTest, TheFilterChoosesTheKindsAndNoSecretIsWritten) {
    ASSERT_TRUE(System::setLoggingDirectory(folder_.c_str())) << "the missing folder is made";
    struct stat info {};
    ASSERT_EQ(stat(folder_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ASSERT_TRUE(System::setLoggingFilter("request"));
    askOnce();
    std::string text = trace();
    EXPECT_NE(text.find(": request "), std::string::npos) << text;
    EXPECT_NE(text.find(": answer "), std::string::npos) << text;
    EXPECT_EQ(text.find("logged in"), std::string::npos) << "connection lines were filtered out:\n" << text;

    ASSERT_TRUE(System::setLoggingFilter("all, -request"));
    askOnce();
    text = trace();
    EXPECT_NE(text.find("logged in, level 2"), std::string::npos) << text;
    EXPECT_EQ(text.find("service-pw"), std::string::npos) << "no password in the trace";

    // An unknown kind is refused and the filter stays as it was.
    EXPECT_FALSE(System::setLoggingFilter("connection,everything"));
    const size_t before = trace().size();
    askOnce();
    EXPECT_EQ(trace().find(": request ", before), std::string::npos) << trace().substr(before);
}

TEST_F(LibraryLogTest, AFolderThatCannotBeMadeIsRefused) {
    const std::string blocker = base_ + "/file";
    std::ofstream(blocker) << "x";
    EXPECT_FALSE(System::setLoggingDirectory((blocker + "/trace").c_str()));
    EXPECT_FALSE(System::setLoggingDirectory(nullptr));
}

} // namespace
} // namespace voqplus
