// A camera's recordings replayed with the program as a user runs it, on an X server of the test's own,
// against a simulated camera on a loopback address that keeps six hours of recording, driven over the
// program's test-control socket: from the project's camera, its menu opens the calibration, whose player
// replays the camera's recordings on a timeline; a tap on the timeline moves the replay, and the picture
// follows. The journey keeps its last screenshot in the build folder (journeys/).

#include "support/kelvara_home.h"
#include "support/kelvara_process.h"
#include "support/kelvara_projects.h"
#include "support/kelvara_screens.h"
#include "support/model_fixture.h"
#include "support/voq_test_support.h"
#include "support/xvfb_server.h"

#include "camsim/camera.h"
#include "camsim/test_pattern.h"
#include "io/png.h"
#include "ui/icon_glyphs.h"
#include "utils/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::KelvaraHome;
using testing_support::KelvaraProcess;

// The program reaches the camera and its recordings while the machine runs other tests.
constexpr int kReplayJourneyTimeoutMs = 240000;
// The calibration needs a window of at least 1024 x 700.
constexpr int kReplayJourneyWindowWidth = 1280;
constexpr int kReplayJourneyWindowHeight = 800;
constexpr const char* kReplayJourneyPlayer = "image_1-11#CaImageSourceControlPlayerView";
constexpr const char* kReplayJourneyTimeline = "image_1-16#UITimelineView";
constexpr const char* kReplayJourneyPlay = "image_1-8#UIButton";
// The player's tab of the camera's recordings and the play and pause glyphs of its play button.
constexpr const char* kReplayJourneyRecordingsTab = "\xEE\x8A\xAA"; // U+E2AA
constexpr std::uint32_t kReplayJourneyPlayGlyph = 77;

testing_support::XvfbServer gReplayJourneyServer;

std::string replayJourneyUtf8(const char16_t* text) {
    std::size_t units = 0;
    while (text != nullptr && text[units] != 0) {
        ++units;
    }
    std::string out(units * 3, '\0');
    out.resize(utils::convertUtf16ToUtf8(text, units * 2, out.data(), out.size()));
    return out;
}

// The rows of a screenshot from `top` down, RGBA, and the screenshot's width; empty when the file cannot be
// read.
std::vector<std::uint8_t> replayJourneyRowsBelow(const std::string& path, std::uint32_t top,
                                                 std::uint32_t* width = nullptr) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    io::PNGImage image = io::decodePNG(nullptr, file.data(), file.size());
    std::vector<std::uint8_t> rows;
    if (image.pixels != nullptr && top < image.height) {
        rows.assign(image.pixels + std::size_t(top) * image.stride,
                    image.pixels + std::size_t(image.height) * image.stride);
    }
    if (width != nullptr) {
        *width = image.width;
    }
    io::freePNG(&image);
    return rows;
}

// The longest run of pixels matching `match` in row `y` of RGBA rows `width` wide, between columns `from`
// and `to`: its first pixel and its length (0 when there is none).
template<typename Match>
std::pair<std::size_t, std::size_t> replayJourneyLongestRun(const std::vector<std::uint8_t>& rows,
                                                            std::size_t width, std::size_t y,
                                                            std::size_t from, std::size_t to, Match match) {
    std::pair<std::size_t, std::size_t> best{0, 0};
    std::size_t start = 0;
    std::size_t length = 0;
    for (std::size_t x = from; x < std::min(to, width) && (y + 1) * width * 4 <= rows.size(); ++x) {
        const std::uint8_t* p = rows.data() + (y * width + x) * 4;
        if (!match(p)) {
            length = 0;
            continue;
        }
        start = length == 0 ? x : start;
        if (++length > best.second) {
            best = {start, length};
        }
    }
    return best;
}

