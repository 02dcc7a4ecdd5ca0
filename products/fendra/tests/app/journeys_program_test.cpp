// An installer's day with the program as a user runs it, on an X server of the test's own, against
// simulated cameras on loopback addresses, driven over the program's test-control socket. Each journey
// keeps its last screenshot in the build folder (journeys/).
//
// The first start: the legal documents accepted, a project created, three cameras added (found by the
// network scan, typed by address and read from a tab-separated file), the fresh one given its passwords,
// name, static address and time server on its basic setup page (an invalid subnet mask refused on the way),
// written, the camera restarting on its new address and found there; the project closed and opened again.
// Reports: the project's text and HTML reports and its ".kelvx" written through the export screens, the
// file imported by a program with another data folder.
// Bad days, each a journey of its own: a camera lost while its configuration is written, a damaged project
// file, a full disk during a save, a ".kelvx" handed over by a second start while a project is open.
// Secrets: after a day with Dropbox signed in, a project synchronised and exported, a camera given its
// passwords and a project with default passwords, no secret typed or issued lies in the clear in any file
// the program wrote, in its log or in its event trace.

#include "support/headless_browser.h"
#include "support/kelvara_dropbox.h"
#include "support/kelvara_home.h"
#include "support/kelvara_process.h"
#include "support/kelvara_projects.h"
#include "support/kelvara_screens.h"
#include "support/model_fixture.h"
#include "support/secret_search.h"
#include "support/voq_test_support.h"
#include "support/xvfb_server.h"

#include "camsim/camera.h"
#include "projects/project_text.h"
#include "utils/ip_address.h"
#include "utils/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::KelvaraHome;
using testing_support::KelvaraProcess;
using testing_support::ProgramProjects;

// The program checks, writes and waits for cameras restarting while the machine runs other tests.
constexpr int kJourneysTimeoutMs = 240000;
// How long what a tap on an action button starts may take to show before the button is tapped again.
constexpr int kJourneysTapTakenMs = 60000;
// The camera's form scrolls above the action panel at the window's bottom.
constexpr float kJourneysPanelTop = 495;
constexpr float kJourneysWindowWidth = 768;
constexpr float kJourneysWindowHeight = 560;
constexpr int kJourneysMaxFocusSteps = 40;
constexpr std::uint16_t kJourneysTimeServerCommand = 0x024F;
constexpr std::uint16_t kJourneysSubnetCommand = 0x007D;

testing_support::XvfbServer gJourneysServer;

class JourneysProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gJourneysServer.start("1024x768x24")); }
    static void TearDownTestSuite() { gJourneysServer.stop(); }

    void TearDown() override {
        for (const KelvaraHome* folder : {&home, &other}) {
            if (!folder->root.empty()) {
                std::filesystem::remove_all(folder->root);
            }
        }
    }

    static bool found(const KelvaraProcess& program, const std::string& query) {
        return program.command("find " + query).rfind("ok", 0) == 0;
    }
    static bool waitFound(const KelvaraProcess& program, const std::string& query, bool present = true) {
        return testing_support::kelvaraWaitUntil([&] { return found(program, query) == present; },
                                                 kJourneysTimeoutMs);
    }
    static bool tapUntil(const KelvaraProcess& program, const std::string& query, const std::string& then,
                         bool present = true) {
        return program.tapWhenSettledUntil(query, then, present, kJourneysTimeoutMs);
    }
    // Taps `query` until the view `then` lies in the window: a screen met before may still hold one
    // outside it.
    static bool tapUntilShown(const KelvaraProcess& program, const std::string& query,
                              const std::string& then) {
        return testing_support::kelvaraWaitUntil(
            [&] {
                (void)program.waitForAnswer("settled", "ok yes", 5000);
                (void)program.command("tap " + query);
                return testing_support::kelvaraWaitUntil(
                    [&] {
                        const std::vector<float> frame = testing_support::kelvaraFrameOf(program, then);
                        return !frame.empty() && frame[0] >= 0 &&
                               frame[0] + frame[2] <= kJourneysWindowWidth && frame[1] >= 0 &&
                               frame[1] + frame[3] <= kJourneysWindowHeight;
                    },
                    2000);
            },
            kJourneysTimeoutMs);
    }
    // Moves the keyboard focus through the camera's form, which scrolls to each control it reaches, until
    // the field titled `title` lies in the form's visible area.
    static bool bringIntoView(const KelvaraProcess& program, const std::string& title) {
        for (int step = 0; step < kJourneysMaxFocusSteps; ++step) {
            (void)program.waitForAnswer("settled", "ok yes", kJourneysTimeoutMs);
            const std::vector<float> field = testing_support::kelvaraFrameOf(program, title);
            const std::vector<float> form = testing_support::kelvaraFrameOf(program, "device0-1#UIFormView");
            if (field.empty() || form.empty()) {
                return false;
            }
            const float bottom = std::min(form[1] + form[3], kJourneysPanelTop);
            if (field[1] >= form[1] && field[1] + field[3] <= bottom) {
                return true;
            }
            (void)program.command("key tab");
        }
        return false;
    }
    // Replaces the text of the form field titled `title` as a user does: taps it, moves to its end, takes
    // what it holds away a key at a time and types the new text.
    static bool retype(const KelvaraProcess& program, const std::string& title, const std::string& text) {
        if (!bringIntoView(program, title) || program.command("tap " + title) != "ok") {
            return false;
        }
        const std::string answer = program.command("text " + title);
        const std::size_t length = answer.rfind("ok", 0) == 0 && answer.size() > 3 ? answer.size() - 3 : 0;
        for (std::size_t i = 0; i < length; ++i) {
            (void)program.command("key right");
        }
        for (std::size_t i = 0; i < length; ++i) {
            (void)program.command("key backspace");
        }
        if (!text.empty() && program.command("type " + text) != "ok") {
            return false;
        }
        return program.waitForAnswer("text " + title, text.empty() ? "ok" : "ok " + text, kJourneysTimeoutMs);
    }
    // The window as the journey left it, kept in the build folder.
    static void keepScreenshot(const KelvaraProcess& program, const std::string& name) {
        std::filesystem::create_directories(KV_JOURNEY_SHOTS);
        EXPECT_EQ(program.command(std::string("screenshot ") + KV_JOURNEY_SHOTS + "/" + name + ".png"), "ok");
    }
    // From the start screen into the project's workspace, with its password.
    static void openProject(const KelvaraProcess& program, const std::string& name,
                            const std::string& password) {
        ASSERT_TRUE(tapUntil(program, "Continue", "Select a project or create a new one."));
        ASSERT_TRUE(tapUntil(program, name, "Enter password"));
        ASSERT_TRUE(testing_support::kelvaraTypeIntoFocus(program, password, kJourneysTimeoutMs));
        ASSERT_EQ(program.command("key enter"), "ok");
        ASSERT_TRUE(waitFound(program, "projwo0-1#UIView"));
    }
    // A project entry for the simulated camera: its address, MAC address and passwords, the project's own
    // settings kept.
    static void describeCamera(project::Device& entry, const camsim::Camera& camera) {
        std::uint8_t address[4] = {};
        net::parseIPv4Address(camera.address().c_str(), address, net::kIPv4HostAddress);
        std::memcpy(&entry.ipAddress, address, 4);
        const std::uint8_t mask[4] = {255, 0, 0, 0};
        std::memcpy(&entry.subnetMask, mask, 4);
        entry.dhcp = 0;
        std::memcpy(entry.macAddress, camera.mac().data(), 6);
        project::copyText(entry.servicePassword, camera.options().servicePassword.c_str());
        project::copyText(entry.loginPassword, camera.options().servicePassword.c_str());
        project::copyText(entry.userPassword, camera.options().userPassword.c_str());
        project::copyText(entry.livePassword, camera.options().livePassword.c_str());
        entry.takeSettingsFromCamera = 0;
        entry.commissioningState = 0;
    }
    // The camera selected on its basic setup page, its certificate accepted, and logged in to.
    static void reachCamera(const KelvaraProcess& program, const camsim::Camera& camera) {
        ASSERT_TRUE(tapUntil(program, "Basic setup", "Accept certificate"));
        ASSERT_TRUE(tapUntil(program, "Accept certificate", "certvi0-4#UIButton"));
        ASSERT_TRUE(testing_support::acceptKelvaraCertificate(
            program, [&] { return camera.namedLoginCount() > 0; }, kJourneysTimeoutMs));
    }
    void closeAndExpectExit(KelvaraProcess& program) {
        EXPECT_EQ(program.command("close"), "ok");
        EXPECT_EQ(program.waitExit(kJourneysTimeoutMs), 0);
    }

    // The message at the top of the export and import dialogs (the control socket answers with its first
    // line, the title).
    static bool messageHas(const KelvaraProcess& program, const std::string& text) {
        return program.command("text mwfdlg-3#UIDocumentView").find(text) != std::string::npos;
    }
    // Taps the dialog's action button once, then waits for what it leads to.
    static bool next(const KelvaraProcess& program, const std::string& then) {
        return program.tapOnceUntil(
            "mwfdlg-2#UIButton", [&] { return found(program, then) || messageHas(program, then); },
            kJourneysTapTakenMs, kJourneysTimeoutMs);
    }

    KelvaraHome home;
    // A second data folder, for a program of another installer.
    KelvaraHome other;
};

