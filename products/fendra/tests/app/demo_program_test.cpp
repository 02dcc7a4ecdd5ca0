// `make demo` as a newcomer runs it: the demonstration script starts its three simulated cameras and the
// program beside them, the program comes up on its first screen while the cameras answer, and closing the
// program stops the cameras again. The script runs on a build folder of the test's own that holds the two
// programs it starts, so that its settings and projects stay in the test's temporary folder.

#include "support/kelvara_home.h"
#include "support/kelvara_process.h"
#include "support/xvfb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using testing_support::KelvaraHome;
using testing_support::KelvaraProcess;

// The program and three cameras start beside the other tests of a loaded machine: generous.
constexpr int kDemoTimeoutMs = 180000;
constexpr std::uint16_t kDemoCameraPort = 1756;
constexpr const char* kDemoCameras[] = {"127.0.0.21", "127.0.0.22", "127.0.0.23"};

testing_support::XvfbServer gDemoServer;

// Whether something accepts connections at `address`:`port` (a refused or timed-out connection: no).
bool demoAccepts(const char* address, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    inet_pton(AF_INET, address, &peer.sin_addr);
    const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    close(fd);
    return accepted;
}

class DemoProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gDemoServer.start("1024x768x24")); }
    static void TearDownTestSuite() { gDemoServer.stop(); }

    // A build folder with the two programs where the script looks for them; the script keeps the program's
    // home in <build>/demo/home, seeded here so that the program does not look for updates.
    void SetUp() override {
        std::string pattern = "/tmp/kv-demo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        build = pattern;
        for (const auto& [program, place] : {std::pair{KV_KELVARA_PROGRAM, "/products/fendra/kelvara"},
                                             std::pair{KV_CAMSIM_PROGRAM, "/tools/camsim/camsim"}}) {
            const std::filesystem::path link = build + place;
            std::filesystem::create_directories(link.parent_path());
            std::filesystem::create_symlink(program, link);
        }
        home.root = build + "/demo/home";
        ASSERT_TRUE(testing_support::seedKelvaraHome(home));
    }
    void TearDown() override { std::filesystem::remove_all(build); }

    std::string build;
    KelvaraHome home;
};

TEST_F(DemoProgramTest, TheCamerasAnswerBesideTheProgramAndStopWhenItCloses) {
    for (const char* camera : kDemoCameras) {
        ASSERT_FALSE(demoAccepts(camera, kDemoCameraPort)) << camera << " is taken before the demonstration";
    }
    KelvaraProcess demo(home, {KV_DEMO_SCRIPT, build, "-language", "en-US"}, true, "/bin/bash");
    ASSERT_TRUE(demo.started());
    ASSERT_TRUE(demo.waitUntilReady(kDemoTimeoutMs));
    for (const char* camera : kDemoCameras) {
        EXPECT_TRUE(testing_support::kelvaraWaitUntil([&] { return demoAccepts(camera, kDemoCameraPort); },
                                                      kDemoTimeoutMs))
            << camera;
    }
    EXPECT_TRUE(std::filesystem::exists(home.root + "/config/kelvara"));
    std::filesystem::create_directories(KV_JOURNEY_SHOTS);
    EXPECT_EQ(demo.command(std::string("screenshot ") + KV_JOURNEY_SHOTS + "/demo_start.png"), "ok");

    // Closing the program ends the script, which stops its cameras.
    ASSERT_EQ(demo.command("close"), "ok");
    EXPECT_EQ(demo.waitExit(kDemoTimeoutMs), 0) << demo.output();
    for (const char* camera : kDemoCameras) {
        EXPECT_FALSE(demoAccepts(camera, kDemoCameraPort)) << camera << " still answers";
    }
}

} // namespace
