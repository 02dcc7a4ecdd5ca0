// Journeys through the program as a person makes them: the program on an X server of the test's own,
// driven only through that server (the pointer moved and clicked and keys struck with XTest, at a person's
// pace, at the places the screen shows), and checked by what the screen holds. The test-control socket only
// tells where a text or a view is on the screen and how many frames the window drew; it taps nothing.
//
// The add-cameras menu after a first camera was added from it; an open project of 50 cameras at rest with
// a camera selected, with the camera list's search field focused and with a dialog open: no frames beyond
// the caret's blink; the export dialog's type tiles drawn; a new camera's fingerprint read against openssl's
// before its certificate is trusted; the certificate overlay in a small and a wide window and a short and a
// long language (its fingerprint wrapped between bytes, its bar's Cancel titled); the date of the snapshot a
// visit to the live picture leaves, on the card and in the HTML report; the comparison of a project with its
// camera while the program checks it, and with a 'user' password the camera did not verify; a project created
// and its cameras added, named and found with the keyboard alone; a camera the scan found picked, its basic
// setup walked with Tab and out to the list, and its name saved with Enter, with the keyboard alone.

#include "support/kelvara_home.h"
#include "support/kelvara_process.h"
#include "support/kelvara_projects.h"
#include "support/kelvara_screens.h"
#include "support/model_fixture.h"
#include "support/test_certificates.h"
#include "support/voq_test_support.h"
#include "support/x_person.h"
#include "support/xvfb_server.h"
#include "ui/localized_strings.h"
#include "utils/unicode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::KelvaraHome;
using testing_support::KelvaraProcess;
using testing_support::XPerson;

// The program starts and answers beside the other tests of a loaded machine: generous.
constexpr int kByHandTimeoutMs = 180000;
// How long what a click starts may take to show before the person clicks again.
constexpr int kByHandClickTakenMs = 8000;
constexpr int kByHandWindowWidth = 1024;
constexpr int kByHandWindowHeight = 700;
// The window at rest is watched this long for frames.
constexpr int kByHandIdleWatchMs = 4000;
// A caret blinks twice a second; a frame or two more may come from what was just settling.
constexpr std::uint64_t kByHandCaretFrames = 2 * kByHandIdleWatchMs / 1000 + 3;
constexpr std::uint64_t kByHandRestFrames = 3;
// A tile that is drawn differs from the white dialog in its outline and glyph at least.
constexpr std::uint32_t kByHandWhite = 0xFFFFFF;
constexpr int kByHandDrawnPixels = 200;
// The certificate's "Accept" button's blue.
constexpr std::uint32_t kByHandAcceptBlue = 0x39C0FF;
constexpr int kByHandColourTolerance = 40;
// The dark grey of the cloud service's name in its brand picture, and the least of its pixels that the
// name's seven letters darken.
constexpr std::uint32_t kByHandBrandNameGrey = 0x3C4148;
constexpr int kByHandBrandNamePixels = 60;
// A short title ("Cancel") in dark glyphs on a white button darkens at least this many of its pixels.
constexpr int kByHandTitlePixels = 60;
// A menu's small title ("Grid") darkens at least this many, each channel below the darkest grey of the
// boxes and pictures under it.
constexpr int kByHandSmallTitlePixels = 12;
constexpr std::uint32_t kByHandGlyphChannel = 0x90;
constexpr const char* kByHandPassword = "quayside42";
// A new project's password as its policy wants it.
constexpr const char* kByHandNewPassword = "Quay-Side-42";
// How long a person watches for the focus to move before striking Tab again.
constexpr int kByHandFocusMovedMs = 3000;
// Tab strikes a person gives a screen before giving up on reaching a control.
constexpr int kByHandMostTabs = 40;
constexpr int kByHandFirstHost = 180;

// An address a project entry does not hold.
constexpr std::uint32_t kByHandUnsetAddress = 0xFFFFFFFFu;
// A simulated camera of this test, above the hosts of the cameras that do not answer.
constexpr int kByHandCameraHost = 233;

testing_support::XvfbServer gByHandServer;

// The language the program is started in and the size its window had when it was left last time.
struct ByHandScreen {
    std::string language = "en-US";
    int width = kByHandWindowWidth;
    int height = kByHandWindowHeight;
};

// Whether two 0xRRGGBB colours differ by at most `tolerance` in every channel.
bool byHandNear(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (difference > tolerance || difference < -tolerance) {
            return false;
        }
    }
    return true;
}

// How many pixels of a frame (view units) are as dark as glyphs.
int byHandDarkPixels(XPerson& person, const std::vector<float>& frame) {
    int dark = 0;
    for (float y = frame[1]; y < frame[1] + frame[3]; ++y) {
        for (float x = frame[0]; x < frame[0] + frame[2]; ++x) {
            const std::uint32_t pixel = person.pixelAt(x, y);
            dark += ((pixel >> 16) & 0xFF) < kByHandGlyphChannel &&
                            ((pixel >> 8) & 0xFF) < kByHandGlyphChannel &&
                            (pixel & 0xFF) < kByHandGlyphChannel
                        ? 1
                        : 0;
        }
    }
    return dark;
}

// A text of the program's in `language` (UTF-8), as its screens show it.
std::string byHandText(const std::string& language, ui::TextId id) {
    ui::chooseUiLanguage(language.c_str(), false);
    const char16_t* text = ui::localized(id);
    std::string out = text != nullptr ? utils::toUtf8(text) : std::string();
    ui::chooseUiLanguage("en-US", false);
    return out;
}

// The SHA-1 fingerprint `openssl x509 -fingerprint -sha1` gives for a PEM certificate ("AB:CD:..."); empty
// when openssl gives none.
std::string byHandOpensslFingerprint(const std::string& pem) {
    const std::string out = testing_support::opensslX509Text(pem, "-fingerprint -sha1");
    const std::size_t equals = out.find('=');
    if (equals == std::string::npos) {
        return {};
    }
    const std::string value = out.substr(equals + 1);
    return value.substr(0, value.find_first_of("\r\n"));
}