TEST_F(JourneysProgramTest, AFirstStartAddsThreeCamerasAndConfiguresTheFreshOne) {
    ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-journey1", false));
    // One camera answers the network scan, one is fresh out of its box (no passwords yet) at an address the
    // installer types, one is listed in the site's file.
    const camsim::CameraOptions scanned = testing_support::cameraOptions(81);
    camsim::CameraOptions fresh = testing_support::cameraOptions(82);
    fresh.servicePassword.clear();
    fresh.userPassword.clear();
    fresh.livePassword.clear();
    const camsim::CameraOptions listed = testing_support::cameraOptions(83);
    std::unique_ptr<camsim::Camera> scannedCamera = testing_support::voq::startCamera(scanned);
    std::unique_ptr<camsim::Camera> freshCamera = testing_support::voq::startCamera(fresh);
    std::unique_ptr<camsim::Camera> listedCamera = testing_support::voq::startCamera(listed);
    ASSERT_TRUE(scannedCamera && freshCamera && listedCamera);
    ASSERT_TRUE(freshCamera->waitsForInitialPassword());
    const std::string list = home.root + "/site cameras.txt";
    std::ofstream(list, std::ios::binary)
        << "\xEF\xBB\xBF[name]\t[mac]\t[ip]\r\n"
        << "Yard East\t00:07:5F:00:00:53\t" << listedCamera->address() << "\r\n";

    testing_support::KelvaraWithFileChooser chooser;
    ASSERT_TRUE(chooser.start(home, list, {"-language", "en-US"})) << chooser.error();
    KelvaraProcess& program = chooser.program();

    // The licence agreement and the data protection notice come first; "Accept" needs the toggle.
    ASSERT_TRUE(waitFound(program, "Next"));
    ASSERT_TRUE(tapUntil(program, "Next", "Accept"));
    // A hint at the toggle pulses until it is answered: the window does not settle while it is up.
    ASSERT_TRUE(program.waitUntilStill("appabo0-4#UIToggleButtonLegacy", kJourneysTimeoutMs));
    ASSERT_EQ(program.command("tap appabo0-4#UIToggleButtonLegacy").rfind("ok", 0), 0u);
    ASSERT_TRUE(tapUntil(program, "Accept", "Mode selection"));
    ASSERT_TRUE(waitFound(program, "New in this version"));
    ASSERT_TRUE(tapUntil(program, "Close", "New in this version", false));
    ASSERT_NO_FATAL_FAILURE(
        testing_support::createKelvaraProject(program, "Harbour West", "Quay-Side-42", kJourneysTimeoutMs));

    // By the network scan: the row with the camera's MAC address, picked and added.
    ASSERT_TRUE(tapUntil(program, "projwo1-3#UIButton", "Scan network"));
    const std::string row = "MAC: 00-07-5F-00-00-51";
    ASSERT_TRUE(tapUntil(program, "Scan network", row));
    ASSERT_TRUE(testing_support::addScannedKelvaraCamera(program, row, kJourneysTimeoutMs));
    ASSERT_TRUE(waitFound(program, "00-07-5F-00-00-51"));

    // From the site's file, chosen in the desktop's file chooser.
    ASSERT_TRUE(tapUntil(program, "projwo1-3#UIButton", "Import from file"));
    ASSERT_TRUE(tapUntil(program, "Import from file", "Select the file location:"));
    ASSERT_TRUE(tapUntil(program, "Next", "Import"));
    ASSERT_TRUE(tapUntil(program, "Import", "Yard East"));

    // By its address: the fresh camera; its certificate is accepted on its basic setup page.
    ASSERT_TRUE(tapUntil(program, "projwo1-3#UIButton", "Enter IP address"));
    ASSERT_TRUE(tapUntil(program, "Enter IP address", "Direct camera connection (LAN)"));
    ASSERT_TRUE(testing_support::kelvaraTypeIntoFocus(program, freshCamera->address(), kJourneysTimeoutMs));
    ASSERT_TRUE(tapUntil(program, "Connect", "[no name]"));
    ASSERT_TRUE(tapUntil(program, "Basic setup", "Accept certificate"));
    ASSERT_TRUE(tapUntil(program, "Accept certificate", "certvi0-4#UIButton"));
    ASSERT_TRUE(testing_support::acceptKelvaraCertificate(
        program, [&] { return freshCamera->namedLoginCount() > 0; }, kJourneysTimeoutMs));
    ASSERT_TRUE(waitFound(program, "MAC address is required", false));

    // Its first configuration, typed into the form.
    const std::string movedTo = testing_support::voq::loopbackAddress(182);
    ASSERT_TRUE(waitFound(program, "'service'"));
    ASSERT_TRUE(retype(program, "Name", "Gate North"));
    ASSERT_TRUE(retype(program, "'service'", "Service-Pass1"));
    ASSERT_TRUE(retype(program, "'user'", "User-Pass-22"));
    ASSERT_TRUE(retype(program, "'live'", "Live-Pass-333"));
    ASSERT_TRUE(retype(program, "IP address", movedTo));
    // A mask whose one bits have a gap is refused with its message, and taken once it is mended.
    ASSERT_TRUE(retype(program, "Subnet", "255.0.255.0"));
    EXPECT_TRUE(waitFound(program, "Subnet mask is invalid"));
    keepScreenshot(program, "journey1_invalid_mask");
    ASSERT_TRUE(retype(program, "Subnet", "255.0.0.0"));
    EXPECT_TRUE(waitFound(program, "Subnet mask is invalid", false));
    ASSERT_TRUE(retype(program, "Time server", "pool.ntp.example"));
    keepScreenshot(program, "journey1_typed");

    // The edits taken into the project, then written: the camera takes its passwords, name and time
    // server and restarts on its new address, where the program finds it and takes the certificate
    // accepted at the old address without a question. The button keeps its text until the camera restarts
    // and then reads "Back to Overview": it is tapped once, and again only when nothing reached the camera.
    ASSERT_TRUE(tapUntil(program, "dapnl0-A#UIButton", "Write configuration to camera"));
    const std::size_t writesBefore = freshCamera->writes().size();
    ASSERT_TRUE(program.tapOnceUntil(
        "Write configuration to camera", [&] { return freshCamera->writes().size() > writesBefore; },
        kJourneysTapTakenMs, kJourneysTimeoutMs));
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            return !freshCamera->waitsForInitialPassword() &&
                   testing_support::cameraNameOf(*freshCamera) == u"Gate North" &&
                   freshCamera->configText(kJourneysTimeServerCommand) == "pool.ntp.example" &&
                   freshCamera->address() == movedTo;
        },
        kJourneysTimeoutMs))
        << "the camera is at " << freshCamera->address();
    EXPECT_EQ(freshCamera->configText(kJourneysSubnetCommand), "255.0.0.0");
    const int loginsBefore = freshCamera->namedLoginCount();
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] { return freshCamera->namedLoginCount() > loginsBefore; }, kJourneysTimeoutMs))
        << "the camera's certificate is asked for again at its new address";
    EXPECT_FALSE(found(program, "Accept certificate"));
    keepScreenshot(program, "journey1_back");

    // Closed and opened again with its password: the three cameras are there, the fresh one with what it
    // was given (its certificate, accepted before it moved, is still trusted).
    ASSERT_TRUE(tapUntil(program, "navbar9-1#UIButton", "Select a project or create a new one."));
    ASSERT_TRUE(tapUntil(program, "Harbour West", "Enter password"));
    ASSERT_TRUE(testing_support::kelvaraTypeIntoFocus(program, "Quay-Side-42", kJourneysTimeoutMs));
    ASSERT_EQ(program.command("key enter"), "ok");
    ASSERT_TRUE(waitFound(program, "projwo0-1#UIView"));
    for (const char* camera : {"Gate North", "Yard East", "00-07-5F-00-00-51"}) {
        EXPECT_TRUE(waitFound(program, camera)) << camera;
    }
    // The camera opens on the page it was left on: the basic setup, or the overview leading there.
    ASSERT_TRUE(tapUntil(program, "Gate North", "Gate North"));
    (void)program.waitForAnswer("settled", "ok yes", kJourneysTimeoutMs);
    if (found(program, "Basic setup")) {
        ASSERT_TRUE(tapUntil(program, "Basic setup", "Basic setup", false));
    }
    EXPECT_TRUE(program.waitForAnswer("text IP address", "ok " + movedTo, kJourneysTimeoutMs));
    EXPECT_TRUE(program.waitForAnswer("text Time server", "ok pool.ntp.example", kJourneysTimeoutMs));
    keepScreenshot(program, "journey1_reopened");
    closeAndExpectExit(program);
}

