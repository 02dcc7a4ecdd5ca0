// The camera calibration in the program as a user meets it, on an X server of the test's own, against a
// simulated camera on a loopback address, driven over the program's test-control socket: opened from a
// project's camera (its menu's "Calibration"), worked in and exported through the desktop's file chooser,
// then left back to the workspace; opened on its own with the program's "calibration" option, from its
// landing page and side navigation to a camera typed by its address; and a whole calibration of such a
// camera, marked stage by stage on its picture and written into the camera. Each keeps its last screenshot
// in the build folder (journeys/).

#include "support/ca_synthetic_scene.h"
#include "support/kelvara_home.h"
#include "support/kelvara_process.h"
#include "support/kelvara_projects.h"
#include "support/kelvara_screens.h"
#include "support/model_fixture.h"
#include "support/voq_test_support.h"
#include "support/x_person.h"
#include "support/xvfb_server.h"

#include "camsim/camera.h"
#include "io/png.h"
#include "io/stream.h"
#include "project/ca_project_file.h"
#include "utils/memory.h"
#include "video/camera_calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::KelvaraHome;
using testing_support::KelvaraProcess;
using testing_support::ProgramProjects;

// The program waits for the camera and the calibration's pictures while the machine runs other tests.
constexpr int kCaJourneyTimeoutMs = 240000;
// The calibration needs a window of at least 1024 x 700.
constexpr int kCaJourneyWindowWidth = 1280;
constexpr int kCaJourneyWindowHeight = 800;
// The camera's stored calibrations, as the calibration's state query reads them.
constexpr std::uint32_t kCaJourneyReadCalibration = 0x0C340C30;

// The pictures of the simulated camera's video line.
constexpr float kCaJourneyFrameWidth = 320;
constexpr float kCaJourneyFrameHeight = 240;
// The real sizes the installer types for the elements drawn in the perspective stage.
constexpr double kCaJourneyGroundLength = 2.5;
constexpr double kCaJourneyVerticalHeight = 1.8;
// The verification person's height.
constexpr double kCaJourneyPersonHeight = 1.8;

testing_support::XvfbServer gCaJourneyServer;

// What the installer marks on the camera's picture, in image units: three lines along structures that are
// straight in reality, drawn through the lens; ground lines of 2.5 m, and vertical lines of 1.8 m from their
// base up. They are the picture of a camera 4 m up, tilted 35 degrees down and rolled 4 degrees, whose
// lens bends straight lines outward.
struct CaJourneyMarks {
    static constexpr double kHeight = 4.0;

    std::vector<std::vector<CaPoint>> straight;
    std::vector<std::array<CaPoint, 2>> ground;
    std::vector<std::array<CaPoint, 2>> vertical;

    static ca_synthetic::PerspectiveCamera camera() {
        using namespace ca_synthetic;
        return {kHeight, perspectiveDegrees(35.0), perspectiveDegrees(4.0), 1.1, 0.06, 0.0};
    }
    // Where the feet and the head of a person standing on the ground seen at (u, v) appear in the picture,
    // through the lens, in image units.
    static std::array<CaPoint, 2> person(double u, double v) {
        ca_synthetic::PerspectiveScene scene(camera(), 0.0);
        const ca_synthetic::PerspectiveWorld g = scene.ground(u, v);
        return {scene.image(g, false), scene.image({g.x, g.y, kCaJourneyPersonHeight}, false)};
    }

    static CaJourneyMarks make() {
        using namespace ca_synthetic;
        const PerspectiveCamera camera = CaJourneyMarks::camera();
        CaJourneyMarks marks;
        const CaKernelInput lines = perspectiveSceneInput(camera, PerspectiveLensGiven::FromLines);
        for (uint32_t i = 0; i < lines.polylines.lineCount; ++i) {
            const CaPolyline& line = lines.polylines.lines[i];
            marks.straight.emplace_back(line.points, line.points + line.pointCount);
        }
        PerspectiveScene scene(camera, 0.0);
        // Along the view and across it, in the lower half of the picture.
        const double groundAt[4][3] = {
            {0.3, 0.7, 0.0}, {0.7, 0.8, 0.0}, {0.45, 0.88, 1.5708}, {0.6, 0.62, 1.5708}};
        for (const auto& at : groundAt) {
            const PerspectiveWorld g = scene.ground(at[0], at[1]);
            const PerspectiveWorld end{g.x + kCaJourneyGroundLength * std::sin(at[2]),
                                       g.y + kCaJourneyGroundLength * std::cos(at[2]), 0};
            marks.ground.push_back({scene.image(g, false), scene.image(end, false)});
        }
        const double verticalAt[3][2] = {{0.2, 0.75}, {0.5, 0.7}, {0.82, 0.78}};
        for (const auto& at : verticalAt) {
            const PerspectiveWorld g = scene.ground(at[0], at[1]);
            marks.vertical.push_back(
                {scene.image(g, false), scene.image({g.x, g.y, kCaJourneyVerticalHeight}, false)});
        }
        return marks;
    }
    // Every point lies well inside the picture.
    bool insidePicture() const {
        const auto inside = [](const CaPoint& p) {
            return p.x > 0.03f && p.x < 0.97f && p.y > 0.03f && p.y < 0.97f;
        };
        for (const auto& line : straight) {
            for (const CaPoint& p : line) {
                if (!inside(p)) {
                    return false;
                }
            }
        }
        for (const auto& set : {ground, vertical}) {
            for (const auto& line : set) {
                if (!inside(line[0]) || !inside(line[1])) {
                    return false;
                }
            }
        }
        return true;
    }
};

class CalibrationProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gCaJourneyServer.start("1400x900x24")); }
    static void TearDownTestSuite() { gCaJourneyServer.stop(); }

    void SetUp() override { ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-calibration")); }
    void TearDown() override {
        if (!home.root.empty()) {
            std::filesystem::remove_all(home.root);
        }
    }

    static bool found(const KelvaraProcess& program, const std::string& query) {
        return program.command("find " + query).rfind("ok", 0) == 0;
    }
    static bool waitFound(const KelvaraProcess& program, const std::string& query, bool present = true) {
        return testing_support::kelvaraWaitUntil([&] { return found(program, query) == present; },
                                                 kCaJourneyTimeoutMs);
    }
    static bool tapUntil(const KelvaraProcess& program, const std::string& query, const std::string& then,
                         bool present = true) {
        return program.tapWhenSettledUntil(query, then, present, kCaJourneyTimeoutMs);
    }
    static std::string keepScreenshot(const KelvaraProcess& program, const std::string& name) {
        std::filesystem::create_directories(KV_JOURNEY_SHOTS);
        const std::string path = std::string(KV_JOURNEY_SHOTS) + "/" + name + ".png";
        EXPECT_EQ(program.command("screenshot " + path), "ok");
        return path;
    }
    // The camera's colour bars across row `y` of a screenshot, left to right: yellow, then cyan, magenta
    // and blue (the colours a grey or an unconverted picture does not have).
    static bool showsColourBarsInRow(const std::string& path, std::uint32_t y) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        io::PNGImage image = io::decodePNG(nullptr, file.data(), file.size());
        if (image.pixels == nullptr || y >= image.height) {
            io::freePNG(&image);
            return false;
        }
        const auto isColour = [](const std::uint8_t* p, bool r, bool g, bool b) {
            return (p[0] > 180) == r && (p[1] > 180) == g && (p[2] > 180) == b && (p[0] < 80 || r) &&
                   (p[1] < 80 || g) && (p[2] < 80 || b);
        };
        struct Wanted {
            bool r, g, b;
        };
        // Yellow, cyan, magenta, blue.
        const Wanted order[] = {
            {true, true, false}, {false, true, true}, {true, false, true}, {false, false, true}};
        std::size_t next = 0;
        for (std::uint32_t x = 0; x < image.width && next < std::size(order); ++x) {
            const std::uint8_t* p = image.pixels + (std::size_t(y) * image.width + x) * 4;
            if (isColour(p, order[next].r, order[next].g, order[next].b)) {
                ++next;
            }
        }
        io::freePNG(&image);
        return next == std::size(order);
    }
    // The RGBA pixels of a screenshot; empty when it cannot be read.
    struct Shot {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint8_t> rgba;
    };
    static Shot readShot(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        io::PNGImage image = io::decodePNG(nullptr, file.data(), file.size());
        Shot shot;
        if (image.pixels != nullptr) {
            shot.width = image.width;
            shot.height = image.height;
            shot.rgba.assign(image.pixels, image.pixels + std::size_t(image.width) * image.height * 4);
        }
        io::freePNG(&image);
        return shot;
    }
    // The verification person's rows in the box (window units, clipped to the shot): its first and last row
    // and how many of its pixels show there; rows -1 when none does. The person is orange, lit or in shade,
    // a colour that neither the camera's colour bars and moving square nor their blurred edges have.
    struct Figure {
        int top = -1;
        int bottom = -1;
        int pixels = 0;
    };
    static Figure personIn(const Shot& shot, float left, float top, float right, float bottom) {
        Figure out;
        const auto clamp = [](float v, std::uint32_t limit) {
            return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(limit)));
        };
        for (int y = clamp(top, shot.height); y < clamp(bottom, shot.height); ++y) {
            for (int x = clamp(left, shot.width); x < clamp(right, shot.width); ++x) {
                const std::uint8_t* p = shot.rgba.data() + (std::size_t(y) * shot.width + std::size_t(x)) * 4;
                const int r = p[0];
                const int g = p[1];
                const int b = p[2];
                if (r > 100 && g * 100 > r * 45 && g * 100 < r * 72 && b * 100 < r * 20) {
                    out.top = out.top < 0 ? y : out.top;
                    out.bottom = y;
                    ++out.pixels;
                }
            }
        }
        return out;
    }
    // Taps the empty field titled `title` once the dialog holding it stands still, and types `text` into it.
    static bool typeInto(const KelvaraProcess& program, const std::string& title, const std::string& text) {
        return program.waitForAnswer("settled", "ok yes", kCaJourneyTimeoutMs) &&
               testing_support::kelvaraWaitUntil(
                   [&] {
                       (void)program.command("tap " + title);
                       return program.command("focused").find("#UITextField") != std::string::npos;
                   },
                   kCaJourneyTimeoutMs) &&
               program.command("type " + text) == "ok";
    }
    // The first stage's help comes up the first time the calibration starts; the installer closes it.
    static void closeHelpIfShown(const KelvaraProcess& program) {
        (void)program.waitForAnswer("settled", "ok yes", kCaJourneyTimeoutMs);
        if (found(program, "lightb9-1#UIButton")) {
            ASSERT_TRUE(tapUntil(program, "lightb9-1#UIButton", "lightb9-1#UIButton", false));
        }
    }
    // Where the camera's picture lands in the active stage, in window units: the frame the stage's picture
    // view reports, the picture fitted into it with its aspect kept, centred, rounded down to whole points.
    static bool pictureRect(const KelvaraProcess& program, std::array<float, 4>* rect) {
        std::istringstream in(program.command("find castco0-1#CaBasicImageSourceView"));
        std::string ok;
        float x = 0, y = 0, w = 0, h = 0;
        if (!(in >> ok >> x >> y >> w >> h) || ok != "ok" || w <= 0 || h <= 0) {
            return false;
        }
        const float aspect = kCaJourneyFrameWidth / kCaJourneyFrameHeight;
        float width = w;
        float height = h;
        if (w / h > aspect) {
            width = std::floor(h * aspect);
        } else {
            height = std::floor(w / aspect);
        }
        *rect = {x + std::floor((w - width) / 2), y + std::floor((h - height) / 2), width, height};
        return true;
    }
    // A stroke through the points (image units) on the active stage's picture.
    static void strokeOnPicture(const KelvaraProcess& program, const std::vector<CaPoint>& points) {
        std::array<float, 4> rect{};
        ASSERT_TRUE(pictureRect(program, &rect));
        std::string line = "drag";
        char number[48];
        for (const CaPoint& p : points) {
            std::snprintf(number, sizeof number, " %.1f %.1f", static_cast<double>(rect[0] + p.x * rect[2]),
                          static_cast<double>(rect[1] + p.y * rect[3]));
            line += number;
        }
        ASSERT_EQ(program.command(line), "ok");
    }
    // Taps a stage tab once the update has opened it; its help comes up the first time and is closed.
    void enterStage(const KelvaraProcess& program, const std::string& tab, const std::string& panel) {
        ASSERT_TRUE(program.waitForAnswer("enabled " + tab, "ok yes", kCaJourneyTimeoutMs)) << tab;
        ASSERT_TRUE(tapUntil(program, tab, panel)) << tab;
        ASSERT_NO_FATAL_FAILURE(closeHelpIfShown(program));
    }
    void expectThePersonFollowsTheMouse(const KelvaraProcess& program) {
        std::array<float, 4> rect{};
        ASSERT_TRUE(pictureRect(program, &rect));
        const auto onScreen = [&](const CaPoint& p) {
            return std::array<float, 2>{rect[0] + p.x * rect[2], rect[1] + p.y * rect[3]};
        };
        const std::array<CaPoint, 2> start = CaJourneyMarks::person(0.3, 0.8);
        const std::array<CaPoint, 2> end = CaJourneyMarks::person(0.62, 0.7);
        const std::array<float, 2> from = onScreen(start[0]);
        const std::array<float, 2> feet = onScreen(end[0]);
        const std::array<float, 2> head = onScreen(end[1]);
        const float tall = feet[1] - head[1];
        ASSERT_GT(tall, 20.0f) << "a person there is tall enough to measure on the screen";
        const Shot none = readShot(keepScreenshot(program, "calibration_person_none"));
        ASSERT_GT(none.width, 0u);
        EXPECT_EQ(personIn(none, rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3]).pixels, 0)
            << "no person before the installer puts one down";

        testing_support::XPerson person;
        ASSERT_TRUE(testing_support::kelvaraWaitUntil([&] { return person.attach(kCaJourneyWindowWidth); },
                                                      kCaJourneyTimeoutMs));
        person.drag(from[0], from[1], feet[0], feet[1], 30);
        // The person stands in a column about the feet, from the feet up to where 1.8 m reach there. The
        // drag's moves are drawn one after the other, and on a loaded machine a shot can still show the
        // person where an earlier move put it: the shots are taken until the person stands where it was let
        // go (or the deadline passes, and the last shot is judged).
        const float tolerance = 0.1f * tall + 3.0f;
        Figure figure;
        Shot placed;
        ASSERT_TRUE(testing_support::kelvaraWaitUntil(
                        [&] {
                            placed = readShot(keepScreenshot(program, "calibration_person_placed"));
                            figure = personIn(placed, feet[0] - tall, head[1] - tall, feet[0] + tall,
                                              feet[1] + tall);
                            return figure.pixels > 50 &&
                                   std::fabs(static_cast<float>(figure.bottom) - feet[1]) <= tolerance &&
                                   std::fabs(static_cast<float>(figure.top) - head[1]) <= tolerance;
                        },
                        kCaJourneyTimeoutMs) ||
                    figure.pixels > 50)
            << "no person where it was let go";
        EXPECT_NEAR(static_cast<float>(figure.bottom), feet[1], tolerance) << "the feet on the ground";
        EXPECT_NEAR(static_cast<float>(figure.top), head[1], tolerance) << "as tall as 1.8 m there";
        EXPECT_EQ(personIn(placed, rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3]).pixels,
                  figure.pixels)
            << "one person, and none left where the drag began";
    }
    // The installer accepted this camera's certificate once; the program keeps it with its own. The window
    // opens at the journeys' size.
    void trustAndPlace(const camsim::Camera& camera) {
        const std::string certificates = home.root + "/config/kelvara/certificates";
        std::filesystem::create_directories(certificates);
        std::ofstream pinned(certificates + "/Kelvara.devices.pem", std::ios::binary);
        pinned << camera.certificatePem();
        pinned.close();
        ASSERT_TRUE(pinned.good());
        ASSERT_TRUE(testing_support::placeKelvaraWindow(home, kCaJourneyWindowWidth, kCaJourneyWindowHeight));
    }

    // The calibration's start page: a Varneth camera by its address and service password.
    void connectTo(const KelvaraProcess& program, const camsim::Camera& camera) {
        ASSERT_TRUE(waitFound(program, "Camera calibration"));
        ASSERT_TRUE(tapUntil(program, "Varneth camera", "URL"));
        ASSERT_TRUE(typeInto(program, "URL", camera.address()));
        ASSERT_TRUE(typeInto(program, "Password", camera.options().servicePassword));
        ASSERT_TRUE(tapUntil(program, "OK", "URL", false));
        ASSERT_TRUE(waitFound(program, camera.address()));
        ASSERT_NO_FATAL_FAILURE(closeHelpIfShown(program));
    }

    // A perspective view at near range opens the distortion stage, where the straight lines are drawn.
    void drawStraightLinesInTheDistortionStage(const KelvaraProcess& program, const CaJourneyMarks& marks) {
        ASSERT_TRUE(testing_support::kelvaraWaitUntil(
            [&] {
                (void)program.command("tap Near range");
                return program.waitForAnswer("enabled DISTORTION", "ok yes", 5000);
            },
            kCaJourneyTimeoutMs));
        ASSERT_NO_FATAL_FAILURE(enterStage(program, "DISTORTION", "castre0-2#UIView"));
        ASSERT_TRUE(testing_support::kelvaraWaitUntil(
            [&] {
                std::array<float, 4> rect{};
                return pictureRect(program, &rect);
            },
            kCaJourneyTimeoutMs));
        for (const auto& line : marks.straight) {
            ASSERT_NO_FATAL_FAILURE(strokeOnPicture(program, line));
        }
    }

    void closeAndExpectExit(KelvaraProcess& program) {
        EXPECT_EQ(program.command("close"), "ok");
        EXPECT_EQ(program.waitExit(kCaJourneyTimeoutMs), 0);
    }

    KelvaraHome home;
};