std::string byHandReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of the first element of an HTML page whose opening tag holds `attribute` (up to its first child
// tag); empty when there is none.
std::string byHandElementText(const std::string& page, const std::string& attribute) {
    const std::size_t at = page.find(attribute);
    const std::size_t open = at == std::string::npos ? at : page.find('>', at);
    const std::size_t close = open == std::string::npos ? open : page.find('<', open);
    return close == std::string::npos ? std::string() : page.substr(open + 1, close - open - 1);
}

// A local date and time as en-US shows them: "12/29/2026" and "9:05:15 am".
std::string byHandDate(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char date[16];
    std::strftime(date, sizeof date, "%m/%d/%Y", &local);
    return date;
}

std::string byHandClock(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char clock[16];
    std::strftime(clock, sizeof clock, "%I:%M:%S", &local);
    const char* hour = clock[0] == '0' ? clock + 1 : clock;
    return std::string(hour) + (local.tm_hour < 12 ? " am" : " pm");
}

// A time as the en-US report writes it: date and time two spaces apart.
std::string byHandReportStamp(std::time_t when) {
    return byHandDate(when) + "  " + byHandClock(when);
}

class JourneysByHandProgramTest : public ::testing::Test {
protected:
    // Room for a wide window too.
    static void SetUpTestSuite() { ASSERT_TRUE(gByHandServer.start("1600x1000x24")); }
    static void TearDownTestSuite() { gByHandServer.stop(); }

    // A home with one project of `cameras` cameras, at loopback addresses where nothing answers unless
    // `describe` says otherwise, and the program started on it with its window at the screen's corner.
    void start(const std::string& prefix, int cameras,
               const std::function<void(project::Device&, int)>& describe = {}, const ByHandScreen& at = {}) {
        screen = at;
        ASSERT_TRUE(testing_support::makeKelvaraHome(home, prefix));
        ASSERT_TRUE(testing_support::placeKelvaraWindow(home, screen.width, screen.height));
        {
            testing_support::ProgramProjects projects(home);
            ASSERT_NO_FATAL_FAILURE(
                projects.add(u"Harbour West", kByHandPassword, cameras, [&](project::Device& entry, int i) {
                    if (describe) {
                        describe(entry, i);
                    } else {
                        testing_support::placeOnLoopback(entry, kByHandFirstHost + i);
                    }
                }));
        }
        program =
            std::make_unique<KelvaraProcess>(home, std::vector<std::string>{"-language", screen.language});
        ASSERT_TRUE(program->started());
        ASSERT_TRUE(program->waitUntilReady(kByHandTimeoutMs, text(ui::TextId::ModeSelection)));
        ASSERT_TRUE(testing_support::kelvaraWaitUntil(
            [&] { return person.attach(static_cast<float>(screen.width)); }, kByHandTimeoutMs));
    }
    void TearDown() override {
        if (program && program->running()) {
            (void)program->command("close");
            (void)program->waitExit(kByHandTimeoutMs);
        }
    }

    // Where `query` shows inside the window now; empty when it does not.
    std::vector<float> shownFrame(const std::string& query) const {
        const std::vector<float> frame = testing_support::kelvaraFrameOf(*program, query);
        if (frame.empty() || frame[2] <= 0 || frame[3] <= 0 || frame[0] < 0 || frame[1] < 0 ||
            frame[0] + frame[2] > static_cast<float>(screen.width) ||
            frame[1] + frame[3] > static_cast<float>(screen.height)) {
            return {};
        }
        return frame;
    }
    bool settled() const { return program->command("settled") == "ok yes"; }
    bool shown(const std::string& query) const { return !shownFrame(query).empty(); }
    bool waitShown(const std::string& query, bool present = true) const {
        return testing_support::kelvaraWaitUntil([&] { return shown(query) == present; }, kByHandTimeoutMs);
    }
    // Clicks where `query` shows, once the screen is at rest, until `done` holds; a person clicks again
    // only when nothing came of a click for a while.
    bool clickUntil(const std::string& query, const std::function<bool()>& done) {
        return testing_support::kelvaraWaitUntil(
            [&] {
                if (done()) {
                    return true;
                }
                (void)testing_support::kelvaraWaitUntil([&] { return settled() && shown(query); }, 10000);
                const std::vector<float> frame = shownFrame(query);
                if (frame.empty()) {
                    return false;
                }
                person.clickCentre(frame);
                return testing_support::kelvaraWaitUntil(done, kByHandClickTakenMs);
            },
            kByHandTimeoutMs);
    }
    bool clickUntilShown(const std::string& query, const std::string& then) {
        return clickUntil(query, [&] { return shown(then); });
    }
    // From the start screen into the project, its password typed and Enter struck.
    void openProject() {
        const std::string proceed = text(ui::TextId::Continue);
        ASSERT_TRUE(waitShown(proceed));
        ASSERT_TRUE(clickUntilShown(proceed, "Harbour West"));
        ASSERT_TRUE(clickUntilShown("Harbour West", text(ui::TextId::EnterPassword)));
        ASSERT_TRUE(testing_support::kelvaraWaitUntil([&] { return program->command("focused").size() > 3; },
                                                      kByHandTimeoutMs));
        person.type(kByHandPassword);
        person.key("Return");
        ASSERT_TRUE(waitShown("projwo0-1#UIView"));
    }
    // Into the project, then its camera's basic setup, where the bar's "Accept certificate" shows the
    // certificate and its own button trusts it: the program logs in to the camera.
    void openProjectAndTrustItsCamera(camsim::Camera& camera) {
        ASSERT_NO_FATAL_FAILURE(openProject());
        ASSERT_TRUE(clickUntilShown("Basic setup", "Accept certificate"));
        ASSERT_TRUE(clickUntilShown("dapnl0-4#UIButton", "certvi0-4#UIButton"));
        ASSERT_TRUE(clickUntil("certvi0-4#UIButton", [&] { return camera.namedLoginCount() > 0; }));
    }
    // The camera of this test started, and the program on a project that holds it (the project takes the
    // camera's settings once read, so that its basic setup page leads back to its overview).
    std::unique_ptr<camsim::Camera> startWithCamera(const std::string& prefix, int host,
                                                    const ByHandScreen& at = {}) {
        std::unique_ptr<camsim::Camera> camera =
            testing_support::voq::startCamera(testing_support::cameraOptions(host));
        EXPECT_TRUE(camera);
        if (camera) {
            start(
                prefix, 1,
                [&](project::Device& entry, int) {
                    testing_support::describeSimulatedCamera(entry, *camera);
                    entry.takeSettingsFromCamera = 1;
                },
                at);
        }
        return camera;
    }
    // A text of the program's in the language it runs in.
    std::string text(ui::TextId id) const { return byHandText(screen.language, id); }
    // Where the keyboard focus is now; empty without one.
    std::vector<float> focusFrame() const {
        std::istringstream answer(program->command("focusframe"));
        std::string ok;
        std::vector<float> frame(4);
        if (!(answer >> ok >> frame[0] >> frame[1] >> frame[2] >> frame[3]) || ok != "ok") {
            return {};
        }
        return frame;
    }
    bool focusOn(const std::string& query) const {
        const std::vector<float> target = shownFrame(query);
        const std::vector<float> focus = focusFrame();
        if (target.empty() || focus.empty()) {
            return false;
        }
        const float x = target[0] + target[2] / 2;
        const float y = target[1] + target[3] / 2;
        return x >= focus[0] && x <= focus[0] + focus[2] && y >= focus[1] && y <= focus[1] + focus[3];
    }
    // Strikes Tab (Shift+Tab when `back`) until the focus lies on what shows `query`, as a person watching
    // the focus ring does, each strike once the last one moved the focus.
    bool tabTo(const std::string& query, bool back = false) {
        for (int strikes = 0; strikes <= kByHandMostTabs; ++strikes) {
            if (focusOn(query)) {
                return true;
            }
            const std::vector<float> before = focusFrame();
            person.key("Tab", back);
            (void)testing_support::kelvaraWaitUntil([&] { return focusFrame() != before; },
                                                    kByHandFocusMovedMs);
        }
        return false;
    }
    std::uint64_t frames() const {
        const std::string answer = program->command("frames");
        return answer.rfind("ok ", 0) == 0 ? std::strtoull(answer.c_str() + 3, nullptr, 10) : 0;
    }
    // The frames the window draws while the person watches it for a few seconds without touching anything.
    std::uint64_t framesAtRest() {
        (void)testing_support::kelvaraWaitUntil([&] { return settled(); }, kByHandTimeoutMs);
        const std::uint64_t before = frames();
        // Not a wait for something to happen: the span over which frames are counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(kByHandIdleWatchMs));
        const std::uint64_t drawn = frames() - before;
        restState = settled() ? "no animation running" : "an animation running";
        return drawn;
    }
    // The window once its animations ended, kept in the build folder.
    void keepScreenshot(const std::string& name) const {
        (void)testing_support::kelvaraWaitUntil([&] { return settled(); }, 10000);
        std::filesystem::create_directories(KV_JOURNEY_SHOTS);
        EXPECT_EQ(program->command(std::string("screenshot ") + KV_JOURNEY_SHOTS + "/" + name + ".png"),
                  "ok");
    }

    ByHandScreen screen;
    KelvaraHome home;
    std::unique_ptr<KelvaraProcess> program;
    XPerson person;
    // Whether the view animations were at rest at the end of the last watch, for the failure messages.
    std::string restState;
};

// The list's "+" slides the add-cameras menu in; "Add camera manually" adds a camera and slides it out. The
// menu opened again takes the clicks as it did the first time, and so after a scan it left by Cancel.
TEST_F(JourneysByHandProgramTest, TheAddMenuTakesClicksAgainAfterACameraWasAdded) {
    ASSERT_NO_FATAL_FAILURE(start("kv-byhand-add", 1));
    ASSERT_NO_FATAL_FAILURE(openProject());
    const std::string add = "devmgm0-2#UIButton";
    const std::string manually = "Add camera manually";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const bool opened = clickUntilShown(add, manually);
        keepScreenshot("byhand_menu_round" + std::to_string(round));
        // Where the pointer would find the entry and where its menu is drawn.
        ASSERT_TRUE(opened) << program->command("find " + manually) << " in "
                            << program->command("find adddev0-1#UIView");
        ASSERT_TRUE(clickUntil(manually, [&] { return !shown(manually); }))
            << "the menu took no click on its entry";
        ASSERT_TRUE(waitShown(add));
    }
    keepScreenshot("byhand_added_twice");
    // A network scan chosen from the menu and left by Cancel; the menu, opened again, still adds.
    ASSERT_TRUE(clickUntilShown(add, "Scan network"));
    ASSERT_TRUE(clickUntilShown("Scan network", "Cancel"));
    ASSERT_TRUE(clickUntil("Cancel", [&] { return !shown("Cancel"); }));
    if (!shown(manually)) {
        ASSERT_TRUE(clickUntilShown(add, manually));
    }
    ASSERT_TRUE(clickUntil(manually, [&] { return !shown(manually); }))
        << "the menu took no click after the scan";
    keepScreenshot("byhand_added_after_scan");
}