// The rows of a tab-separated report (UTF-16LE after its byte order mark, rows ended by CR LF), each row's
// cells as UTF-8; empty when the file does not start with the mark.
std::vector<std::vector<std::string>> journeysReportRows(const std::string& path) {
    const std::vector<std::uint8_t> bytes = testing_support::fendra::readFile(path);
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) {
        return {};
    }
    std::u16string units((bytes.size() - 2) / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(bytes[2 + 2 * i] | bytes[3 + 2 * i] << 8);
    }
    std::string text(utils::convertUtf16ToUtf8(units.data(), units.size() * 2, nullptr, 0), '\0');
    utils::convertUtf16ToUtf8(units.data(), units.size() * 2, text.data(), text.size());
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');) {
            cells.push_back(cell);
        }
        rows.push_back(cells);
    }
    return rows;
}

// The project's reports and the project itself through the export screens: the tab-separated and the
// HTML report land in the documents folder (the HTML one is opened in headless Chromium), the ".kelvx" is
// saved where the desktop's file chooser says, and a program with another data folder imports it through
// its projects browser with the project's password.
TEST_F(JourneysProgramTest, TheReportsAndTheExportedProjectReachTheFilesAndAnotherDataFolder) {
    ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-journey3"));
    {
        ProgramProjects projects(home);
        projects.add(u"Quay", "Quay-Side-42", 2, [](project::Device& entry, int index) {
            testing_support::placeOnLoopback(entry, 95 + index);
        });
    }
    const std::string handedOn = home.root + "/handed on";
    std::filesystem::create_directories(handedOn);
    const std::string exported = handedOn + "/Quay.kelvx";
    {
        testing_support::KelvaraWithFileChooser chooser;
        ASSERT_TRUE(chooser.start(home, exported, {"-language", "en-US"})) << chooser.error();
        KelvaraProcess& program = chooser.program();
        ASSERT_TRUE(program.waitUntilReady(kJourneysTimeoutMs));
        ASSERT_NO_FATAL_FAILURE(openProject(program, "Quay", "Quay-Side-42"));
        ASSERT_TRUE(waitFound(program, "Camera A"));

        // The reports: export type "Report", destination "Local", both reports as they are offered.
        ASSERT_TRUE(tapUntil(program, "devmgm0-4#UIButton", "Export your projects"));
        // The type is a tile that a second tap would turn off again: tapped once, when the dialog stands.
        ASSERT_TRUE(program.waitForAnswer("settled", "ok yes", kJourneysTimeoutMs));
        ASSERT_EQ(program.command("tap dstpick-4#ExtendedToggleButton"), "ok");
        ASSERT_TRUE(next(program, "Select the destination:"));
        ASSERT_TRUE(next(program, "Local export"));
        EXPECT_EQ(program.command("text mwfdlg-2#UIButton"), "ok Export");
        ASSERT_TRUE(next(program, "Export finished"));
        keepScreenshot(program, "journey3_reports");
        ASSERT_TRUE(tapUntil(program, "mwfdlg-1#UIButton", "Export your projects", false));

        // The project: export type "Project" (the first), saved through the file chooser.
        ASSERT_TRUE(tapUntil(program, "devmgm0-4#UIButton", "Export your projects"));
        ASSERT_TRUE(next(program, "Export finished"));
        EXPECT_TRUE(waitFound(program, "Project export"));
        keepScreenshot(program, "journey3_project_export");
        ASSERT_TRUE(tapUntil(program, "mwfdlg-1#UIButton", "Export your projects", false));
        closeAndExpectExit(program);
        const std::vector<std::uint8_t> log = testing_support::fendra::readFile(chooser.log());
        const std::string asked(log.begin(), log.end());
        EXPECT_NE(asked.find("\"SaveFile\""), std::string::npos) << asked;
    }

    // The tab-separated report: a header row and a row per camera with its name and address.
    const std::string documents = home.root + "/Documents";
    const std::string text = testing_support::onlyFileBelow(documents, ".txt");
    ASSERT_FALSE(text.empty()) << "one text report below " << documents;
    EXPECT_NE(text.find("/Report Quay"), std::string::npos) << text;
    const std::vector<std::vector<std::string>> rows = journeysReportRows(text);
    ASSERT_EQ(rows.size(), 3u) << text;
    ASSERT_GE(rows[0].size(), 12u);
    EXPECT_EQ(rows[0][0], "[name]");
    EXPECT_EQ(rows[0][11], "[ip]");
    std::map<std::string, std::string> addresses;
    for (std::size_t row = 1; row < rows.size(); ++row) {
        ASSERT_EQ(rows[row].size(), rows[0].size()) << row;
        addresses[rows[row][0]] = rows[row][11];
    }
    EXPECT_EQ(addresses,
              (std::map<std::string, std::string>{{"Camera A", testing_support::voq::loopbackAddress(95)},
                                                  {"Camera B", testing_support::voq::loopbackAddress(96)}}));

    // The HTML report as a browser shows it: the project's name and both cameras.
    const std::string html = testing_support::onlyFileBelow(documents, ".html");
    ASSERT_FALSE(html.empty()) << "one HTML report below " << documents;
    const std::string chromium = testing_support::HeadlessBrowser::findChromium();
    ASSERT_FALSE(chromium.empty()) << "the HTML report is checked in Chromium";
    {
        testing_support::HeadlessBrowser browser;
        ASSERT_TRUE(browser.start(
            chromium, home.root + "/chromium",
            {"--no-sandbox", "--disable-gpu", "--no-first-run", "--allow-file-access-from-files"}))
            << browser.lastError();
        ASSERT_TRUE(browser.openPage("file://" + html, 1024, 768)) << browser.lastError();
        const std::optional<std::string> shown = browser.evaluate(
            R"((function () {
                return JSON.stringify({devices: document.querySelectorAll(".device").length,
                                       name: document.getElementById("projectName").textContent,
                                       text: document.body.innerText});
            })())",
            std::chrono::milliseconds(kJourneysTimeoutMs));
        ASSERT_TRUE(shown.has_value()) << browser.lastError();
        EXPECT_EQ(testing_support::jsonNumber(*shown, {"devices"}), 2.0) << *shown;
        EXPECT_EQ(testing_support::jsonString(*shown, {"name"}), "Quay") << *shown;
        const std::string body = testing_support::jsonString(*shown, {"text"}).value_or("");
        EXPECT_NE(body.find("Camera A"), std::string::npos) << body;
        EXPECT_NE(body.find("Camera B"), std::string::npos) << body;
    }

    // Another installer's program, with a data folder of its own, imports the file from its browser.
    ASSERT_TRUE(std::filesystem::file_size(exported) > 0);
    ASSERT_TRUE(testing_support::makeKelvaraHome(other, "kv-journey3-other"));
    testing_support::KelvaraWithFileChooser chooser;
    ASSERT_TRUE(chooser.start(other, exported, {"-language", "en-US"})) << chooser.error();
    KelvaraProcess& program = chooser.program();
    ASSERT_TRUE(program.waitUntilReady(kJourneysTimeoutMs));
    ASSERT_TRUE(tapUntil(program, "Continue", "Select a project or create a new one."));
    ASSERT_TRUE(tapUntil(program, "prjbrw48-10#UIButton", "Import a new project."));
    ASSERT_TRUE(testing_support::kelvaraTypeIntoFocus(program, "Quay-Side-42", kJourneysTimeoutMs));
    // The user's pointer is a mouse: its first tap puts the on-screen keyboard (over Import) away.
    ASSERT_TRUE(tapUntil(program, "Project import", "Project import"));
    ASSERT_TRUE(tapUntil(program, "mwfdlg-2#UIButton", "projwo0-1#UIView"));
    EXPECT_TRUE(waitFound(program, "Camera A"));
    EXPECT_TRUE(waitFound(program, "Camera B"));
    (void)program.waitForAnswer("settled", "ok yes", kJourneysTimeoutMs);
    keepScreenshot(program, "journey3_imported");
    closeAndExpectExit(program);
    ProgramProjects projects(other);
    EXPECT_EQ(projects.names(), std::vector<std::u16string>{u"Quay"});
}