// The project's camera is reached, its menu opens the calibration for its video line (its first stage's
// help the first time only); the calibration reads the camera's stored calibrations, shows its stages with
// the live picture's controls over the camera's picture in its colours, exports its file to where the file
// chooser says, and the leave button goes back to the camera, whose calibration file is then in the project.
TEST_F(CalibrationProgramTest, TheCameraMenuOpensTheCalibrationWhichExportsAndGoesBack) {
    std::unique_ptr<camsim::Camera> camera =
        testing_support::voq::startCamera(testing_support::cameraOptions(131));
    ASSERT_TRUE(camera);
    {
        ProgramProjects projects(home);
        // The camera as the project describes it: its address, MAC address and passwords.
        projects.add(u"Quay", "Quay-Side-42", 1, [&](project::Device& entry, int) {
            testing_support::describeSimulatedCamera(entry, *camera);
            // The project takes the camera's settings once it has read them, so that its basic setup
            // page offers the way back to the overview (a camera whose settings differ offers the write).
            entry.takeSettingsFromCamera = 1;
        });
    }
    ASSERT_TRUE(testing_support::placeKelvaraWindow(home, kCaJourneyWindowWidth, kCaJourneyWindowHeight));
    const std::string exported = home.root + "/Quay camera";
    testing_support::KelvaraWithFileChooser chooser;
    ASSERT_TRUE(chooser.start(home, exported, {"-language", "en-US"})) << chooser.error();
    KelvaraProcess& program = chooser.program();
    ASSERT_TRUE(program.waitUntilReady(kCaJourneyTimeoutMs));

    // Into the project, the camera reached and its certificate accepted on its basic setup page.
    ASSERT_TRUE(tapUntil(program, "Continue", "Select a project or create a new one."));
    ASSERT_TRUE(tapUntil(program, "Quay", "Enter password"));
    ASSERT_TRUE(testing_support::kelvaraTypeIntoFocus(program, "Quay-Side-42", kCaJourneyTimeoutMs));
    ASSERT_EQ(program.command("key enter"), "ok");
    ASSERT_TRUE(waitFound(program, "projwo0-1#UIView"));
    ASSERT_TRUE(tapUntil(program, "Basic setup", "Accept certificate"));
    ASSERT_TRUE(tapUntil(program, "Accept certificate", "certvi0-4#UIButton"));
    ASSERT_TRUE(testing_support::acceptKelvaraCertificate(
        program, [&] { return camera->namedLoginCount() > 0; }, kCaJourneyTimeoutMs));
    ASSERT_TRUE(tapUntil(program, "Back to Overview", "No calibration started yet"));

    // The camera menu's calibration line, scrolled up from under the action panel, opens the calibration
    // at its first stage.
    (void)program.waitForAnswer("settled", "ok yes", kCaJourneyTimeoutMs);
    ASSERT_EQ(program.command("drag 800 600 800 250"), "ok");
    ASSERT_TRUE(tapUntil(program, "No calibration started yet", "root_c0-6#UIView"));
    // The first time, the first stage's help comes up; the installer closes it.
    ASSERT_TRUE(waitFound(program, "lightb9-1#UIButton"));
    ASSERT_NO_FATAL_FAILURE(closeHelpIfShown(program));
    for (const char* stage : {"SCENARIO", "DISTORTION", "PERSPECTIVE", "FINISH"}) {
        EXPECT_TRUE(found(program, stage)) << stage;
    }
    // It works with the camera: the live picture's controls stand above the stage, and the camera is asked
    // for the calibrations it keeps.
    EXPECT_TRUE(waitFound(program, "LIVE"));
    EXPECT_TRUE(testing_support::kelvaraWaitUntil(
        [&] { return camera->requestCount(kCaJourneyReadCalibration) > 0; }, kCaJourneyTimeoutMs));
    // The later stages open once the scenario is told; until then a tap on one keeps the first stage with
    // the live picture's controls.
    ASSERT_EQ(program.command("tap DISTORTION"), "ok");
    (void)program.waitForAnswer("settled", "ok yes", kCaJourneyTimeoutMs);
    EXPECT_TRUE(found(program, "LIVE"));
    // The stage shows the camera's live picture in its colours.
    EXPECT_TRUE(testing_support::kelvaraWaitUntil(
        [&] { return showsColourBarsInRow(keepScreenshot(program, "calibration_stages"), 300); },
        kCaJourneyTimeoutMs));

    // "Export calibration file" in the more menu: the file chooser names the file, the calibration
    // writes it there for this camera.
    ASSERT_TRUE(tapUntil(program, "root_c0-10#UIMoreControl", "Export calibration file"));
    ASSERT_TRUE(tapUntil(program, "Export calibration file", "Export calibration file", false));
    const std::string file = exported + ".calproj";
    ASSERT_TRUE(testing_support::kelvaraWaitUntil([&] { return std::filesystem::is_regular_file(file); },
                                                  kCaJourneyTimeoutMs))
        << file;
    std::ifstream log(chooser.log());
    std::string call;
    ASSERT_TRUE(std::getline(log, call));
    EXPECT_NE(call.find("SaveFile"), std::string::npos) << call;
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    io::FileRWStream reader(stream, true);
    CaProjectDataInfo info;
    CaProjectInfo head;
    ASSERT_TRUE(readCalProjectInfo(&info, &head, &reader));
    EXPECT_EQ(head.source_type, CaProjectData::SourceCamera);
    EXPECT_EQ(std::memcmp(head.mac, camera->mac().data(), 6), 0);
    EXPECT_EQ(info.views.size(), 1u);

    // The leave button saves the calibration into the project and goes back to the camera.
    ASSERT_TRUE(tapUntil(program, "root_c0-7#UIButton", "root_c0-6#UIView", false));
    EXPECT_TRUE(waitFound(program, "Basic setup"));
    keepScreenshot(program, "calibration_left");

    // Opened again from the same line, the calibration comes without its help: it was seen.
    (void)program.waitForAnswer("settled", "ok yes", kCaJourneyTimeoutMs);
    ASSERT_EQ(program.command("drag 800 600 800 250"), "ok");
    const std::string line =
        found(program, "Camera is calibrated") ? "Camera is calibrated" : "No calibration started yet";
    ASSERT_TRUE(tapUntil(program, line, "root_c0-6#UIView"));
    (void)program.waitForAnswer("settled", "ok yes", kCaJourneyTimeoutMs);
    EXPECT_FALSE(found(program, "lightb9-1#UIButton"));
    ASSERT_TRUE(tapUntil(program, "root_c0-7#UIButton", "root_c0-6#UIView", false));
    closeAndExpectExit(program);
    bool saved = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.root + "/config/kelvara")) {
        saved = saved || entry.path().extension() == ".calproj";
    }
    EXPECT_TRUE(saved) << "the calibration's file is kept with the project";
}