// An open project of 50 cameras at rest draws nothing: with a camera selected, with the list's search field
// focused (only the caret's blink), and with the export dialog open.
TEST_F(JourneysByHandProgramTest, AnOpenProjectAtRestDrawsNoFrames) {
    ASSERT_NO_FATAL_FAILURE(start("kv-byhand-idle", 50));
    ASSERT_NO_FATAL_FAILURE(openProject());
    ASSERT_TRUE(waitShown("devlst0-2#UISearchBar"));
    const std::string firstCamera = "Camera A";
    if (shown(firstCamera)) {
        ASSERT_TRUE(clickUntil(firstCamera, [&] { return shown("Basic setup"); }));
    }
    keepScreenshot("byhand_idle_selected");
    EXPECT_LE(framesAtRest(), kByHandRestFrames) << "with a camera selected, " << restState;

    ASSERT_TRUE(clickUntil("devlst0-2#UISearchBar",
                           [&] { return program->command("focused") == "ok search0-1#UITextField"; }));
    EXPECT_LE(framesAtRest(), kByHandCaretFrames) << "with the search field focused, " << restState;
    person.key("Escape");

    ASSERT_TRUE(clickUntilShown("devmgm0-4#UIButton", "mwfdlg-2#UIButton"));
    EXPECT_LE(framesAtRest(), kByHandRestFrames) << "with the export dialog open, " << restState;
    keepScreenshot("byhand_idle_dialog");
    // Its type tiles are drawn: their outlines and glyphs stand out of the white dialog.
    for (const char* tile : {"dstpick-3#ExtendedToggleButton", "dstpick-4#ExtendedToggleButton"}) {
        const std::vector<float> frame = shownFrame(tile);
        ASSERT_FALSE(frame.empty()) << tile;
        EXPECT_GT(person.pixelsUnlike(frame, kByHandWhite, 24), kByHandDrawnPixels) << tile;
    }
}

// A new camera's certificate checked and trusted as a person does it: "Accept certificate" clicked in the
// bar of the camera's basic setup page, the fingerprint the screen shows read against what openssl gives for
// the camera's certificate, and "Accept" under it clicked; the program then logs in to the camera.
TEST_F(JourneysByHandProgramTest, ANewCamerasFingerprintIsReadAgainstOpensslAndTheCertificateTrusted) {
    std::unique_ptr<camsim::Camera> camera = startWithCamera("kv-byhand-cert", kByHandCameraHost);
    ASSERT_TRUE(camera && program);
    const std::string fingerprint = byHandOpensslFingerprint(camera->certificatePem());
    ASSERT_EQ(fingerprint.size(), 59u) << "twenty byte pairs: " << fingerprint;
    ASSERT_NO_FATAL_FAILURE(openProject());
    ASSERT_TRUE(clickUntilShown("Basic setup", "Accept certificate"));
    // The bar under the form says that a secure connection is available; its "Accept certificate" opens
    // the certificate.
    EXPECT_TRUE(clickUntil("dapnl0-4#UIButton", [&] { return shown(fingerprint); }))
        << "the fingerprint is at " << program->command("find " + fingerprint);
    keepScreenshot("byhand_certificate");

    const std::string accept = "certvi0-4#UIButton";
    ASSERT_TRUE(waitShown(accept)) << "\"Accept\" is at " << program->command("find " + accept);
    EXPECT_TRUE(clickUntil(accept, [&] { return camera->namedLoginCount() > 0; }))
        << "the program did not log in to the camera";
}

struct ByHandCertificateCase {
    const char* name;
    ByHandScreen screen;
    int host;
};

void PrintTo(const ByHandCertificateCase& c, std::ostream* out) {
    *out << c.name;
}

class JourneysByHandCertificateTest : public JourneysByHandProgramTest,
                                      public ::testing::WithParamInterface<ByHandCertificateCase> {};

// The certificate overlay of a new camera as a person reads it, in a small and a wide window and in a short
// and a long language: "Accept certificate" clicked in the bar under basic setup, the fingerprint wraps
// between its bytes only (every row but the last ends with a colon), the overlay reaches down over its
// whole Accept button, and the bar under the overlay shows "Cancel" on its white button, which a click on
// it closes the overlay with.
TEST_P(JourneysByHandCertificateTest, TheCertificateOverlayShowsWholeBytesAndATitledCancel) {
    const ByHandCertificateCase& c = GetParam();
    std::unique_ptr<camsim::Camera> camera =
        startWithCamera(std::string("kv-byhand-") + c.name, c.host, c.screen);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(camera && program);
    const std::string fingerprint = byHandOpensslFingerprint(camera->certificatePem());
    ASSERT_NO_FATAL_FAILURE(openProject());
    ASSERT_TRUE(clickUntilShown(text(ui::TextId::BasicSetup), text(ui::TextId::AcceptCertificate)));
    const std::string cancel = "dapnl0-8#UIButton";
    ASSERT_TRUE(clickUntil("dapnl0-4#UIButton", [&] { return shown(fingerprint) && shown(cancel); }));
    keepScreenshot(std::string("byhand_") + c.name);

    const std::string rows = program->command("rows " + fingerprint);
    ASSERT_EQ(rows.rfind("ok ", 0), 0u) << rows;
    std::vector<std::string> shownRows;
    std::istringstream split(rows.substr(3));
    for (std::string row; std::getline(split, row, '\t');) {
        shownRows.push_back(row);
    }
    ASSERT_GE(shownRows.size(), 2u) << "the fingerprint wraps in the certificate's sheet: " << rows;
    std::string whole;
    for (std::size_t row = 0; row < shownRows.size(); ++row) {
        whole += shownRows[row];
        if (row + 1 < shownRows.size()) {
            EXPECT_EQ(shownRows[row].back(), ':') << "a byte cut at the end of row " << row << ": " << rows;
        }
    }
    EXPECT_EQ(whole, fingerprint);

    // "Accept" shows whole in the overlay, down to its lower edge, in the small window too.
    const std::vector<float> accept = shownFrame("certvi0-4#UIButton");
    ASSERT_FALSE(accept.empty());
    const std::uint32_t lowerEdge = person.pixelAt(accept[0] + accept[2] / 2, accept[1] + accept[3] - 4);
    EXPECT_TRUE(byHandNear(lowerEdge, kByHandAcceptBlue, kByHandColourTolerance))
        << std::hex << lowerEdge << ": the overlay ends above its Accept button";

    // The bar's button carries a title that stands out of its white fill.
    const std::vector<float> button = shownFrame(cancel);
    ASSERT_FALSE(button.empty());
    EXPECT_GT(person.pixelsUnlike(button, kByHandWhite, 96), kByHandTitlePixels)
        << "the Cancel button shows no title";
    EXPECT_TRUE(clickUntil(cancel, [&] { return !shown(fingerprint); })) << "Cancel closes the overlay";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, JourneysByHandCertificateTest,
    ::testing::Values(ByHandCertificateCase{"cert_en_small", {"en-US", 1024, 600}, kByHandCameraHost + 2},
                      ByHandCertificateCase{"cert_pt_small", {"pt-BR", 1024, 600}, kByHandCameraHost + 3},
                      ByHandCertificateCase{"cert_en_wide", {"en-US", 1600, 900}, kByHandCameraHost + 4},
                      ByHandCertificateCase{"cert_pt_wide", {"pt-BR", 1600, 900}, kByHandCameraHost + 5}),
    [](const ::testing::TestParamInfo<ByHandCertificateCase>& info) { return std::string(info.param.name); });