// Where the simulated camera's moving box stands in the stage's picture, in the camera's own pixels from
// the picture's left edge; -1 when the picture is not found. The picture is found by its colour bars: its
// top row is the first whose yellow run (the second bar) is wider than the strip's thumbnail's; the yellow
// bar's start and the end of the black bar (the last, at the picture's right edge) give its scale and left
// edge. The box is the pure white run on its middle row (the first bar is a tinted white, the stage beside
// the picture is left out), measured by its middle so that the blur of the scaled edges cancels out.
float replayJourneyBoxLeft(const std::vector<std::uint8_t>& rows, std::size_t width,
                           const camsim::VideoLine& line) {
    const std::size_t height = width == 0 ? 0 : rows.size() / 4 / width;
    auto yellow = [](const std::uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] < 100; };
    auto black = [](const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}) < 80; };
    auto white = [](const std::uint8_t* p) { return p[0] >= 252 && p[1] >= 252 && p[2] >= 252; };
    const double barWidth = line.width / 8.0;
    // The box's middle row as the pattern places it: centred on the upper half of the picture above the
    // band.
    const int boxSize = camsim::TestPattern::kBoxSize;
    const int boxMiddle = std::max(0, line.height * 3 / 4 / 2 - boxSize / 2) + boxSize / 2;
    for (std::size_t y = 0; y + 2 < height; ++y) {
        const auto bar = replayJourneyLongestRun(rows, width, y + 2, 0, width, yellow);
        if (bar.second < 30) {
            continue;
        }
        const auto last = replayJourneyLongestRun(rows, width, y + 2, bar.first, width, black);
        const double right = static_cast<double>(last.first + last.second);
        const double scale = (right - static_cast<double>(bar.first)) / (line.width - barWidth);
        const double left = static_cast<double>(bar.first) - barWidth * scale;
        if (last.second == 0 || scale <= 0 || left < 0) {
            return -1;
        }
        const std::size_t row = y + static_cast<std::size_t>(boxMiddle * scale);
        const auto box = replayJourneyLongestRun(rows, width, row, static_cast<std::size_t>(std::ceil(left)),
                                                 static_cast<std::size_t>(right), white);
        if (box.second == 0) {
            return -1;
        }
        const double middle = static_cast<double>(box.first) + static_cast<double>(box.second) / 2;
        return static_cast<float>((middle - left) / scale - boxSize / 2.0);
    }
    return -1;
}

class JourneyReplayExportProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gReplayJourneyServer.start("1400x900x24")); }
    static void TearDownTestSuite() { gReplayJourneyServer.stop(); }

    void TearDown() override {
        if (HasFailure() && program) {
            // Where the journey stopped, kept beside the others.
            std::filesystem::create_directories(KV_JOURNEY_SHOTS);
            (void)program->command(std::string("screenshot ") + KV_JOURNEY_SHOTS +
                                   "/journey2_replay_failed.png");
        }
        program.reset();
        camera.reset();
        if (!home.root.empty()) {
            std::filesystem::remove_all(home.root);
        }
    }

    // The program started on a project holding the simulated camera, the project opened, the camera's
    // certificate accepted on its basic setup page and the calibration opened from the camera's menu, its
    // first stage's help closed.
    void openCalibration(const camsim::CameraOptions& options) {
        ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-journey2r"));
        ASSERT_TRUE(
            testing_support::placeKelvaraWindow(home, kReplayJourneyWindowWidth, kReplayJourneyWindowHeight));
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
        ASSERT_TRUE(program->waitUntilReady(kReplayJourneyTimeoutMs));
        ASSERT_TRUE(testing_support::openKelvaraProjectAndTrustItsCamera(
            *program, "Quay", "Quay-Side-42", [&] { return camera->namedLoginCount() > 0; },
            kReplayJourneyTimeoutMs));
        ASSERT_TRUE(tapUntil("Back to Overview", "No calibration started yet"));
        // The menu's calibration line is scrolled up from under the action panel.
        (void)program->waitForAnswer("settled", "ok yes", kReplayJourneyTimeoutMs);
        ASSERT_EQ(program->command("drag 800 600 800 250"), "ok");
        ASSERT_TRUE(tapUntil("No calibration started yet", kReplayJourneyPlayer));
        // The first time, the first stage's help comes up; the installer closes it.
        ASSERT_TRUE(testing_support::kelvaraWaitUntil(
            [&] { return found("lightb9-1#UIButton") && program->command("settled") == "ok yes"; },
            kReplayJourneyTimeoutMs));
        ASSERT_TRUE(tapUntil("lightb9-1#UIButton", "lightb9-1#UIButton", false));
    }
    bool found(const std::string& query) const {
        return program->command("find " + query).rfind("ok", 0) == 0;
    }
    bool tapUntil(const std::string& query, const std::string& then, bool present = true) const {
        return program->tapWhenSettledUntil(query, then, present, kReplayJourneyTimeoutMs);
    }
    // The window below the player bar (the stage with the camera's picture), as a screenshot shows it, and
    // the screenshot's width.
    std::vector<std::uint8_t> pictureNow(const std::string& name, std::uint32_t* width = nullptr) const {
        const std::vector<float> player = testing_support::kelvaraFrameOf(*program, kReplayJourneyPlayer);
        std::filesystem::create_directories(KV_JOURNEY_SHOTS);
        const std::string path = std::string(KV_JOURNEY_SHOTS) + "/" + name + ".png";
        if (player.size() != 4 || program->command("screenshot " + path) != "ok") {
            return {};
        }
        return replayJourneyRowsBelow(path, static_cast<std::uint32_t>(player[1] + player[3]) + 4, width);
    }
    // A picture that stays as it is over the next frames drawn (none of them brings a new one).
    std::vector<std::uint8_t> stillPicture(const std::string& name) const {
        std::vector<std::uint8_t> still;
        EXPECT_TRUE(testing_support::kelvaraWaitUntil(
            [&] {
                const std::vector<std::uint8_t> first = pictureNow(name);
                const std::string frames = program->command("frames");
                (void)testing_support::kelvaraWaitUntil([&] { return program->command("frames") != frames; },
                                                        5000);
                (void)program->waitForAnswer("settled", "ok yes", 5000);
                still = pictureNow(name);
                return !first.empty() && first == still;
            },
            kReplayJourneyTimeoutMs))
            << "the paused replay's picture stands still";
        return still;
    }
    // A tap on the timeline's time axis at `fraction` of its width.
    bool tapTimelineAt(float fraction) const {
        const std::vector<float> timeline = testing_support::kelvaraFrameOf(*program, kReplayJourneyTimeline);
        if (timeline.size() != 4) {
            return false;
        }
        const std::string x = std::to_string(timeline[0] + timeline[2] * fraction);
        const std::string y = std::to_string(timeline[1] + timeline[3] / 4);
        return program->command("drag " + x + " " + y + " " + x + " " + y) == "ok";
    }
    // The middle of the timeline's playhead (its red marker) across the window, as a screenshot shows it;
    // -1 when it is not drawn.
    float playheadX(const std::string& name) const {
        const std::vector<float> timeline = testing_support::kelvaraFrameOf(*program, kReplayJourneyTimeline);
        std::filesystem::create_directories(KV_JOURNEY_SHOTS);
        const std::string path = std::string(KV_JOURNEY_SHOTS) + "/" + name + ".png";
        if (timeline.size() != 4 || program->command("screenshot " + path) != "ok") {
            return -1;
        }
        std::uint32_t shotWidth = 0;
        const std::vector<std::uint8_t> rows =
            replayJourneyRowsBelow(path, static_cast<std::uint32_t>(timeline[1]), &shotWidth);
        const std::size_t width = shotWidth;
        if (width == 0) {
            return -1;
        }
        const std::size_t height = std::min(rows.size() / 4 / width, static_cast<std::size_t>(timeline[3]));
        double sum = 0;
        std::size_t count = 0;
        for (std::size_t y = 0; y < height; ++y) {
            for (std::size_t x = static_cast<std::size_t>(timeline[0]); x < width; ++x) {
                const std::uint8_t* p = rows.data() + (y * width + x) * 4;
                if (p[0] > 200 && p[1] < 90 && p[2] < 90) {
                    sum += static_cast<double>(x);
                    ++count;
                }
            }
        }
        return count == 0 ? -1.0f : static_cast<float>(sum / static_cast<double>(count));
    }
    // Whether the rows show a picture, not an empty stage: a twentieth of the pixels or more are of a strong
    // colour (the stage around the picture is white and light grey).
    static bool showsPicture(const std::vector<std::uint8_t>& rows) {
        std::size_t coloured = 0;
        for (std::size_t i = 0; i + 3 < rows.size(); i += 4) {
            coloured += std::min({rows[i], rows[i + 1], rows[i + 2]}) < 100 ? 1 : 0;
        }
        return coloured > rows.size() / 4 / 20;
    }
    void closeWithScreenshot(const std::string& name) const {
        testing_support::closeKelvaraWithScreenshot(*program, name, kReplayJourneyTimeoutMs);
    }

    std::unique_ptr<camsim::Camera> camera;
    std::unique_ptr<KelvaraProcess> program;
    KelvaraHome home;
};