// A text of `length` random hexadecimal digits: secrets of this run alone, found nowhere else on the machine.
std::string journeysRandomHex(std::size_t length) {
    std::random_device device;
    std::string out;
    while (out.size() < length) {
        out.push_back("0123456789abcdef"[device() & 15]);
    }
    return out;
}

// Everything the program wrote (its folders, the export, the reports, the Dropbox mirror, its event trace
// and files in /tmp) and its log, searched for each secret of the day in every common encoding.
TEST_F(JourneysProgramTest, NoSecretOfTheDayLiesInTheClearInAFileOrTheLog) {
    const auto since = std::filesystem::file_time_type::clock::now();
    ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-journey-secrets"));
    const std::string run = journeysRandomHex(8);
    const std::string projectPassword = "Quay-" + run + "-Pw1";
    // The camera's passwords as long as the camera takes them.
    const std::string servicePassword = "Service-" + journeysRandomHex(4) + "1";
    const std::string userPassword = "User-" + journeysRandomHex(4) + "-22";
    const std::string livePassword = "Live-" + journeysRandomHex(4) + "-333";
    const std::string storedPassword = "Old-" + journeysRandomHex(8) + "-P4";
    const std::string defaultPassword = "Def-" + journeysRandomHex(8) + "-D5";
    const std::string portalPassword = "Prt-" + journeysRandomHex(8) + "-R6";
    // A project saved before, with camera defaults and a portal account of its own.
    {
        ProgramProjects projects(home);
        auto project = projects.manager->createProject(project::Project::kOrdinary);
        project::copyText(project->info_.label, u"Pier");
        project::copyText(project->password, storedPassword.c_str());
        project::copyText(project->defaults.servicePassword, defaultPassword.c_str());
        project::copyText(project->defaults.userPassword, defaultPassword.c_str());
        project::copyText(project->defaults.relvanePassword, portalPassword.c_str());
        project->keyFileOutdated = 1;
        ASSERT_TRUE(projects.manager->saveProject(*project, 0));
    }
    testing_support::KelvaraDropbox dropbox;
    const testing_support::KelvaraDropboxHome dropboxHome =
        testing_support::prepareKelvaraDropboxHome(home.root, dropbox);
    camsim::CameraOptions fresh = testing_support::cameraOptions(84);
    fresh.servicePassword.clear();
    fresh.userPassword.clear();
    fresh.livePassword.clear();
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(fresh);
    ASSERT_TRUE(camera && camera->waitsForInitialPassword());
    const std::string exported = home.root + "/handed on/Quay.kelvx";
    std::filesystem::create_directories(home.root + "/handed on");
    std::string output;
    {
        testing_support::KelvaraWithFileChooser chooser;
        ASSERT_TRUE(chooser.start(home, exported, {"-language", "en-US"}, dropboxHome.variables))
            << chooser.error();
        KelvaraProcess& program = chooser.program();
        ASSERT_TRUE(program.waitUntilReady(kJourneysTimeoutMs));
        ASSERT_NO_FATAL_FAILURE(
            testing_support::signInKelvaraToDropbox(program, home, dropbox, dropboxHome, kJourneysTimeoutMs));

        // A new project, its password typed twice.
        ASSERT_TRUE(tapUntil(program, "Create new", "Create new project"));
        ASSERT_TRUE(testing_support::kelvaraTypeIntoFocus(program, "Quay", kJourneysTimeoutMs));
        for (int entry = 0; entry < 2; ++entry) {
            ASSERT_EQ(program.command("key tab"), "ok");
            ASSERT_EQ(program.command("type " + projectPassword), "ok");
        }
        ASSERT_TRUE(tapUntil(program, "OK", "projec0-1#UIButton"));
        ASSERT_TRUE(tapUntil(program, "Next", "Done"));
        ASSERT_TRUE(program.tapUntilGone("projec0-1#UIButton", kJourneysTimeoutMs));

        // The fresh camera by its address, given its three passwords and written.
        ASSERT_TRUE(tapUntil(program, "projwo1-3#UIButton", "Enter IP address"));
        ASSERT_TRUE(tapUntil(program, "Enter IP address", "Direct camera connection (LAN)"));
        ASSERT_TRUE(testing_support::kelvaraTypeIntoFocus(program, camera->address(), kJourneysTimeoutMs));
        ASSERT_TRUE(tapUntil(program, "Connect", "[no name]"));
        ASSERT_TRUE(tapUntil(program, "Basic setup", "Accept certificate"));
        ASSERT_TRUE(tapUntil(program, "Accept certificate", "certvi0-4#UIButton"));
        ASSERT_TRUE(testing_support::acceptKelvaraCertificate(
            program, [&] { return camera->namedLoginCount() > 0; }, kJourneysTimeoutMs));
        ASSERT_TRUE(waitFound(program, "'service'"));
        ASSERT_TRUE(retype(program, "Name", "Gate North"));
        ASSERT_TRUE(retype(program, "'service'", servicePassword));
        ASSERT_TRUE(retype(program, "'user'", userPassword));
        ASSERT_TRUE(retype(program, "'live'", livePassword));
        ASSERT_TRUE(retype(program, "IP address", testing_support::voq::loopbackAddress(184)));
        ASSERT_TRUE(retype(program, "Subnet", "255.0.0.0"));
        keepScreenshot(program, "journey_secrets_typed");
        const bool saved = tapUntil(program, "dapnl0-A#UIButton", "Write configuration to camera");
        keepScreenshot(program, "journey_secrets_saved");
        ASSERT_TRUE(saved);
        const std::size_t writesBefore = camera->writes().size();
        ASSERT_TRUE(program.tapOnceUntil(
            "Write configuration to camera", [&] { return camera->writes().size() > writesBefore; },
            kJourneysTapTakenMs, kJourneysTimeoutMs));
        ASSERT_TRUE(testing_support::kelvaraWaitUntil([&] { return !camera->waitsForInitialPassword(); },
                                                      kJourneysTimeoutMs));

        // The project into Dropbox from its cloud settings.
        ASSERT_TRUE(tapUntil(program, "navbar9-1#UIButton", "Select a project or create a new one."));
        ASSERT_TRUE(tapUntil(program, "Quay", "Enter password"));
        ASSERT_TRUE(testing_support::kelvaraTypeIntoFocus(program, projectPassword, kJourneysTimeoutMs));
        ASSERT_EQ(program.command("key enter"), "ok");
        ASSERT_TRUE(waitFound(program, "projwo0-1#UIView"));
        ASSERT_TRUE(tapUntil(program, "moreco0-2#UIBatchedIconButton", "Cloud status"));
        ASSERT_TRUE(tapUntil(program, "Cloud status", "cloudp0-9#CloudSyncToggleButton"));
        ASSERT_TRUE(testing_support::kelvaraWaitUntil(
            [&] {
                (void)program.waitForAnswer("settled", "ok yes", kJourneysTimeoutMs);
                (void)program.command("tap cloudp1-C#UICheckbox");
                return testing_support::kelvaraWaitUntil([&] { return dropbox.requested("files/upload"); },
                                                         3000);
            },
            kJourneysTimeoutMs))
            << "nothing was uploaded: " << dropbox.endpoints();
        ASSERT_TRUE(program.tapUntilGone("Done", kJourneysTimeoutMs));

        // The reports, then the project through the file chooser.
        ASSERT_TRUE(tapUntil(program, "devmgm0-4#UIButton", "Export your projects"));
        ASSERT_TRUE(program.waitForAnswer("settled", "ok yes", kJourneysTimeoutMs));
        ASSERT_EQ(program.command("tap dstpick-4#ExtendedToggleButton"), "ok");
        ASSERT_TRUE(next(program, "Select the destination:"));
        ASSERT_TRUE(next(program, "Local export"));
        ASSERT_TRUE(next(program, "Export finished"));
        ASSERT_TRUE(tapUntil(program, "mwfdlg-1#UIButton", "Export your projects", false));
        ASSERT_TRUE(tapUntil(program, "devmgm0-4#UIButton", "Export your projects"));
        ASSERT_TRUE(next(program, "Export finished"));
        ASSERT_TRUE(tapUntil(program, "mwfdlg-1#UIButton", "Export your projects", false));
        closeAndExpectExit(program);
        output = program.output();
    }
    ASSERT_TRUE(std::filesystem::exists(exported));
    ASSERT_FALSE(testing_support::onlyFileBelow(home.root + "/Documents", ".html").empty());

    std::vector<std::string> secrets{projectPassword, servicePassword, userPassword,  livePassword,
                                     storedPassword,  defaultPassword, portalPassword};
    const std::string access = dropbox.sim->lastIssuedAccessToken();
    ASSERT_FALSE(access.empty());
    secrets.push_back(access);
    const std::vector<std::string> refresh = dropbox.sim->issuedRefreshTokens();
    ASSERT_FALSE(refresh.empty());
    secrets.insert(secrets.end(), refresh.begin(), refresh.end());
    // The program's folders are all in its home; what it might leave beside them in /tmp is looked at too.
    std::vector<testing_support::SecretFind> finds;
    testing_support::findSecretsBelow(home.root, secrets, finds);
    testing_support::findSecretsIn("/tmp", secrets, since, finds);
    testing_support::findSecretsInText("the program's log", output, secrets, finds);
    for (const testing_support::SecretFind& find : finds) {
        ADD_FAILURE() << find.secret << " (" << find.form << ") in " << find.where;
    }
}

