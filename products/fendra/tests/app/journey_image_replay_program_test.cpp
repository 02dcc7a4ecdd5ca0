// The image setup of a camera with the program as a user runs it, on an X server of the test's own, against
// a simulated camera on a loopback address (a pan-tilt-zoom head, a focus motor), driven over the program's
// test-control socket; each journey keeps its last screenshot in the build folder (journeys/).

#include "support/kelvara_home.h"
#include "support/kelvara_process.h"
#include "support/kelvara_projects.h"
#include "support/kelvara_screens.h"
#include "support/model_fixture.h"
#include "support/voq_test_support.h"
#include "support/xvfb_server.h"

#include "camsim/camera.h"
#include "video/ibrel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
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
        program.reset();
        camera.reset();
        if (!home.root.empty()) {
            std::filesystem::remove_all(home.root);
        }
    }

    // The program started on a project holding the simulated camera of `options`, the project opened, the
    // camera's certificate accepted on its basic setup page and its image settings opened from its overview.
    void openImageSettings(const camsim::CameraOptions& options) {
        ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-journey2"));
        camera = testing_support::voq::startCamera(options);
        ASSERT_TRUE(camera);
        {
            testing_support::ProgramProjects projects(home);
            projects.add(u"Quay", "Quay-Side-42", 1, [&](project::Device& entry, int) {
                testing_support::describeSimulatedCamera(entry, *camera);
            });
        }
        program = std::make_unique<KelvaraProcess>(home, std::vector<std::string>{"-language", "en-US"});
        ASSERT_TRUE(program->waitUntilReady(kImageJourneyTimeoutMs));
        ASSERT_TRUE(tapUntil("Continue", "Select a project or create a new one."));
        ASSERT_TRUE(tapUntil("Quay", "Enter password"));
        ASSERT_TRUE(testing_support::kelvaraTypeIntoFocus(*program, "Quay-Side-42", kImageJourneyTimeoutMs));
        ASSERT_EQ(program->command("key enter"), "ok");
        ASSERT_TRUE(tapUntil("Basic setup", "Accept certificate"));
        ASSERT_TRUE(tapUntil("Accept certificate", "certvi0-4#UIButton"));
        ASSERT_TRUE(testing_support::acceptKelvaraCertificate(
            *program, [&] { return camera->namedLoginCount() > 0; }, kImageJourneyTimeoutMs));
        ASSERT_TRUE(tapUntil("Back to Overview", "Image settings"));
        ASSERT_TRUE(tapUntil("Image settings", kImageJourneyVideo));
    }
    bool tapUntil(const std::string& query, const std::string& then) const {
        return program->tapWhenSettledUntil(query, then, true, kImageJourneyTimeoutMs);
    }
    // Taps without waiting for the window to settle: the live video keeps it changing.
    bool tapUntilFound(const std::string& query, const std::string& then) const {
        return program->tapUntilFound(query, then, kImageJourneyTimeoutMs);
    }
    // The picture set-up messages the camera received of operation `operation` on object `high`, `low`.
    int writesLike(std::uint8_t operation, std::uint8_t high, std::uint8_t low) const {
        int count = 0;
        for (const camsim::WriteRecord& write : camera->writes()) {
            const std::vector<std::uint8_t>& p = write.payload;
            count += p.size() >= 5 && p[0] == operation && p[3] == high && p[4] == low ? 1 : 0;
        }
        return count;
    }
    // The window as the journey left it, kept in the build folder; then the program closed.
    void closeWithScreenshot(const std::string& name) const {
        std::filesystem::create_directories(KV_JOURNEY_SHOTS);
        EXPECT_EQ(program->command(std::string("screenshot ") + KV_JOURNEY_SHOTS + "/" + name + ".png"),
                  "ok");
        EXPECT_EQ(program->command("close"), "ok");
        EXPECT_EQ(program->waitExit(kImageJourneyTimeoutMs), 0);
    }

    std::unique_ptr<camsim::Camera> camera;
    std::unique_ptr<KelvaraProcess> program;
    KelvaraHome home;
};

// A pan-tilt-zoom camera's image settings, opened from its overview once its certificate is accepted: the
// alignment tab offers the head's pre-positions, and a tap on its video turns the head to the tapped point
// from where the newest picture says it looks.
TEST_F(JourneyImageReplayProgramTest, APtzCamerasAlignmentTabOffersItsPrePositions) {
    camsim::CameraOptions options = testing_support::cameraOptions(85);
    options.ptz = true;
    // Its pictures say where the head looks and through which lens.
    options.ptzFrameMetadata = true;
    ASSERT_NO_FATAL_FAILURE(openImageSettings(options));
    EXPECT_TRUE(tapUntilFound("Alignment", "PTZ pre-positions"));
    // A tap on the video turns the head to the tapped point: an absolute position reaches the camera.
    const auto turned = [&] {
        for (const camsim::WriteRecord& write : camera->writes()) {
            const std::vector<std::uint8_t>& p = write.payload;
            if (write.code == video::kIbrelRequestCode && p.size() >= 6 && p[0] == 0x80 && p[3] == 0x01 &&
                p[4] == 0xD0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            (void)program->command(std::string("tap ") + kImageJourneyVideo);
            return testing_support::kelvaraWaitUntil(turned, 5000);
        },
        kImageJourneyTimeoutMs))
        << "the tap turned the head";
    closeWithScreenshot("journey2_ptz");
}

// A camera with a focus motor: the focus tab's autofocus, once the lens is ready, starts the camera's
// one-push autofocus.
TEST_F(JourneyImageReplayProgramTest, TheFocusTabsAutofocusReachesTheCamerasLens) {
    camsim::CameraOptions options = testing_support::cameraOptions(86);
    options.imageSetup.lensFeatures = {0, 0x01, 0, 0, 0, 0, 0};
    options.imageSetup.dayFocus = {0, 4000, 1000};
    ASSERT_NO_FATAL_FAILURE(openImageSettings(options));
    ASSERT_TRUE(tapUntilFound("Focus", "Autofocus"));
    // The button lies below the window's fold: the keyboard focus, moving on, scrolls the tab to it.
    const auto buttonShown = [&] {
        const std::vector<float> button = testing_support::kelvaraFrameOf(*program, "Autofocus");
        return !button.empty() && button[1] + button[3] <= kImageJourneyWindowHeight;
    };
    EXPECT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            if (!buttonShown()) {
                (void)program->command("key tab");
                (void)testing_support::kelvaraWaitUntil(buttonShown, 1000);
                return false;
            }
            (void)program->command("tap Autofocus");
            return testing_support::kelvaraWaitUntil([&] { return writesLike(0x81, 0x01, 0xC9) > 0; }, 5000);
        },
        kImageJourneyTimeoutMs))
        << "the autofocus reached the camera";
    closeWithScreenshot("journey2_focus");
}

} // namespace
