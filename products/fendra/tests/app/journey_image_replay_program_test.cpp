// The image setup of one camera with the program as a user runs it, on an X server of the test's own,
// against a simulated pan-tilt-zoom camera with a focus motor on a loopback address, driven over the
// program's test-control socket; the journey keeps its last screenshot in the build folder (journeys/).

#include "support/kelvara_home.h"
#include "support/kelvara_process.h"
#include "support/kelvara_projects.h"
#include "support/kelvara_screens.h"
#include "support/model_fixture.h"
#include "support/voq_test_support.h"
#include "support/xvfb_server.h"

#include "camsim/camera.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testing_support::KelvaraHome;
using testing_support::KelvaraProcess;

// The program checks and reaches the camera while the machine runs other tests.
constexpr int kImageJourneyTimeoutMs = 240000;
constexpr float kImageJourneyWindowHeight = 560;
constexpr const char* kImageJourneyVideo = "liveview0-1#UIVideoView";

testing_support::XvfbServer gImageJourneyServer;

class JourneyImageReplayProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gImageJourneyServer.start("1024x768x24")); }
    static void TearDownTestSuite() { gImageJourneyServer.stop(); }

    void TearDown() override {
        if (!home.root.empty()) {
            std::filesystem::remove_all(home.root);
        }
    }

    static bool tapUntil(const KelvaraProcess& program, const std::string& query, const std::string& then,
                         bool present = true) {
        return program.tapWhenSettledUntil(query, then, present, kImageJourneyTimeoutMs);
    }
    // Taps without waiting for the window to settle: the live video keeps it changing.
    static bool tapUntilFound(const KelvaraProcess& program, const std::string& query,
                              const std::string& then) {
        return program.tapUntilFound(query, then, kImageJourneyTimeoutMs);
    }
    // The camera's one-push autofocus writes.
    static int autofocusWrites(const camsim::Camera& camera) {
        int count = 0;
        for (const camsim::WriteRecord& write : camera.writes()) {
            const std::vector<std::uint8_t>& p = write.payload;
            count += p.size() >= 5 && p[0] == 0x81 && p[3] == 0x01 && p[4] == 0xC9 ? 1 : 0;
        }
        return count;
    }
    static void keepScreenshot(const KelvaraProcess& program, const std::string& name) {
        std::filesystem::create_directories(KV_JOURNEY_SHOTS);
        EXPECT_EQ(program.command(std::string("screenshot ") + KV_JOURNEY_SHOTS + "/" + name + ".png"), "ok");
    }
    KelvaraHome home;
};

// Image setup on a pan-tilt-zoom camera with a focus motor: the camera's image settings opened from its
// overview once its certificate is accepted, the alignment tab offering the head's pre-positions, and the
// focus tab's autofocus reaching the camera's lens.
TEST_F(JourneyImageReplayProgramTest, TheImageSettingsOfAPtzCameraOfferItsPrePositionsAndAutofocus) {
    ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-journey2"));
    camsim::CameraOptions options = testing_support::cameraOptions(85);
    options.ptz = true;
    options.imageSetup.lensFeatures = {0, 0x01, 0, 0, 0, 0, 0};
    options.imageSetup.dayFocus = {0, 4000, 1000};
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    {
        testing_support::ProgramProjects projects(home);
        projects.add(u"Quay", "Quay-Side-42", 1, [&](project::Device& entry, int) {
            testing_support::describeSimulatedCamera(entry, *camera);
        });
    }
    KelvaraProcess program(home, {"-language", "en-US"});
    ASSERT_TRUE(program.waitUntilReady(kImageJourneyTimeoutMs));
    ASSERT_TRUE(tapUntil(program, "Continue", "Select a project or create a new one."));
    ASSERT_TRUE(tapUntil(program, "Quay", "Enter password"));
    ASSERT_TRUE(testing_support::kelvaraTypeIntoFocus(program, "Quay-Side-42", kImageJourneyTimeoutMs));
    ASSERT_EQ(program.command("key enter"), "ok");
    // The camera's certificate is accepted on its basic setup page; its overview then offers the image
    // settings.
    ASSERT_TRUE(tapUntil(program, "Basic setup", "Accept certificate"));
    ASSERT_TRUE(tapUntil(program, "Accept certificate", "certvi0-4#UIButton"));
    ASSERT_TRUE(testing_support::acceptKelvaraCertificate(
        program, [&] { return camera->namedLoginCount() > 0; }, kImageJourneyTimeoutMs));
    ASSERT_TRUE(tapUntil(program, "Back to Overview", "Image settings"));
    ASSERT_TRUE(tapUntil(program, "Image settings", kImageJourneyVideo));

    // The alignment tab of a pan-tilt-zoom camera offers its pre-positions.
    ASSERT_TRUE(tapUntilFound(program, "Alignment", "PTZ pre-positions"));

    // The focus tab's autofocus, once the lens is ready, starts the one-push autofocus of the camera.
    ASSERT_TRUE(tapUntilFound(program, "Focus", "Autofocus"));
    // The button lies below the window's fold: the keyboard focus, moving on, scrolls the tab to it.
    const auto buttonShown = [&] {
        const std::vector<float> button = testing_support::kelvaraFrameOf(program, "Autofocus");
        return !button.empty() && button[1] + button[3] <= kImageJourneyWindowHeight;
    };
    EXPECT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            if (!buttonShown()) {
                (void)program.command("key tab");
                (void)testing_support::kelvaraWaitUntil(buttonShown, 1000);
                return false;
            }
            (void)program.command("tap Autofocus");
            return testing_support::kelvaraWaitUntil([&] { return autofocusWrites(*camera) > 0; }, 5000);
        },
        kImageJourneyTimeoutMs))
        << "the autofocus reached the camera";
    keepScreenshot(program, "journey2_image_setup");
    EXPECT_EQ(program.command("close"), "ok");
    EXPECT_EQ(program.waitExit(kImageJourneyTimeoutMs), 0);
}

} // namespace