// A camera that goes off the network while its configuration is written: the write ends with a message
// that says so, and the project keeps what was to be written, also after the program's next start.
TEST_F(JourneysProgramTest, ACameraStoppedDuringTheWriteEndsWithAMessageAndTheProjectKeepsTheValues) {
    ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-journey6-write"));
    std::unique_ptr<camsim::Camera> camera =
        testing_support::voq::startCamera(testing_support::cameraOptions(84));
    ASSERT_TRUE(camera);
    {
        ProgramProjects projects(home);
        projects.add(u"Quay", "Quay-Side-42", 1,
                     [&](project::Device& entry, int) { describeCamera(entry, *camera); });
    }
    {
        KelvaraProcess program(home, {"-language", "en-US"});
        ASSERT_TRUE(program.waitUntilReady(kJourneysTimeoutMs));
        ASSERT_NO_FATAL_FAILURE(openProject(program, "Quay", "Quay-Side-42"));
        ASSERT_NO_FATAL_FAILURE(reachCamera(program, *camera));
        ASSERT_TRUE(retype(program, "Name", "Loading bay"));
        ASSERT_TRUE(tapUntil(program, "dapnl0-A#UIButton", "Write configuration to camera"));
        camera->stop();
        // The write may fail at once and offer itself again before the button is seen gone: the message
        // says the tap was taken as well.
        const auto writeTaken = [&] {
            return !found(program, "Write configuration to camera") ||
                   program.command("text device1-2#UIDocumentView") == "ok Camera cannot be found in LAN";
        };
        ASSERT_TRUE(program.tapOnceUntil("Write configuration to camera", writeTaken, kJourneysTapTakenMs,
                                         kJourneysTimeoutMs));
        // The write gives up on the camera and says why; the form keeps what was typed.
        EXPECT_TRUE(program.waitForAnswer("text device1-2#UIDocumentView", "ok Camera cannot be found in LAN",
                                          kJourneysTimeoutMs));
        EXPECT_TRUE(program.waitForAnswer("text Name", "ok Loading bay", kJourneysTimeoutMs));
        keepScreenshot(program, "journey6_write_lost");
        closeAndExpectExit(program);
    }
    KelvaraProcess program(home, {"-language", "en-US"});
    ASSERT_TRUE(program.waitUntilReady(kJourneysTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(openProject(program, "Quay", "Quay-Side-42"));
    EXPECT_TRUE(waitFound(program, "Loading bay"));
    closeAndExpectExit(program);
}

// A damaged project file: the browser marks that project as one it could not load and does not open it;
// the other project opens with its cameras, and the damaged file is left as it was for whoever can mend it.
TEST_F(JourneysProgramTest, ADamagedProjectFileIsMarkedInTheBrowserAndNothingElseIsLost) {
    ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-journey6-damaged"));
    {
        ProgramProjects projects(home);
        projects.add(u"Quay", "Quay-Side-42", 1,
                     [](project::Device& entry, int) { testing_support::placeOnLoopback(entry, 87); });
        projects.add(u"Depot", "Depot-Side-42", 2, [](project::Device& entry, int index) {
            testing_support::placeOnLoopback(entry, 88 + index);
        });
    }
    std::string damaged;
    {
        ProgramProjects projects(home);
        for (std::int32_t i = 0; i < projects.manager->getProjectCount(); ++i) {
            const project::ProjectInfo* info = projects.manager->getProjectAt(i);
            if (std::u16string(info->label) != u"Quay") {
                continue;
            }
            for (const auto& entry : std::filesystem::directory_iterator(info->projectDirectoryPathAbs)) {
                if (entry.path().extension() == ".caproj") {
                    damaged = entry.path().string();
                }
            }
        }
    }
    ASSERT_FALSE(damaged.empty());
    // A lost disk block: the file keeps its size and holds only zeros.
    const std::vector<std::uint8_t> bytes(testing_support::fendra::readFile(damaged).size(), 0);
    testing_support::fendra::writeFile(damaged, bytes);

    KelvaraProcess program(home, {"-language", "en-US"});
    ASSERT_TRUE(program.waitUntilReady(kJourneysTimeoutMs));
    ASSERT_TRUE(tapUntil(program, "Continue", "Select a project or create a new one."));
    ASSERT_TRUE(waitFound(program, "Could not load project"));
    EXPECT_FALSE(found(program, "Quay"));
    // A tap on it opens nothing.
    ASSERT_EQ(program.command("tap Could not load project"), "ok");
    (void)program.waitForAnswer("settled", "ok yes", kJourneysTimeoutMs);
    EXPECT_FALSE(found(program, "Enter password"));
    EXPECT_TRUE(found(program, "Select a project or create a new one."));
    keepScreenshot(program, "journey6_damaged_project_browser");
    ASSERT_TRUE(tapUntil(program, "Depot", "Enter password"));
    ASSERT_TRUE(testing_support::kelvaraTypeIntoFocus(program, "Depot-Side-42", kJourneysTimeoutMs));
    ASSERT_EQ(program.command("key enter"), "ok");
    ASSERT_TRUE(waitFound(program, "projwo0-1#UIView"));
    EXPECT_TRUE(waitFound(program, "Camera A"));
    EXPECT_TRUE(waitFound(program, "Camera B"));
    keepScreenshot(program, "journey6_damaged_project");
    closeAndExpectExit(program);
    EXPECT_EQ(testing_support::fendra::readFile(damaged), bytes) << "the damaged file is left as it was";
}

// The files of a folder and below, by their path inside it.
std::map<std::string, std::vector<std::uint8_t>> journeysFiles(const std::string& folder) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            // By text: a folder seen through /proc has no canonical form to take a relative path from.
            const std::string path = entry.path().string();
            files[path.substr(folder.size())] = testing_support::fendra::readFile(path);
        }
    }
    return files;
}

