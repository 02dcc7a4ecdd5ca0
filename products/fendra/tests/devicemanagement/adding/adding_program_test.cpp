// Adding a camera in the running program, driven over its test-control socket on an X server of the
// test's own: a new project's header opens the menu of the ways to add cameras, "Enter IP address" opens
// the address step in its place.

#include "support/kelvara_home.h"
#include "support/kelvara_process.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using testing_support::KelvaraHome;
using testing_support::KelvaraProcess;

// The program checks the camera over the network while the machine runs other tests: generous.
constexpr int kAddingProgramTimeoutMs = 180000;

testing_support::XvfbServer gAddingServer;

class AddingProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gAddingServer.start("1024x768x24")); }
    static void TearDownTestSuite() { gAddingServer.stop(); }

    void SetUp() override { ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-adding")); }
    void TearDown() override { std::filesystem::remove_all(home.root); }

    KelvaraHome home;
};

TEST_F(AddingProgramTest, TheHeaderMenuLeadsToTheAddressStep) {
    KelvaraProcess program(home, {"-language", "en-US"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilReady(kAddingProgramTimeoutMs));
    const auto tapUntilFound = [&program](const std::string& query, const std::string& then) {
        return program.tapUntilFound(query, then, kAddingProgramTimeoutMs);
    };
    const auto typeIntoFocus = [&program](const std::string& text) {
        EXPECT_TRUE(testing_support::kelvaraWaitUntil(
            [&] {
                const std::string answer = program.command("focused");
                return answer.rfind("ok ", 0) == 0 && answer.size() > 3;
            },
            kAddingProgramTimeoutMs));
        return program.command("type " + text) == "ok";
    };
    ASSERT_TRUE(tapUntilFound("Continue", "Create new"));
    ASSERT_TRUE(tapUntilFound("Create new", "Create new project"));
    ASSERT_TRUE(typeIntoFocus("Depot North"));
    for (int entry = 0; entry < 2; ++entry) {
        ASSERT_EQ(program.command("key tab"), "ok");
        ASSERT_EQ(program.command("type Quay-Side-42"), "ok");
    }
    ASSERT_TRUE(tapUntilFound("OK", "projec0-1#UIButton"));
    ASSERT_TRUE(program.waitForAnswer("text projec0-1#UIButton", "ok Next", kAddingProgramTimeoutMs));
    ASSERT_TRUE(tapUntilFound("Next", "Done"));
    ASSERT_TRUE(program.tapUntilGone("projec0-1#UIButton", kAddingProgramTimeoutMs));

    // The header's add button opens the menu; "Enter IP address" opens the address step in its place.
    ASSERT_TRUE(tapUntilFound("projwo1-3#UIButton", "Choose how to add cameras to your project."));
    EXPECT_EQ(program.command("find Import from file").rfind("ok", 0), 0u);
    EXPECT_EQ(program.command("find Scan network").rfind("ok", 0), 0u);
    ASSERT_TRUE(tapUntilFound("Enter IP address", "Direct camera connection (LAN)"));
    ASSERT_TRUE(program.waitForAnswer("find Choose how to add cameras to your project.", "error absent",
                                      kAddingProgramTimeoutMs));
}

} // namespace