// A picture set up as a person does it: the camera trusted, its image settings opened from its overview,
// the live picture watched and left; the overview's image settings card then dates the snapshot it kept
// with today's date (not a date of 2000 from seconds read as ticks), and so does the HTML report exported
// for the customer, whose own time is of the export.
TEST_F(JourneysByHandProgramTest, TheSnapshotOfAVisitToTheLivePictureIsDatedToday) {
    std::unique_ptr<camsim::Camera> camera = startWithCamera("kv-byhand-snapshot", kByHandCameraHost + 1);
    ASSERT_TRUE(camera && program);
    ASSERT_NO_FATAL_FAILURE(openProjectAndTrustItsCamera(*camera));
    ASSERT_TRUE(clickUntilShown("Back to Overview", "Image settings"));
    ASSERT_TRUE(clickUntilShown("Image settings", "liveview0-1#UIVideoView"));
    // The person looks at the live picture until it shows the camera's test pattern, then goes back.
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            const std::vector<float> video = shownFrame("liveview0-1#UIVideoView");
            return !video.empty() && person.pixelsUnlike(video, 0x000000, 24) > kByHandDrawnPixels;
        },
        kByHandTimeoutMs));
    keepScreenshot("byhand_snapshot_live");
    // The snapshot is taken as the live picture is left: its time lies between these two readings.
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(clickUntil("navbar9-1#UIButton", [&] { return !shown("liveview0-1#UIVideoView"); }));
    const std::time_t after = std::time(nullptr);

    // The card's line reads "<date glyph> 12/29/2026 <clock glyph> 10:31:15 am" in en-US.
    const auto cardLine = [](std::time_t when) {
        return std::string("\xEE\x83\x88 ") + byHandDate(when) + " \xEE\x83\xAF " + byHandClock(when);
    };
    EXPECT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            for (std::time_t when = before - 1; when <= after + 1; ++when) {
                if (shown(cardLine(when))) {
                    return true;
                }
            }
            return false;
        },
        kByHandTimeoutMs))
        << "no card line of " << cardLine(before) << " to " << cardLine(after);
    keepScreenshot("byhand_snapshot_card");

    // The installer hands the customer the HTML report: type "Report", destination "Local", "Export".
    ASSERT_TRUE(clickUntilShown("devmgm0-4#UIButton", "dstpick-4#ExtendedToggleButton"));
    // The type is a tile that a second click would turn off again: clicked once, when the dialog stands.
    ASSERT_TRUE(testing_support::kelvaraWaitUntil([&] { return settled(); }, kByHandTimeoutMs));
    person.clickCentre(shownFrame("dstpick-4#ExtendedToggleButton"));
    ASSERT_TRUE(clickUntilShown("mwfdlg-2#UIButton", "Select the destination:"));
    ASSERT_TRUE(clickUntilShown("mwfdlg-2#UIButton", "Local export"));
    ASSERT_TRUE(clickUntilShown("mwfdlg-2#UIButton", "Export finished"));
    keepScreenshot("byhand_report_exported");
    ASSERT_TRUE(clickUntil("mwfdlg-1#UIButton", [&] { return !shown("Export finished"); }));
    const std::string html = testing_support::onlyFileBelow(home.root + "/Documents", ".html");
    ASSERT_FALSE(html.empty()) << "one HTML report below " << home.root << "/Documents";
    const std::string page = byHandReadText(html);
    // The report's own time, in its fixed pattern, is of the export: today.
    const std::string stamp = byHandElementText(page, "id=\"reportTimestamp\"");
    EXPECT_EQ(stamp.substr(0, 10), byHandDate(after)) << stamp;
    // The snapshot's time is the one the card showed, in the report's date and time patterns.
    const std::string snapshot = byHandElementText(page, "deviceSnapshotTimestamp");
    bool dated = false;
    for (std::time_t when = before - 1; when <= after + 1 && !dated; ++when) {
        dated = snapshot == byHandReportStamp(when);
    }
    EXPECT_TRUE(dated) << "the snapshot is dated \"" << snapshot << "\", not " << byHandReportStamp(before)
                       << " to " << byHandReportStamp(after);
}

// The full-width "Accept certificate" under a new camera's basic setup shows the certificate first, as the
// bar's own does: its fingerprint on screen and nothing trusted, until "Accept" under it is clicked.
TEST_F(JourneysByHandProgramTest, TheFullWidthAcceptCertificateShowsTheCertificateFirst) {
    std::unique_ptr<camsim::Camera> camera = startWithCamera("kv-byhand-certwide", kByHandCameraHost + 6);
    ASSERT_TRUE(camera && program);
    const std::string fingerprint = byHandOpensslFingerprint(camera->certificatePem());
    ASSERT_NO_FATAL_FAILURE(openProject());
    const std::string wide = "dapnl0-7#UIButton";
    ASSERT_TRUE(clickUntilShown("Basic setup", "Accept certificate"));
    ASSERT_TRUE(program->waitForAnswer("text " + wide, "ok Accept certificate", kByHandTimeoutMs))
        << program->command("text " + wide);
    (void)testing_support::kelvaraWaitUntil([&] { return settled(); }, 10000);
    const std::vector<float> button = shownFrame(wide);
    ASSERT_FALSE(button.empty());
    person.clickCentre(button);
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] { return shown(fingerprint) || camera->namedLoginCount() > 0; }, kByHandTimeoutMs));
    keepScreenshot("byhand_certificate_wide");
    EXPECT_TRUE(shown(fingerprint)) << "the certificate was not shown";
    EXPECT_EQ(camera->namedLoginCount(), 0) << "the certificate was trusted unseen";
    EXPECT_TRUE(clickUntil("certvi0-4#UIButton", [&] { return camera->namedLoginCount() > 0; }))
        << "\"Accept\" under the certificate trusts it";
}

// A camera whose project entry has no gateway while DHCP is off, opened on its basic setup by the installer:
// once its certificate is trusted and the program is let in, the banner says that its configuration is
// incomplete, the bar still offers the comparison, and "Back to Overview" leads to its overview.
TEST_F(JourneysByHandProgramTest, AnIncompleteCamerasBasicSetupSaysWhatIsMissingAndLeadsBack) {
    std::unique_ptr<camsim::Camera> camera =
        testing_support::voq::startCamera(testing_support::cameraOptions(kByHandCameraHost + 9));
    ASSERT_TRUE(camera);
    start("kv-byhand-incomplete", 1, [&](project::Device& entry, int) {
        testing_support::describeSimulatedCamera(entry, *camera);
        entry.gateway = kByHandUnsetAddress;
    });
    ASSERT_TRUE(program);
    ASSERT_NO_FATAL_FAILURE(openProjectAndTrustItsCamera(*camera));
    // The banner's first line answers here; the line naming the missing gateway is in the screenshot and
    // checked by the configuration journey.
    const std::string banner = "text device1-2#UIDocumentView";
    EXPECT_TRUE(
        program->waitForAnswer(banner, "ok " + text(ui::TextId::ConfigurationIsIncomplete), kByHandTimeoutMs))
        << program->command(banner);
    ASSERT_TRUE(waitShown(text(ui::TextId::CompareSettingsStatusEvaluator)));
    keepScreenshot("byhand_incomplete");
    const bool back =
        clickUntil(text(ui::TextId::BackToOverview), [&] { return !shown("device1-2#UIDocumentView"); });
    keepScreenshot("byhand_incomplete_overview");
    ASSERT_TRUE(back) << "\"Back to Overview\" did not lead to the overview";
}