// With the "calibration" option the program opens the calibration on its own over the start screen: its
// landing page beside the side navigation. "Varneth camera" asks for the camera's address and login and
// starts a project for it; the camera's certificate is one the program has not accepted, which the
// connecting dialog says, and Cancel works offline. The leave button goes back to the start screen.
TEST_F(CalibrationProgramTest, TheCalibrationOptionOpensItOnItsOwnFromItsLandingPage) {
    std::unique_ptr<camsim::Camera> camera =
        testing_support::voq::startCamera(testing_support::cameraOptions(132));
    ASSERT_TRUE(camera);
    ASSERT_TRUE(testing_support::placeKelvaraWindow(home, kCaJourneyWindowWidth, kCaJourneyWindowHeight));
    KelvaraProcess program(home, {"-language", "en-US", "-calibration"});
    ASSERT_TRUE(waitFound(program, "Camera calibration"));
    for (const char* entry : {"Open project", "Save project", "Varneth camera", "Varneth Relvane", "Image",
                              "Export project", "Reset user data"}) {
        EXPECT_TRUE(found(program, entry)) << entry;
    }
    keepScreenshot(program, "calibration_landing");

    ASSERT_TRUE(tapUntil(program, "Varneth camera", "URL"));
    ASSERT_TRUE(typeInto(program, "URL", camera->address()));
    ASSERT_TRUE(typeInto(program, "Password", camera->options().servicePassword));
    EXPECT_TRUE(program.waitForAnswer("text URL", "ok " + camera->address(), kCaJourneyTimeoutMs));
    ASSERT_TRUE(tapUntil(program, "OK", "URL", false));
    // The project is named after the camera's address; its page goes and the stages come.
    ASSERT_TRUE(waitFound(program, camera->address()));
    EXPECT_TRUE(waitFound(program, "Camera calibration", false));
    ASSERT_TRUE(waitFound(program, "Untrusted certificate"));
    ASSERT_TRUE(tapUntil(program, "Cancel", "Untrusted certificate", false));
    ASSERT_NO_FATAL_FAILURE(closeHelpIfShown(program));
    keepScreenshot(program, "calibration_standalone_project");

    // The menu button brings the side navigation back with the project's page beside it; its close
    // button, where it is drawn, takes both away again.
    ASSERT_TRUE(tapUntil(program, "root_c0-8#UIButton", "root_c0-4#ProjectPage"));
    keepScreenshot(program, "calibration_standalone_menu");
    ASSERT_TRUE(tapUntil(program, "sidena9-1#UIButton", "root_c0-4#ProjectPage", false));
    ASSERT_TRUE(tapUntil(program, "root_c0-7#UIButton", "Mode selection"));
    closeAndExpectExit(program);
}

