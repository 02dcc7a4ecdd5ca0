// The image setup of a camera with the program as a user runs it, on an X server of the test's own, against
// a simulated camera on a loopback address (a pan-tilt-zoom head, a focus motor), driven over the program's
// test-control socket: the image's rotation, the head's pre-positions, the focus and the zoom into the live
// picture. Each journey keeps its last screenshot in the build folder (journeys/).

#include "support/kelvara_home.h"
#include "support/kelvara_process.h"
#include "support/kelvara_projects.h"
#include "support/kelvara_screens.h"
#include "support/model_fixture.h"
#include "support/voq_test_support.h"
#include "support/xvfb_server.h"

#include "camsim/camera.h"
#include "imagesetup/device_settings.h"
#include "ui/icon_glyphs.h"
#include "utils/unicode.h"
#include "video/ibrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::KelvaraHome;
using testing_support::KelvaraProcess;

// The program checks and reaches the camera while the machine runs other tests.
constexpr int kImageJourneyTimeoutMs = 240000;
constexpr float kImageJourneyWindowHeight = 560;
constexpr const char* kImageJourneyVideo = "liveview0-1#UIVideoView";

// The request that asks a camera for a region of its picture (CONF_ROI).
constexpr std::uint32_t kImageJourneyRoiCommand = 0x0B48;
// The save button of the pre-positions shows this icon.
constexpr std::uint32_t kImageJourneySaveIcon = 58;

testing_support::XvfbServer gImageJourneyServer;