// On a desktop without a file chooser, the site's camera list is imported through a typed path: "Next" on
// the import's first step says that no file chooser is available and asks for the path; Enter in the path
// field reads the file (written without a byte order mark, it is UTF-8) and "Import" adds its camera.
TEST_F(JourneysByHandProgramTest, WithoutAFileChooserTheCameraListIsImportedThroughATypedPath) {
    // No desktop portal answers on this bus.
    const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kv-no-portal", 1);
    start("kv-byhand-nochooser", 1);
    if (previous != nullptr) {
        setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ASSERT_FALSE(HasFatalFailure());
    const std::string list = home.root + "/site cameras.txt";
    std::ofstream(list, std::ios::binary) << "[name]\t[mac]\t[ip]\r\n"
                                          << "Yard East\t00:07:5F:00:00:63\t127.0.0.99\r\n";
    ASSERT_NO_FATAL_FAILURE(openProject());
    ASSERT_TRUE(clickUntilShown("devmgm0-2#UIButton", "Import from file"));
    ASSERT_TRUE(clickUntilShown("Import from file", "Select the file location:"));
    const std::string field = "filpat9-1#UITextField";
    ASSERT_TRUE(clickUntilShown("Next", field)) << "no dialog asks for the path";
    EXPECT_TRUE(shown(text(ui::TextId::NoFileChooserTypePath)));
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] { return program->command("focused") == "ok " + field; }, kByHandTimeoutMs))
        << program->command("focused");
    keepScreenshot("byhand_nochooser_path");
    person.type(list);
    person.key("Return");
    ASSERT_TRUE(waitShown(field, false));
    ASSERT_TRUE(waitShown(text(ui::TextId::Utf8))) << "the encoding of a UTF-8 file without a mark";
    keepScreenshot("byhand_nochooser_read");
    ASSERT_TRUE(clickUntilShown("Import", "Yard East"));
}

// The Discover button of a camera's basic setup opens each of the workspace's discovery screens it offers:
// "Enter IP" the address search, "Scan network" the scan and "Scan QR code" the code scan, each closed again
// with Cancel; opened again, the options lie where they did the first time.
TEST_F(JourneysByHandProgramTest, DiscoverOpensTheAddressSearchTheScanAndTheCodeScan) {
    ASSERT_NO_FATAL_FAILURE(start("kv-byhand-discover", 1));
    ASSERT_NO_FATAL_FAILURE(openProject());
    ASSERT_TRUE(clickUntilShown("Camera A", text(ui::TextId::BasicSetup)));
    ASSERT_TRUE(clickUntilShown(text(ui::TextId::BasicSetup), "Camera identification"));
    const std::string discover = text(ui::TextId::Discover);
    const std::string options = "discov0-1#UIButton";
    struct Entry {
        ui::TextId entry;
        std::string opened;
    };
    const Entry entries[] = {{ui::TextId::EnterIp, "search1-1#UIFormView"},
                             {ui::TextId::ScanNetwork, "networ0-A#UISearchBar"},
                             // Without a webcam the code scan shows its frame and no preview.
                             {ui::TextId::ScanQrCode, "mwfdlg-1#UIButton"}};
    std::vector<float> firstShown;
    for (const Entry& e : entries) {
        const std::string entry = text(e.entry);
        SCOPED_TRACE(entry);
        ASSERT_TRUE(clickUntilShown(discover, entry));
        keepScreenshot("byhand_discover_" + std::to_string(static_cast<int>(e.entry)));
        // Every opening places the options where the first did (a grown popover moved up over the banner).
        const std::vector<float> first = shownFrame(options);
        ASSERT_FALSE(first.empty());
        if (firstShown.empty()) {
            firstShown = first;
        }
        EXPECT_EQ(first, firstShown) << "the options moved";
        // The code scan's title repeats the entry: the options going away tells that the click was taken.
        ASSERT_TRUE(clickUntil(entry, [&] { return !shown(options); }));
        EXPECT_TRUE(waitShown(e.opened)) << entry << " opened nothing";
        keepScreenshot("byhand_discover_opened_" + std::to_string(static_cast<int>(e.entry)));
        ASSERT_TRUE(clickUntil(text(ui::TextId::Cancel), [&] { return !shown(e.opened); }));
    }
}

// The comparison of the project with a camera that differs from it, as a person meets it while the program
// keeps checking the camera: opened from the bar under the form, it shows its buttons above the bar's
// "Cancel" at 1024 x 700 (the wheel scrolls to them where they are not shown) and keeps them where they are
// while the program's checks reach the camera; "Import from camera" then takes the camera's name into the
// project without writing anything to the camera.
TEST_F(JourneysByHandProgramTest, TheComparisonStaysPutWhileTheCameraIsCheckedAndImportsWhatItShows) {
    std::unique_ptr<camsim::Camera> camera =
        testing_support::voq::startCamera(testing_support::cameraOptions(kByHandCameraHost + 2));
    ASSERT_TRUE(camera);
    ASSERT_NO_FATAL_FAILURE(start("kv-byhand-compare", 1, [&](project::Device& entry, int) {
        testing_support::describeSimulatedCamera(entry, *camera);
    }));
    ASSERT_NO_FATAL_FAILURE(openProjectAndTrustItsCamera(*camera));
    const std::string import = "Import from camera";
    const std::string write = "Write to camera";
    // The project's name differs from the camera's: the bar offers the comparison.
    const std::string overlay = "dapnl1-5#OverlayViewConfigMismatch";
    const std::string compare = "Compare settings";
    // The comparison's buttons lie under its table: the person turns the wheel over it until they show.
    const auto scrollToButtons = [&] {
        return testing_support::kelvaraWaitUntil(
            [&] {
                if (shown(import)) {
                    return true;
                }
                const std::vector<float> area = shownFrame(overlay);
                if (!area.empty()) {
                    person.wheel(area[0] + area[2] / 2, area[1] + area[3] / 2, 3);
                }
                return testing_support::kelvaraWaitUntil([&] { return shown(import); }, 1000);
            },
            kByHandTimeoutMs);
    };
    ASSERT_TRUE(clickUntilShown(compare, overlay));
    keepScreenshot("byhand_compare_first");
    // In a window of 1024 x 700 both buttons stand above the bar's "Cancel" as the comparison opens.
    (void)testing_support::kelvaraWaitUntil([&] { return settled(); }, 10000);
    const std::vector<float> cancelAt = shownFrame("dapnl0-8#UIButton");
    const std::vector<float> firstImportAt = shownFrame(import);
    ASSERT_FALSE(cancelAt.empty());
    EXPECT_TRUE(!firstImportAt.empty() && firstImportAt[1] + firstImportAt[3] <= cancelAt[1])
        << "\"Import from camera\" at " << program->command("find " + import) << ", \"Cancel\" at "
        << program->command("find dapnl0-8#UIButton");
    ASSERT_TRUE(scrollToButtons()) << program->command("find " + import) << " in "
                                   << program->command("find " + overlay);
    keepScreenshot("byhand_compare_open");
    const std::vector<float> importAt = shownFrame(import);
    const std::vector<float> writeAt = shownFrame(write);
    ASSERT_FALSE(importAt.empty() || writeAt.empty());
    // The program checks the camera again on its own, logging in to it each time; meanwhile the buttons
    // stay under the pointer.
    const int logins = camera->namedLoginCount();
    bool stayed = true;
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            stayed = stayed && shownFrame(import) == importAt && shownFrame(write) == writeAt;
            return camera->namedLoginCount() > logins + 1;
        },
        kByHandTimeoutMs));
    EXPECT_TRUE(stayed) << "the buttons moved while the program checked the camera";

    camera->clearWrites();
    ASSERT_TRUE(clickUntil(import, [&] { return !shown(import); }));
    // The list shows the camera's name; nothing was written to the camera.
    EXPECT_TRUE(testing_support::kelvaraWaitUntil([&] { return shown("camsim") && !shown("Camera A"); },
                                                  kByHandTimeoutMs));
    keepScreenshot("byhand_compare_imported");
    EXPECT_TRUE(camera->writes().empty())
        << camera->writes().size() << " writes, the first of code " << camera->writes().front().code;
}