// A whole calibration on the program's own: the camera typed by its address (its certificate accepted
// before), its live picture in the stages; the scenario chosen, three lines along straight structures
// drawn on the picture in the distortion stage, ground and vertical lines drawn with their real sizes in
// the perspective stage; the finish stage shows the solved camera and writes the calibration into it,
// which the camera then keeps with the height the kernel found.
TEST_F(CalibrationProgramTest, ACameraIsCalibratedStageByStageAndTheCalibrationGoesIntoIt) {
    const CaJourneyMarks marks = CaJourneyMarks::make();
    ASSERT_TRUE(marks.insidePicture());
    std::unique_ptr<camsim::Camera> camera =
        testing_support::voq::startCamera(testing_support::cameraOptions(133));
    ASSERT_TRUE(camera);
    ASSERT_EQ(camera->options().lines.front().width, static_cast<int>(kCaJourneyFrameWidth));
    ASSERT_EQ(camera->options().lines.front().height, static_cast<int>(kCaJourneyFrameHeight));
    ASSERT_NO_FATAL_FAILURE(trustAndPlace(*camera));
    KelvaraProcess program(home, {"-language", "en-US", "-calibration"});
    ASSERT_NO_FATAL_FAILURE(connectTo(program, *camera));
    // Connected: the live picture's controls over the camera's picture, no dialog about the connection.
    ASSERT_TRUE(waitFound(program, "LIVE"));
    EXPECT_FALSE(found(program, "Untrusted certificate"));

    ASSERT_NO_FATAL_FAILURE(drawStraightLinesInTheDistortionStage(program, marks));
    EXPECT_TRUE(
        program.waitForAnswer("text castre0-5#UILabel", "ok Distortion corrected", kCaJourneyTimeoutMs));
    keepScreenshot(program, "calibration_distortion");

    // "Apply" goes on to the perspective stage, where the elements are drawn with their real sizes.
    ASSERT_TRUE(program.waitForAnswer("enabled PERSPECTIVE", "ok yes", kCaJourneyTimeoutMs));
    ASSERT_TRUE(tapUntil(program, "castre0-7#UIButton", "castpe0-2#UIView"));
    ASSERT_NO_FATAL_FAILURE(closeHelpIfShown(program));
    EXPECT_TRUE(found(program, "Perspective not yet determined"));
    ASSERT_TRUE(typeInto(program, "Length (m)", "2.5"));
    for (const auto& line : marks.ground) {
        ASSERT_NO_FATAL_FAILURE(strokeOnPicture(program, {line[0], line[1]}));
    }
    ASSERT_TRUE(tapUntil(program, "castpe0-6#UIButton", "Height (m)"));
    // A vertical line without its height is refused, with the reason in the panel.
    ASSERT_NO_FATAL_FAILURE(strokeOnPicture(program, {marks.vertical[0][0], marks.vertical[0][1]}));
    EXPECT_TRUE(waitFound(program, "Enter the real height of the element."));
    ASSERT_TRUE(typeInto(program, "Height (m)", "1,8"));
    for (const auto& line : marks.vertical) {
        ASSERT_NO_FATAL_FAILURE(strokeOnPicture(program, {line[0], line[1]}));
    }
    ASSERT_TRUE(waitFound(program, "Perspective determined"));
    EXPECT_FALSE(found(program, "Enter the real height of the element."));
    keepScreenshot(program, "calibration_perspective");

    // The finish stage sums up the solved camera and writes the calibration into it.
    ASSERT_NO_FATAL_FAILURE(enterStage(program, "FINISH", "castfi0-2#UIView"));
    std::string height;
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            height = program.command("text castfi0-5#UILabel");
            return height.size() > 3 && height != "ok -";
        },
        kCaJourneyTimeoutMs));
    EXPECT_NEAR(std::stod(height.substr(3)), CaJourneyMarks::kHeight, 0.3) << height;

    // The installer checks the calibration with the verification person: pressed on the ground of the
    // picture, dragged across it with the mouse and let go, it stands where the pointer left it, as tall as
    // a person standing there, and no longer where the drag began.
    ASSERT_NO_FATAL_FAILURE(expectThePersonFollowsTheMouse(program));

    ASSERT_TRUE(program.tapOnceUntil(
        "Write calibration to camera", [&] { return found(program, "Calibration written to camera"); }, 20000,
        kCaJourneyTimeoutMs));
    EXPECT_FALSE(found(program, "Writing the calibration to the camera failed."));

    // The camera keeps the calibration: the height the finish stage showed, and the calibration's project.
    const std::optional<camsim::Bytes> stored = camera->calibrationBlob(0);
    ASSERT_TRUE(stored.has_value());
    video::CameraCalibrationIntrinsics intrinsics;
    video::CameraCalibrationPose pose;
    video::CameraCalibrationPrivateData privateData;
    ASSERT_TRUE(video::parseCameraCalibration(stored->data(), static_cast<uint32_t>(stored->size()),
                                              intrinsics, pose, &privateData));
    EXPECT_EQ(pose.heightValid, 1);
    EXPECT_NEAR(pose.height, std::stod(height.substr(3)), 0.006);
    EXPECT_EQ(intrinsics.distortion.type, video::kCalibrationDistortionPolynomial);
    EXPECT_GT(intrinsics.distortion.k1, 0.0f) << "the lens bends straight lines outward";
    EXPECT_GT(privateData.size, 0u);
    keepScreenshot(program, "calibration_written");

    ASSERT_TRUE(tapUntil(program, "root_c0-7#UIButton", "Mode selection"));
    closeAndExpectExit(program);
}