// The projects' folder on a small volume of the program's own (a tmpfs in a mount namespace of its own),
// filled up before the program starts: a change to a camera cannot be saved. The program says that the
// disk is full, and the files saved before stay as they were.
TEST_F(JourneysProgramTest, AFullDiskDuringASaveIsReportedAndTheSavedFilesStay) {
    ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-journey6-disk"));
    std::filesystem::path folder;
    {
        ProgramProjects projects(home);
        projects.add(u"Quay", "Quay-Side-42", 1,
                     [](project::Device& entry, int) { testing_support::placeOnLoopback(entry, 89); });
        folder = projects.manager->getProjectAt(0)->projectDirectoryPathAbs;
    }
    if (folder.filename().empty()) {
        folder = folder.parent_path();
    }
    const std::string root = folder.parent_path().string();
    const std::string seed = home.root + "/projects-seed";
    std::filesystem::copy(root, seed, std::filesystem::copy_options::recursive);
    const auto saved = journeysFiles(seed);
    const std::string script = "mount -t tmpfs -o size=2m tmpfs \"$1\" || exit 77; cp -a \"$2/.\" \"$1/\"; "
                               "dd if=/dev/zero of=\"$1/filler\" bs=4096 2>/dev/null; "
                               "exec \"$3\" -language en-US";
    KelvaraProcess program(
        home,
        {"-m", "--propagation", "private", "/bin/sh", "-c", script, "sh", root, seed, KV_KELVARA_PROGRAM},
        true, "/usr/bin/unshare");
    ASSERT_TRUE(program.started());
    int exited = -1;
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            exited = program.waitExit(0);
            return exited != -1 || found(program, "Mode selection");
        },
        kJourneysTimeoutMs));
    if (exited == 77) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    // What the program sees of the folder, inside its own mount namespace.
    const std::string seen = "/proc/" + std::to_string(program.pid()) + "/root" + root;
    ASSERT_TRUE(std::filesystem::exists(seen + "/filler"));

    ASSERT_NO_FATAL_FAILURE(openProject(program, "Quay", "Quay-Side-42"));
    ASSERT_TRUE(tapUntil(program, "Basic setup", "Back to Overview"));
    ASSERT_TRUE(retype(program, "Name", "Loading bay"));
    ASSERT_TRUE(tapUntil(program, "dapnl0-A#UIButton", "Insufficient local disk space"));
    (void)program.waitForAnswer("settled", "ok yes", kJourneysTimeoutMs);
    keepScreenshot(program, "journey6_disk_full");
    auto now = journeysFiles(seen);
    now.erase("/filler");
    EXPECT_EQ(now.size(), saved.size());
    for (const auto& [name, bytes] : saved) {
        EXPECT_TRUE(now.count(name) == 1 && now[name] == bytes) << name << " changed";
    }
    closeAndExpectExit(program);
}