// The player's recordings tab shows the camera's recording on a timeline; a tap on the timeline puts its
// playhead, from which the replay plays, where it was tapped: a quarter in, then a tenth in (the recording
// ends about a third of the way in, where the timeline's "now" stands).
TEST_F(JourneyReplayExportProgramTest, ATapOnTheTimelinePutsTheReplaysPlayheadThere) {
    ASSERT_NO_FATAL_FAILURE(openCalibration(testing_support::cameraOptions(141)));
    ASSERT_TRUE(tapUntil(kReplayJourneyRecordingsTab, kReplayJourneyTimeline));
    EXPECT_TRUE(found("REPLAY"));
    for (const float fraction : {0.25f, 0.1f}) {
        const std::vector<float> timeline = testing_support::kelvaraFrameOf(*program, kReplayJourneyTimeline);
        ASSERT_EQ(timeline.size(), 4u);
        const float x = timeline[0] + timeline[2] * fraction;
        ASSERT_TRUE(tapTimelineAt(fraction));
        EXPECT_TRUE(testing_support::kelvaraWaitUntil(
            [&] {
                const float playhead = playheadX("journey2_replay_timeline");
                return playhead > x - 8 && playhead < x + 8;
            },
            kReplayJourneyTimeoutMs))
            << "the playhead at " << x << ", not at " << playheadX("journey2_replay_timeline");
    }
    closeWithScreenshot("journey2_replay");
}

// The replay shows the camera's recorded picture on the stage; the play button pauses it, and paused, the
// picture stands still; a tap elsewhere on the timeline moves the replay there: the camera sends the one
// picture of the sought time, and the stage shows that picture (its moving box stands where the pattern puts
// it at that time).
TEST_F(JourneyReplayExportProgramTest, ThePausedReplaysPictureFollowsATapOnTheTimeline) {
    ASSERT_NO_FATAL_FAILURE(openCalibration(testing_support::cameraOptions(142)));
    ASSERT_TRUE(tapUntil(kReplayJourneyRecordingsTab, kReplayJourneyTimeline));
    ASSERT_TRUE(tapTimelineAt(0.25f));
    EXPECT_TRUE(testing_support::kelvaraWaitUntil(
        [&] { return showsPicture(pictureNow("journey2_replay_playing")); }, kReplayJourneyTimeoutMs))
        << "the replay's picture";
    // The play button pauses the replay.
    const std::string play = replayJourneyUtf8(ui::getIconGlyph(kReplayJourneyPlayGlyph));
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            if (program->command(std::string("text ") + kReplayJourneyPlay) == "ok " + play) {
                return true;
            }
            (void)program->command(std::string("tap ") + kReplayJourneyPlay);
            return program->waitForAnswer(std::string("text ") + kReplayJourneyPlay, "ok " + play, 5000);
        },
        kReplayJourneyTimeoutMs))
        << "the replay paused";
    const std::vector<std::uint8_t> paused = stillPicture("journey2_replay_paused");
    ASSERT_FALSE(paused.empty());
    const std::uint64_t pausedAt = camera->replayPositionMs();
    ASSERT_TRUE(tapTimelineAt(0.1f));
    ASSERT_TRUE(testing_support::kelvaraWaitUntil([&] { return camera->replayPositionMs() != pausedAt; },
                                                  kReplayJourneyTimeoutMs))
        << "the camera replays from the sought time";
    const camsim::VideoLine line = camera->options().lines.front();
    const camsim::TestPattern pattern(line.width, line.height);
    int expected = -1;
    float shown = -1;
    EXPECT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            // The camera's pictures are numbered from 2000-01-01 at its frame rate.
            const std::uint64_t sought = camera->replayPositionMs();
            expected = pattern.boxLeft(static_cast<int64_t>(
                sought * static_cast<std::uint64_t>(std::max(1, line.framesPerSecond)) / 1000));
            std::uint32_t width = 0;
            const std::vector<std::uint8_t> now = pictureNow("journey2_replay_moved", &width);
            shown = replayJourneyBoxLeft(now, width, line);
            return !now.empty() && now != paused && std::fabs(shown - static_cast<float>(expected)) <= 2;
        },
        kReplayJourneyTimeoutMs))
        << "the picture of the sought time: its box at " << expected << ", not at " << shown;
    closeWithScreenshot("journey2_replay_picture");
}

} // namespace