// The elements of the perspective stage drawn as a person draws them, with the mouse through the X server:
// "Add vertical line" (then "Add ground line") clicked, the size typed into its field, and two lines dragged
// on the picture one after the other at once; each drag leaves its element on the picture in the elements'
// blue.
TEST_F(CalibrationProgramTest, EveryDragRightAfterChoosingWhatToDrawMakesAnElement) {
    const CaJourneyMarks marks = CaJourneyMarks::make();
    std::unique_ptr<camsim::Camera> camera =
        testing_support::voq::startCamera(testing_support::cameraOptions(135));
    ASSERT_TRUE(camera);
    ASSERT_NO_FATAL_FAILURE(trustAndPlace(*camera));
    KelvaraProcess program(home, {"-language", "en-US", "-calibration"});
    ASSERT_NO_FATAL_FAILURE(connectTo(program, *camera));
    ASSERT_TRUE(waitFound(program, "LIVE"));
    ASSERT_NO_FATAL_FAILURE(drawStraightLinesInTheDistortionStage(program, marks));
    ASSERT_TRUE(program.waitForAnswer("enabled PERSPECTIVE", "ok yes", kCaJourneyTimeoutMs));
    ASSERT_TRUE(tapUntil(program, "castre0-7#UIButton", "castpe0-2#UIView"));
    ASSERT_NO_FATAL_FAILURE(closeHelpIfShown(program));
    ASSERT_TRUE(program.waitForAnswer("settled", "ok yes", kCaJourneyTimeoutMs));

    testing_support::XPerson person;
    ASSERT_TRUE(testing_support::kelvaraWaitUntil([&] { return person.attach(kCaJourneyWindowWidth); },
                                                  kCaJourneyTimeoutMs));
    const auto frameOf = [&](const std::string& query) {
        std::istringstream in(program.command("find " + query));
        std::string ok;
        std::vector<float> frame(4);
        if (!(in >> ok >> frame[0] >> frame[1] >> frame[2] >> frame[3]) || ok != "ok") {
            return std::vector<float>{};
        }
        return frame;
    };
    std::array<float, 4> rect{};
    ASSERT_TRUE(pictureRect(program, &rect));
    const auto onScreen = [&](const CaPoint& p) {
        return std::array<float, 2>{rect[0] + p.x * rect[2], rect[1] + p.y * rect[3]};
    };
    // The elements' blue along the middle third of a line on the screen.
    const auto elementShownAlong = [&](const std::array<float, 2>& a, const std::array<float, 2>& b) {
        const Shot shot = readShot(keepScreenshot(program, "calibration_elements_by_hand"));
        int blue = 0;
        for (int i = 0; i <= 20; ++i) {
            const float t = 1.0f / 3 + float(i) / 60;
            const int x = static_cast<int>(std::lround(a[0] + (b[0] - a[0]) * t));
            const int y = static_cast<int>(std::lround(a[1] + (b[1] - a[1]) * t));
            for (int dx = -2; dx <= 2 && x >= 2 && y >= 0 && std::uint32_t(x + 2) < shot.width &&
                              std::uint32_t(y) < shot.height;
                 ++dx) {
                const std::uint8_t* p =
                    shot.rgba.data() + (std::size_t(y) * shot.width + std::size_t(x + dx)) * 4;
                if (p[0] < 40 && std::abs(p[1] - 142) < 30 && std::abs(p[2] - 207) < 30) {
                    ++blue;
                    break;
                }
            }
        }
        return blue >= 15;
    };

    // Each kind of element: its button, its size's field and the size typed, and the lines dragged.
    struct Mode {
        const char* button;
        const char* field;
        const char* size;
        const std::vector<std::array<CaPoint, 2>>& lines;
    };
    const Mode modes[] = {
        {"castpe0-6#UIButton", "castpe0-7#UITextField", "1.8", marks.vertical},
        {"castpe0-4#UIButton", "castpe0-5#UITextField", "2.5", marks.ground},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.button);
        const std::vector<float> button = frameOf(mode.button);
        ASSERT_FALSE(button.empty());
        person.clickCentre(button);
        const std::vector<float> field = frameOf(mode.field);
        ASSERT_FALSE(field.empty());
        person.clickCentre(field);
        ASSERT_TRUE(testing_support::kelvaraWaitUntil(
            [&] {
                return program.command("focused").find(std::string(mode.field).substr(0, 9)) !=
                       std::string::npos;
            },
            kCaJourneyTimeoutMs))
            << program.command("focused");
        person.type(mode.size);
        ASSERT_TRUE(program.waitForAnswer(std::string("text ") + mode.field, std::string("ok ") + mode.size,
                                          kCaJourneyTimeoutMs));
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const std::array<float, 2> from = onScreen(mode.lines[i][0]);
            const std::array<float, 2> to = onScreen(mode.lines[i][1]);
            person.drag(from[0], from[1], to[0], to[1], 20);
            EXPECT_TRUE(testing_support::kelvaraWaitUntil([&] { return elementShownAlong(from, to); }, 60000))
                << "no element where the line was dragged; the panel says: "
                << program.command("text castpe0-8#UILabel");
        }
    }
    closeAndExpectExit(program);
}