// A project whose 'user' password is not the camera's, as a person meets it on the comparison: a camera
// never tells its passwords, so the table cannot show the camera's; its 'user' row says the camera did not
// verify the project's, and a line above the buttons says what to do. "Import from camera" takes the
// camera's name but no password: afterwards the comparison still names the 'user' password.
TEST_F(JourneysByHandProgramTest, ThePasswordTheCameraDidNotVerifyIsNamedBeforeAndAfterTheImport) {
    std::unique_ptr<camsim::Camera> camera =
        testing_support::voq::startCamera(testing_support::cameraOptions(kByHandCameraHost + 10));
    ASSERT_TRUE(camera);
    ASSERT_NO_FATAL_FAILURE(start("kv-byhand-unverified", 1, [&](project::Device& entry, int) {
        testing_support::describeSimulatedCamera(entry, *camera);
        project::copyText(entry.userPassword, "Not-The-Cameras-7");
    }));
    ASSERT_NO_FATAL_FAILURE(openProjectAndTrustItsCamera(*camera));
    const std::string overlay = "dapnl1-5#OverlayViewConfigMismatch";
    const std::string compare = "Compare settings";
    const std::string import = "Import from camera";
    const std::string notVerified = text(ui::TextId::PasswordNotVerifiedMismatch);
    const std::string whatToDo = text(ui::TextId::PasswordsDifferTypeOrWrite);
    // Whether `query` shows whole above the bar under the comparison.
    const auto aboveTheBar = [&](const std::string& query) {
        const std::vector<float> frame = shownFrame(query);
        const std::vector<float> bar = shownFrame("dapnl0-8#UIButton");
        return !frame.empty() && (bar.empty() || frame[1] + frame[3] <= bar[1]);
    };
    // The line and the buttons lie under the table: the person turns the wheel over it until they show.
    const auto scrollTo = [&](const std::string& query) {
        return testing_support::kelvaraWaitUntil(
            [&] {
                if (aboveTheBar(query)) {
                    return true;
                }
                const std::vector<float> area = shownFrame(overlay);
                if (!area.empty()) {
                    person.wheel(area[0] + area[2] / 2, area[1] + area[3] / 2, 3);
                }
                return testing_support::kelvaraWaitUntil([&] { return aboveTheBar(query); }, 1000);
            },
            kByHandTimeoutMs);
    };
    // The comparison, opened from the bar, or shown already once the camera's status asks for it.
    const auto openComparison = [&] {
        return testing_support::kelvaraWaitUntil([&] { return shown(overlay) || shown(compare); },
                                                 kByHandTimeoutMs) &&
               (shown(overlay) || clickUntilShown(compare, overlay));
    };
    ASSERT_TRUE(openComparison());
    EXPECT_TRUE(waitShown(notVerified)) << program->command("find " + overlay);
    EXPECT_TRUE(scrollTo(whatToDo));
    keepScreenshot("byhand_unverified_compare");
    ASSERT_TRUE(scrollTo(import));
    ASSERT_TRUE(clickUntil(import, [&] { return shown("camsim") && !shown("Camera A"); }));

    ASSERT_TRUE(openComparison());
    EXPECT_TRUE(waitShown(notVerified)) << "after the import";
    EXPECT_TRUE(scrollTo(whatToDo)) << "after the import";
    keepScreenshot("byhand_unverified_imported");
}

// An installer at a desk, keyboard only: a new project created from the start screen (Enter in its form
// presses its default button), the add-cameras menu left with Escape, a camera added from it (without a MAC
// address it opens on basic setup) and a name typed there, the list's search field reached with Tab without
// an on-screen keyboard over the screen, typing filtering the list and Escape emptying the search, and the
// help overlay opened with F1 and closed with Escape.
TEST_F(JourneysByHandProgramTest, AProjectIsCreatedAndACameraAddedNamedAndFoundWithTheKeyboardAlone) {
    ASSERT_NO_FATAL_FAILURE(start("kv-byhand-keys", 1));
    ASSERT_TRUE(waitShown("Continue"));
    ASSERT_TRUE(tabTo("Continue")) << program->command("focused");
    person.key("Return");
    ASSERT_TRUE(waitShown("Create new"));
    ASSERT_TRUE(tabTo("Create new")) << program->command("focused");
    person.key("Return");
    ASSERT_TRUE(waitShown("Create new project"));
    ASSERT_TRUE(testing_support::kelvaraWaitUntil([&] { return program->command("focused").size() > 3; },
                                                  kByHandTimeoutMs));
    person.type("Quay Works");
    for (int entry = 0; entry < 2; ++entry) {
        person.key("Tab");
        person.type(kByHandNewPassword);
    }
    keepScreenshot("byhand_keys_new_project");
    const std::string step = "projec0-1#UIButton";
    person.key("Return");
    ASSERT_TRUE(program->waitForAnswer("text " + step, "ok Next", kByHandTimeoutMs))
        << "Enter in the form pressed OK";
    (void)testing_support::kelvaraWaitUntil([&] { return settled(); }, 10000);
    person.key("Return");
    ASSERT_TRUE(program->waitForAnswer("text " + step, "ok Done", kByHandTimeoutMs));
    (void)testing_support::kelvaraWaitUntil([&] { return settled(); }, 10000);
    person.key("Return");
    ASSERT_TRUE(waitShown("projwo0-1#UIView"));
    ASSERT_TRUE(waitShown(step, false));

    const std::string add = "devmgm0-2#UIButton";
    const std::string manually = "Add camera manually";
    // The hint "Start adding cameras" at "+" holds the focus; the Space struck goes on to the button.
    ASSERT_TRUE(tabTo(add)) << program->command("focused");
    person.key("space");
    ASSERT_TRUE(waitShown(manually)) << program->command("focused");
    person.key("Escape");
    ASSERT_TRUE(waitShown(manually, false)) << "Escape leaves the add-cameras menu";
    ASSERT_TRUE(tabTo(add)) << program->command("focused");
    person.key("space");
    ASSERT_TRUE(waitShown(manually));
    ASSERT_TRUE(tabTo(manually)) << program->command("focused");
    keepScreenshot("byhand_keys_add_menu");
    person.key("Return");
    ASSERT_TRUE(waitShown(manually, false)) << "the menu took the key on its entry";
    ASSERT_TRUE(waitShown("Camera identification")) << "a camera without a MAC address opens on basic setup";
    const std::string row = "[no name]";
    ASSERT_TRUE(waitShown(row));

    // The list's search field: no on-screen keyboard; typing filters, Escape empties it.
    const std::string search = "search0-1#UITextField";
    ASSERT_TRUE(tabTo(search)) << program->command("focused");
    EXPECT_FALSE(shown("onscre0-1#UIOnScreenKeyboardView")) << "an on-screen keyboard at a desk";
    person.type("south");
    ASSERT_TRUE(waitShown(row, false)) << "the list filtered";
    keepScreenshot("byhand_keys_search");
    person.key("Escape");
    ASSERT_TRUE(waitShown(row)) << "the search emptied";

    ASSERT_TRUE(tabTo("Name")) << program->command("focused") << program->command("focusframe");
    person.type("Quay North");
    ASSERT_TRUE(program->waitForAnswer("text Name", "ok Quay North", kByHandTimeoutMs));
    keepScreenshot("byhand_keys_named");

    const std::string overlay = "helpov0-1#UIHelpLayoutPane";
    person.key("F1");
    ASSERT_TRUE(
        testing_support::kelvaraWaitUntil([&] { return settled() && shown(overlay); }, kByHandTimeoutMs));
    keepScreenshot("byhand_keys_help");
    person.key("Escape");
    ASSERT_TRUE(waitShown(overlay, false)) << "Escape closes the help overlay";
    keepScreenshot("byhand_keys_end");
}