// A second start of the program with a ".kelvx" while the installer works in a project: the running
// window asks before it leaves the project, takes the file, imports it with its password and opens it; the
// project worked in stays listed.
TEST_F(JourneysProgramTest, AProjectHandedOverByASecondStartIsImportedBesideTheOpenOne) {
    ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-journey6-handover"));
    {
        ProgramProjects projects(home);
        projects.add(u"Quay", "Quay-Side-42", 1,
                     [](project::Device& entry, int) { testing_support::placeOnLoopback(entry, 93); });
    }
    const std::string path = home.root + "/Pier.kelvx";
    ASSERT_NO_FATAL_FAILURE(
        testing_support::writeKelvaraExport({home.root + "/elsewhere"}, path, u"Pier", "Pier-pw12", 2, 94));
    KelvaraProcess program(home, {"-language", "en-US"});
    ASSERT_TRUE(program.waitUntilReady(kJourneysTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(openProject(program, "Quay", "Quay-Side-42"));

    KelvaraProcess second(home, {path}, false);
    EXPECT_EQ(second.waitExit(kJourneysTimeoutMs), 0);
    // The installer is asked before the open project is left for the import.
    ASSERT_TRUE(waitFound(program,
                          "A project file shall be imported. Do you want to leave this project now and "
                          "open the import dialog?"));
    ASSERT_TRUE(tapUntil(program, "OK", "Import a new project."));
    ASSERT_TRUE(testing_support::kelvaraTypeIntoFocus(program, "Pier-pw12", kJourneysTimeoutMs));
    // The user's pointer is a mouse: its first tap puts the on-screen keyboard (over Import) away.
    ASSERT_TRUE(tapUntil(program, "Project import", "Project import"));
    // Imported, the project opens in the workspace.
    ASSERT_TRUE(tapUntil(program, "mwfdlg-2#UIButton", "projwo0-1#UIView"));
    ASSERT_TRUE(waitFound(program, "Project import", false));
    (void)program.waitForAnswer("settled", "ok yes", kJourneysTimeoutMs);
    keepScreenshot(program, "journey6_handed_over");
    ASSERT_TRUE(tapUntil(program, "navbar9-1#UIButton", "Select a project or create a new one."));
    EXPECT_TRUE(waitFound(program, "Quay"));
    EXPECT_TRUE(waitFound(program, "Pier"));
    closeAndExpectExit(program);
    ProgramProjects projects(home);
    std::vector<std::u16string> names = projects.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Pier", u"Quay"}));
}

} // namespace