// The calibration on its own with a camera whose certificate the program has never seen: the connecting
// dialog shows it and "Trust certificate" trusts it; the live picture comes and the program runs on. When
// the camera later presents another certificate (it restarted with a new one), the calibration says that
// the certificate is not trusted, not that the connection failed, and the same button trusts the new one.
TEST_F(CalibrationProgramTest, OnItsOwnTheCalibrationTrustsACertificateAndSaysWhenItChanged) {
    std::unique_ptr<camsim::Camera> camera =
        testing_support::voq::startCamera(testing_support::cameraOptions(134));
    ASSERT_TRUE(camera);
    ASSERT_TRUE(testing_support::placeKelvaraWindow(home, kCaJourneyWindowWidth, kCaJourneyWindowHeight));
    KelvaraProcess program(home, {"-language", "en-US", "-calibration"});
    ASSERT_TRUE(waitFound(program, "Camera calibration"));
    ASSERT_TRUE(tapUntil(program, "Varneth camera", "URL"));
    ASSERT_TRUE(typeInto(program, "URL", camera->address()));
    ASSERT_TRUE(typeInto(program, "Password", camera->options().servicePassword));
    ASSERT_TRUE(tapUntil(program, "OK", "URL", false));
    ASSERT_TRUE(waitFound(program, camera->address()));
    ASSERT_TRUE(waitFound(program, "Untrusted certificate"));
    ASSERT_TRUE(tapUntil(program, "Trust certificate", "Untrusted certificate", false));
    ASSERT_NO_FATAL_FAILURE(closeHelpIfShown(program));
    ASSERT_TRUE(waitFound(program, "LIVE"));
    EXPECT_TRUE(program.running());
    keepScreenshot(program, "calibration_standalone_trusted");

    ASSERT_TRUE(camera->replaceCertificate(camsim::makeSelfSignedCertificate(camera->address())));
    camera->reboot();
    ASSERT_TRUE(camera->waitUntilUp(std::chrono::milliseconds(kCaJourneyTimeoutMs)));
    ASSERT_TRUE(waitFound(program, "Untrusted certificate")) << "the changed certificate is named";
    keepScreenshot(program, "calibration_standalone_changed");
    EXPECT_FALSE(found(program, "Connection failed"));
    // Cancelled, the project goes offline; going online again asks about the same certificate.
    ASSERT_TRUE(tapUntil(program, "Cancel", "Untrusted certificate", false));
    ASSERT_TRUE(tapUntil(program, "root_c0-8#UIButton", "Go online"));
    ASSERT_TRUE(tapUntil(program, "Go online", "Camera connection"));
    ASSERT_TRUE(waitFound(program, "Untrusted certificate")) << "the certificate still waits";
    EXPECT_FALSE(found(program, "Connection failed"));
    ASSERT_TRUE(tapUntil(program, "Trust certificate", "Untrusted certificate", false));
    ASSERT_TRUE(waitFound(program, "LIVE"));
    EXPECT_TRUE(program.running());
    if (found(program, "root_c0-4#ProjectPage")) {
        ASSERT_TRUE(tapUntil(program, "sidena9-1#UIButton", "root_c0-4#ProjectPage", false));
    }
    ASSERT_TRUE(tapUntil(program, "root_c0-7#UIButton", "Mode selection"));
    closeAndExpectExit(program);
}

} // namespace