// An installer at a desk, keyboard only, adds a camera the network scan found: the project opened, the
// add-cameras menu's "Scan network" chosen, the camera's row searched for, picked with Space and added with
// Enter. Its basic setup, opened with Enter on the card, is walked with Tab from its first field to its last
// in reading order, and Tab goes on out of the form to the camera list; Shift+Tab comes back the same way to
// the name, where the name typed and Enter save it (accept is the default button): the project closed and
// opened again shows the camera by that name.
TEST_F(JourneysByHandProgramTest, AScannedCameraIsPickedNamedAndSavedWithTheKeyboardAlone) {
    std::unique_ptr<camsim::Camera> camera =
        testing_support::voq::startCamera(testing_support::cameraOptions(kByHandCameraHost + 2));
    ASSERT_TRUE(camera);
    ASSERT_NO_FATAL_FAILURE(start("kv-byhand-keyscan", 1));
    const auto openByKeys = [&] {
        ASSERT_TRUE(tabTo("Harbour West")) << program->command("focused");
        person.key("Return");
        ASSERT_TRUE(waitShown("Enter password"));
        ASSERT_TRUE(testing_support::kelvaraWaitUntil([&] { return program->command("focused").size() > 3; },
                                                      kByHandTimeoutMs));
        person.type(kByHandPassword);
        person.key("Return");
        ASSERT_TRUE(waitShown("projwo0-1#UIView"));
    };
    ASSERT_TRUE(waitShown("Continue"));
    ASSERT_TRUE(tabTo("Continue")) << program->command("focused");
    person.key("Return");
    ASSERT_NO_FATAL_FAILURE(openByKeys());

    // The scan: its results searched for this camera's MAC address (the cameras of other tests answer too),
    // the row picked with Space, "Add selected" pressed with Enter.
    const std::string add = "devmgm0-2#UIButton";
    ASSERT_TRUE(tabTo(add)) << program->command("focused");
    person.key("space");
    ASSERT_TRUE(waitShown("Scan network"));
    ASSERT_TRUE(tabTo("Scan network")) << program->command("focused");
    person.key("Return");
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", camera->mac()[0], camera->mac()[1],
                  camera->mac()[2], camera->mac()[3], camera->mac()[4], camera->mac()[5]);
    const std::string row = std::string("MAC: ") + mac;
    ASSERT_TRUE(waitShown("networ0-A#UISearchBar"));
    ASSERT_TRUE(tabTo("networ0-A#UISearchBar")) << program->command("focused");
    person.type(mac);
    ASSERT_TRUE(waitShown(row)) << "the scan lists the camera";
    ASSERT_TRUE(tabTo(row)) << program->command("focused");
    person.key("space");
    ASSERT_TRUE(program->waitForAnswer("enabled Add selected", "ok yes", kByHandTimeoutMs))
        << "Space picked the row";
    keepScreenshot("byhand_keys_scan_picked");
    ASSERT_TRUE(tabTo("Add selected")) << program->command("focused");
    person.key("Return");
    ASSERT_TRUE(waitShown("Network scan results", false)) << "Enter added the camera";
    ASSERT_TRUE(waitShown(mac)) << "the list shows the new camera";

    ASSERT_TRUE(tabTo("Basic setup")) << program->command("focused");
    person.key("Return");
    ASSERT_TRUE(waitShown("Camera identification"));

    // Tab walks the form in reading order: each field met comes after the one met before.
    const std::vector<std::string> fields = {"Name",    "MAC address", "Comment",    "'service'",
                                             "'user'",  "'live'",      "IP address", "Subnet",
                                             "Gateway", "DNS server",  "Time server"};
    ASSERT_TRUE(tabTo(fields.front())) << program->command("focused");
    std::vector<std::string> met = {fields.front()};
    for (int strikes = 0; strikes < kByHandMostTabs && met.back() != fields.back(); ++strikes) {
        const std::vector<float> before = focusFrame();
        person.key("Tab");
        (void)testing_support::kelvaraWaitUntil([&] { return focusFrame() != before; }, kByHandFocusMovedMs);
        (void)testing_support::kelvaraWaitUntil([&] { return settled(); }, 10000);
        for (const std::string& field : fields) {
            if (field != met.back() && focusOn(field)) {
                met.push_back(field);
            }
        }
    }
    std::vector<std::string> inOrder;
    std::size_t next = 0;
    for (const std::string& field : met) {
        while (next < fields.size() && fields[next] != field) {
            ++next;
        }
        if (next < fields.size()) {
            inOrder.push_back(field);
        }
    }
    EXPECT_EQ(inOrder, met) << "the fields in reading order";
    EXPECT_EQ(met.back(), fields.back()) << "Tab reached the form's last field";
    keepScreenshot("byhand_keys_form_end");
    // On out of the form to the camera's row of the list (the only row without a name), and back the same
    // way to its name.
    const std::string listRow = "[no name]";
    ASSERT_TRUE(tabTo(listRow)) << "Tab left the form for the list: " << program->command("focused");
    keepScreenshot("byhand_keys_form_left");
    ASSERT_TRUE(tabTo(fields.back(), true)) << program->command("focused");
    ASSERT_TRUE(tabTo(fields.front(), true)) << program->command("focused");

    // Named and saved with Enter: accept is pressed, the list shows the name.
    person.type("Quay North");
    ASSERT_TRUE(program->waitForAnswer("text Name", "ok Quay North", kByHandTimeoutMs));
    ASSERT_TRUE(waitShown("dapnl0-A#UIButton")) << "the edit waits to be saved";
    keepScreenshot("byhand_keys_scan_named");
    person.key("Return");
    ASSERT_TRUE(waitShown("dapnl0-A#UIButton", false)) << "Enter pressed accept";
    ASSERT_TRUE(waitShown(listRow, false)) << "the list's row took the saved name";

    // Closed and opened again: the project kept the name.
    ASSERT_TRUE(tabTo("navbar9-1#UIButton")) << program->command("focused");
    person.key("Return");
    ASSERT_TRUE(waitShown("Harbour West"));
    ASSERT_NO_FATAL_FAILURE(openByKeys());
    // No camera is selected now: the name shows in the list alone.
    EXPECT_TRUE(waitShown("Quay North")) << "the saved name in the reopened project";
    EXPECT_FALSE(shown(listRow));
    keepScreenshot("byhand_keys_scan_reopened");
}