std::string imageJourneyUtf8(const char16_t* text) {
    std::size_t units = 0;
    while (text != nullptr && text[units] != 0) {
        ++units;
    }
    std::string out(units * 3, '\0');
    out.resize(utils::convertUtf16ToUtf8(text, units * 2, out.data(), out.size()));
    return out;
}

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
                // The project takes the camera's settings once it has read them, so that its basic setup
                // page offers the way back to the overview (a camera whose settings differ offers the write).
                entry.takeSettingsFromCamera = 1;
            });
        }
        program = std::make_unique<KelvaraProcess>(home, std::vector<std::string>{"-language", "en-US"});
        ASSERT_TRUE(program->waitUntilReady(kImageJourneyTimeoutMs));
        ASSERT_TRUE(testing_support::openKelvaraProjectAndTrustItsCamera(
            *program, "Quay", "Quay-Side-42", [&] { return camera->namedLoginCount() > 0; },
            kImageJourneyTimeoutMs));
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
    // Presses the tab key until the view `query` lies above the window's fold (the keyboard focus, moving
    // on, scrolls the tab to it).
    bool bringAboveTheFold(const std::string& query) const {
        const auto shown = [&] {
            const std::vector<float> frame = testing_support::kelvaraFrameOf(*program, query);
            return !frame.empty() && frame[1] + frame[3] <= kImageJourneyWindowHeight;
        };
        return testing_support::kelvaraWaitUntil(
            [&] {
                if (shown()) {
                    return true;
                }
                (void)program->command("key tab");
                return testing_support::kelvaraWaitUntil(shown, 1000);
            },
            kImageJourneyTimeoutMs);
    }
    // Whether the view `query` lies wholly between the tab strip and the window's fold.
    bool shownInTab(const std::string& query) const {
        const std::vector<float> strip = testing_support::kelvaraFrameOf(*program, "Image");
        const std::vector<float> frame = testing_support::kelvaraFrameOf(*program, query);
        return !strip.empty() && !frame.empty() && frame[1] >= strip[1] + strip[3] &&
               frame[1] + frame[3] <= kImageJourneyWindowHeight;
    }
    // Presses the tab key until `done` holds (the keyboard focus, moving on, scrolls the tab along).
    bool tabUntil(const std::function<bool()>& done) const {
        return testing_support::kelvaraWaitUntil(
            [&] {
                if (done()) {
                    return true;
                }
                (void)program->command("key tab");
                return testing_support::kelvaraWaitUntil(done, 1000);
            },
            kImageJourneyTimeoutMs);
    }
    void closeWithScreenshot(const std::string& name) const {
        testing_support::closeKelvaraWithScreenshot(*program, name, kImageJourneyTimeoutMs);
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

// The image tab's rotation: 180 degrees picked from its list reaches the camera's video input format,
// and the list shows it once the camera has taken it.
TEST_F(JourneyImageReplayProgramTest, TheImageTabsRotationIsTakenByTheCamera) {
    ASSERT_NO_FATAL_FAILURE(openImageSettings(testing_support::cameraOptions(87)));
    ASSERT_TRUE(bringAboveTheFold("Rotate image"));
    ASSERT_TRUE(tapUntil("Rotate image", "180°"));
    // The format written is the current one (1) with the mode of 180 degrees (4).
    const auto taken = [&] {
        for (const camsim::WriteRecord& write : camera->writes()) {
            if (write.code == kConfVideoInputFormatExWrite && write.payload.size() == 16 &&
                write.payload[1] == 1 && write.payload[2] == 4) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(program->tapOnceUntil("180°", taken, 5000, kImageJourneyTimeoutMs)) << "the camera's mode";
    EXPECT_EQ(camera->requestCount(kConfVideoInputFormatExWrite), 1);
    // The list, enabled again once the write completed, shows the rotation chosen.
    EXPECT_TRUE(program->waitForAnswer("enabled 180°", "ok yes", kImageJourneyTimeoutMs));
    EXPECT_TRUE(program->waitForAnswer("find 0°", "error absent", kImageJourneyTimeoutMs));
    closeWithScreenshot("journey2_rotation");
}

// A PTZ camera's pre-position: a slot picked on the alignment tab, titled and saved, is stored by the head
// under that title at the position the head has.
TEST_F(JourneyImageReplayProgramTest, APrePositionSavedOnTheAlignmentTabIsKeptByTheCamera) {
    camsim::CameraOptions options = testing_support::cameraOptions(88);
    options.ptz = true;
    ASSERT_NO_FATAL_FAILURE(openImageSettings(options));
    ASSERT_TRUE(tapUntilFound("Alignment", "Select the slot to set or modify"));
    // The list holds the head's sixteen slots once it has read them.
    ASSERT_TRUE(bringAboveTheFold("Select the slot to set or modify"));
    ASSERT_TRUE(tapUntil("Select the slot to set or modify", "- Slot 2 -"));
    ASSERT_TRUE(tapUntil("- Slot 2 -", "Edit title"));
    // The title field, next in the keyboard order, takes the typing.
    ASSERT_TRUE(tabUntil([&] {
        return program->command("focused") == "ok formvi0-a#UITextField" && shownInTab("Edit title");
    }));
    ASSERT_EQ(program->command("type Dock"), "ok");
    ASSERT_TRUE(program->waitForAnswer("text Edit title", "ok Dock", kImageJourneyTimeoutMs));
    const std::string save = imageJourneyUtf8(ui::getIconGlyph(kImageJourneySaveIcon));
    ASSERT_FALSE(save.empty());
    ASSERT_TRUE(tabUntil([&] { return shownInTab(save); }));
    const auto stored = [&] {
        const std::optional<camsim::PtzPresetOption> preset = camera->ptzPreset(1);
        return preset.has_value() && preset->name == u"Dock";
    };
    ASSERT_TRUE(program->tapOnceUntil(save, stored, 5000, kImageJourneyTimeoutMs)) << "the head keeps it";
    const camsim::PtzPresetOption preset = *camera->ptzPreset(1);
    const camsim::PtzPosition head = camera->ptzPosition();
    EXPECT_EQ(preset.position.pan, head.pan);
    EXPECT_EQ(preset.position.tilt, head.tilt);
    EXPECT_EQ(preset.position.zoom, head.zoom);
    EXPECT_FALSE(camera->ptzPreset(0).has_value()) << "only the slot picked";
    closeWithScreenshot("journey2_preset");
}

// The live picture zoomed with the mouse wheel: the region the view then shows, about where the wheel
// turned, is asked of a camera that streams regions of interest.
TEST_F(JourneyImageReplayProgramTest, TheWheelOnTheLiveVideoZoomsIntoARegionOfThePicture) {
    camsim::CameraOptions options = testing_support::cameraOptions(89);
    options.regionsOfInterest = true;
    ASSERT_NO_FATAL_FAILURE(openImageSettings(options));
    // The screen has slid in: the video view stays where it is now.
    ASSERT_TRUE(program->waitForAnswer("settled", "ok yes", kImageJourneyTimeoutMs));
    const std::vector<float> view = testing_support::kelvaraFrameOf(*program, kImageJourneyVideo);
    ASSERT_EQ(view.size(), 4u);
    // A region's centre and size in 1/32768 of the picture (CONF_ROI: centre x, centre y, zoom, zoom).
    const auto region = [&](std::size_t at) {
        std::optional<std::vector<int>> last;
        for (const camsim::WriteRecord& write : camera->writes()) {
            if (write.code >> 16 == kImageJourneyRoiCommand && write.payload.size() == 8) {
                last = std::vector<int>{write.payload[0] << 8 | write.payload[1],
                                        write.payload[2] << 8 | write.payload[3],
                                        write.payload[4] << 8 | write.payload[5]};
            }
        }
        return last.has_value() ? (*last)[at] : -1;
    };
    // Four turns of three notches in at the middle of the picture, each notch a step of 1.1, until the
    // camera is asked for a region less than half the picture's size (the view's first frames may swallow
    // the early turns).
    const std::string wheel =
        "wheel " + std::to_string(view[0] + view[2] / 2) + " " + std::to_string(view[1] + view[3] / 2) + " 3";
    EXPECT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            for (int notch = 0; notch < 4; ++notch) {
                (void)program->command(wheel);
            }
            return testing_support::kelvaraWaitUntil(
                [&] {
                    const int zoom = region(2);
                    return zoom > 0 && zoom < 32768 / 2;
                },
                5000);
        },
        kImageJourneyTimeoutMs))
        << "the region asked for: " << region(2);
    EXPECT_NEAR(region(0), 16384, 32768 / 20) << "about the middle";
    EXPECT_NEAR(region(1), 16384, 32768 / 20) << "about the middle";
    closeWithScreenshot("journey2_zoom");
}

} // namespace