// Journey 3 with the keyboard alone: the project opened, the new camera's card opened with Enter, its basic
// setup with Enter on the card's "Basic setup"; Tab reaches the bar's "Accept certificate" and the full-width
// one under the form; Enter on either shows the certificate, and Enter on its "Accept" trusts it: the
// program logs in to the camera. A space struck on the header's back arrow does not leave the project.
TEST_F(JourneysByHandProgramTest, ANewCamerasCertificateIsReadAndTrustedWithTheKeyboardAlone) {
    std::unique_ptr<camsim::Camera> camera = startWithCamera("kv-byhand-keycert", kByHandCameraHost + 7);
    ASSERT_TRUE(camera && program);
    const std::string fingerprint = byHandOpensslFingerprint(camera->certificatePem());
    ASSERT_TRUE(waitShown("Continue"));
    ASSERT_TRUE(tabTo("Continue")) << program->command("focused");
    person.key("Return");
    ASSERT_TRUE(tabTo("Harbour West")) << program->command("focused");
    person.key("Return");
    ASSERT_TRUE(waitShown("Enter password"));
    ASSERT_TRUE(testing_support::kelvaraWaitUntil([&] { return program->command("focused").size() > 3; },
                                                  kByHandTimeoutMs));
    person.type(kByHandPassword);
    person.key("Return");
    ASSERT_TRUE(waitShown("projwo0-1#UIView"));

    // The back arrow takes no space: the project stays open.
    const std::string back = "navbar9-1#UIButton";
    ASSERT_TRUE(tabTo(back)) << program->command("focused");
    person.key("space");
    (void)testing_support::kelvaraWaitUntil([&] { return settled(); }, 10000);
    EXPECT_TRUE(shown("projwo0-1#UIView")) << "a space on the back arrow left the project";

    // The project's one camera opens selected, on its card.
    ASSERT_TRUE(waitShown(text(ui::TextId::BasicSetup)));
    ASSERT_TRUE(tabTo(text(ui::TextId::BasicSetup))) << program->command("focused");
    person.key("Return");
    ASSERT_TRUE(waitShown("Camera identification"));
    const std::string bar = "dapnl0-4#UIButton";
    const std::string wide = "dapnl0-7#UIButton";
    ASSERT_TRUE(program->waitForAnswer("text " + wide, "ok Accept certificate", kByHandTimeoutMs));
    ASSERT_TRUE(waitShown(bar));
    EXPECT_TRUE(tabTo(bar)) << "the bar's Accept certificate: " << program->command("focused");
    ASSERT_TRUE(tabTo(wide)) << "the full-width Accept certificate: " << program->command("focused");
    keepScreenshot("byhand_keycert_focus");
    person.key("Return");
    ASSERT_TRUE(waitShown(fingerprint)) << "Enter showed no certificate";
    EXPECT_EQ(camera->namedLoginCount(), 0) << "the certificate was trusted unseen";
    const std::string accept = "certvi0-4#UIButton";
    ASSERT_TRUE(tabTo(accept)) << program->command("focused");
    keepScreenshot("byhand_keycert_accept");
    person.key("Return");
    EXPECT_TRUE(
        testing_support::kelvaraWaitUntil([&] { return camera->namedLoginCount() > 0; }, kByHandTimeoutMs))
        << "the program did not log in to the camera";
}

// Enter on a row of the network scan picks it and presses "Add selected": the camera is added at once.
TEST_F(JourneysByHandProgramTest, EnterOnAScannedRowAddsTheCamera) {
    std::unique_ptr<camsim::Camera> camera =
        testing_support::voq::startCamera(testing_support::cameraOptions(kByHandCameraHost + 8));
    ASSERT_TRUE(camera);
    ASSERT_NO_FATAL_FAILURE(start("kv-byhand-scanenter", 1));
    ASSERT_NO_FATAL_FAILURE(openProject());
    ASSERT_TRUE(clickUntilShown("devmgm0-2#UIButton", "Scan network"));
    ASSERT_TRUE(clickUntilShown("Scan network", "networ0-A#UISearchBar"));
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", camera->mac()[0], camera->mac()[1],
                  camera->mac()[2], camera->mac()[3], camera->mac()[4], camera->mac()[5]);
    const std::string row = std::string("MAC: ") + mac;
    ASSERT_TRUE(tabTo("networ0-A#UISearchBar")) << program->command("focused");
    person.type(mac);
    ASSERT_TRUE(waitShown(row)) << "the scan lists the camera";
    ASSERT_TRUE(tabTo(row)) << program->command("focused");
    person.key("Return");
    EXPECT_TRUE(waitShown("Network scan results", false)) << "Enter added nothing";
    EXPECT_TRUE(waitShown(mac)) << "the list shows the new camera";
}

} // namespace

// The cloud account page's "Welcome to" is followed by the service's name: its brand picture under the
// greeting holds the name's dark letters beside the blue mark.
TEST_F(JourneysByHandProgramTest, TheCloudPageWelcomesToTheServiceByName) {
    ASSERT_NO_FATAL_FAILURE(start("kv-byhand-cloud", 1));
    const std::string proceed = text(ui::TextId::Continue);
    ASSERT_TRUE(waitShown(proceed));
    ASSERT_TRUE(clickUntilShown(proceed, "Harbour West"));
    ASSERT_TRUE(clickUntilShown("prjbrw48-4#UIIconButton", "dbxset0-5#UIButton"));
    keepScreenshot("byhand_cloud_welcome");
    const std::vector<float> brand = shownFrame("dbxset0-2#UIImageView");
    ASSERT_FALSE(brand.empty());
    const int area = static_cast<int>(brand[2] * brand[3]);
    EXPECT_GT(area - person.pixelsUnlike(brand, kByHandBrandNameGrey, kByHandColourTolerance),
              kByHandBrandNamePixels)
        << "no name after \"Welcome to\"";
}

// The alignment grid over the live picture divides the picture, not the black bars above and below it where
// the picture is narrower than the view: chosen white on the alignment tab, it leaves the bars black, and
// the menu it was chosen in keeps its title "Grid" over the white it shows.
TEST_F(JourneysByHandProgramTest, TheAlignmentGridLiesOverThePictureAlone) {
    std::unique_ptr<camsim::Camera> camera = startWithCamera("kv-byhand-grid", kByHandCameraHost + 7);
    ASSERT_TRUE(camera && program);
    ASSERT_NO_FATAL_FAILURE(openProjectAndTrustItsCamera(*camera));
    ASSERT_TRUE(clickUntilShown("Back to Overview", "Image settings"));
    ASSERT_TRUE(clickUntilShown("Image settings", "liveview0-1#UIVideoView"));
    const std::string video = "liveview0-1#UIVideoView";
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            const std::vector<float> frame = shownFrame(video);
            return !frame.empty() && person.pixelsUnlike(frame, 0x000000, 24) > kByHandDrawnPixels;
        },
        kByHandTimeoutMs));
    ASSERT_TRUE(clickUntilShown(text(ui::TextId::Alignment), text(ui::TextId::Grid)));
    ASSERT_TRUE(clickUntilShown(text(ui::TextId::Off), "viewvi0-3#UIColorView"));
    ASSERT_TRUE(clickUntil("viewvi0-3#UIColorView", [&] { return !shown("viewvi0-3#UIColorView"); }));
    keepScreenshot("byhand_grid_white");
    // The menu keeps its title above the colour it shows.
    const std::vector<float> title = shownFrame(text(ui::TextId::Grid));
    ASSERT_FALSE(title.empty());
    EXPECT_GT(byHandDarkPixels(person, title), kByHandSmallTitlePixels) << "the grid menu shows no title";
    const std::vector<float> frame = shownFrame(video);
    ASSERT_FALSE(frame.empty());
    // The picture's top, found down a column between the grid's lines.
    const float x = frame[0] + frame[2] * 5 / 8;
    float top = frame[1] + 2;
    while (top < frame[1] + frame[3] / 2 && byHandNear(person.pixelAt(x, top), 0x000000, 24)) {
        ++top;
    }
    const std::vector<float> bar{frame[0] + 2, frame[1] + 2, frame[2] - 4, top - frame[1] - 6};
    ASSERT_GT(bar[3], 10) << "no bar above the picture";
    EXPECT_EQ(person.pixelsUnlike(bar, 0x000000, kByHandColourTolerance), 0) << "the grid crosses the bar";
    // The grid is drawn over the picture: white lines down its grey band, a quarter of the width in.
    EXPECT_TRUE(
        byHandNear(person.pixelAt(frame[0] + frame[2] / 2, frame[1] + frame[3] / 2), 0xFFFFFF, 24) ||
        byHandNear(person.pixelAt(frame[0] + frame[2] / 2 + 1, frame[1] + frame[3] / 2), 0xFFFFFF, 24));
}
