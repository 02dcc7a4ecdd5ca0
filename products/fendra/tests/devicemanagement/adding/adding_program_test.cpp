// Adding cameras in the running program, driven over its test-control socket on an X server of the
// test's own: a new project's header opens the menu of the ways to add cameras, "Enter IP address" opens
// the address step in its place, and a simulated camera at the typed address comes into the project's
// list, where its certificate is accepted and its MAC address becomes its identity; a camera answering
// the program's network scan is picked there and listed; a tab-separated file chosen in the desktop's
// file chooser (a mock portal on a bus of the test's own) brings its cameras in, and so does one chosen in
// the program's list of the files of a (fake) Dropbox signed in to; "Scan QR code" opens the webcam scan.

#include "camsim/camera.h"
#include "support/kelvara_dropbox.h"
#include "support/kelvara_home.h"
#include "support/kelvara_process.h"
#include "support/kelvara_screens.h"
#include "support/model_fixture.h"
#include "support/voq_test_support.h"
#include "support/xvfb_server.h"
#include "voqplus/wire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

    bool tapUntilFound(KelvaraProcess& program, const std::string& query, const std::string& then) {
        return program.tapUntilFound(query, then, kAddingProgramTimeoutMs);
    }
    bool typeIntoFocus(KelvaraProcess& program, const std::string& text) {
        return testing_support::kelvaraTypeIntoFocus(program, text, kAddingProgramTimeoutMs);
    }
    // From the start screen to a new, empty project's workspace.
    void createProject(KelvaraProcess& program) {
        testing_support::createKelvaraProject(program, "Depot North", "Quay-Side-42",
                                              kAddingProgramTimeoutMs);
    }

    KelvaraHome home;
};

TEST_F(AddingProgramTest, TheHeaderMenuLeadsToTheAddressStep) {
    KelvaraProcess program(home, {"-language", "en-US"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilReady(kAddingProgramTimeoutMs));
    const auto tapUntilFound = [&](const std::string& query, const std::string& then) {
        return this->tapUntilFound(program, query, then);
    };
    ASSERT_NO_FATAL_FAILURE(createProject(program));

    // The header's add button opens the menu; "Enter IP address" opens the address step in its place.
    ASSERT_TRUE(tapUntilFound("projwo1-3#UIButton", "Choose how to add cameras to your project."));
    EXPECT_EQ(program.command("find Import from file").rfind("ok", 0), 0u);
    EXPECT_EQ(program.command("find Scan network").rfind("ok", 0), 0u);
    ASSERT_TRUE(tapUntilFound("Enter IP address", "Direct camera connection (LAN)"));
    ASSERT_TRUE(program.waitForAnswer("find Choose how to add cameras to your project.", "error absent",
                                      kAddingProgramTimeoutMs));
}

TEST_F(AddingProgramTest, ACameraAtATypedAddressIsFoundAcceptedAndListed) {
    // A camera out of its box on the standard port at a loopback address of this test.
    camsim::CameraOptions options = testing_support::cameraOptions(69);
    options.servicePassword.clear();
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    KelvaraProcess program(home, {"-language", "en-US"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilReady(kAddingProgramTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(createProject(program));
    ASSERT_TRUE(tapUntilFound(program, "projwo1-3#UIButton", "Enter IP address"));
    ASSERT_TRUE(tapUntilFound(program, "Enter IP address", "Direct camera connection (LAN)"));
    ASSERT_TRUE(typeIntoFocus(program, camera->address()));
    // The camera is in the project's list and its configuration opens on the overview, where the basic
    // setup asks for its identity; that page holds the question about the camera's own certificate,
    // which waits for the installer: nothing has logged in to it yet.
    ASSERT_TRUE(tapUntilFound(program, "Connect", "[no name]"));
    ASSERT_TRUE(tapUntilFound(program, "Basic setup", "Accept certificate"));
    EXPECT_EQ(camera->namedLoginCount(), 0);
    ASSERT_TRUE(tapUntilFound(program, "Accept certificate", "certvi0-4#UIButton"));
    // Accepted, the certificate is trusted: the program logs in to the camera.
    ASSERT_TRUE(testing_support::acceptKelvaraCertificate(
        program, [&] { return camera->namedLoginCount() > 0; }, kAddingProgramTimeoutMs));
    // The MAC address the program read is the camera's identity now: it asks for none any more.
    EXPECT_TRUE(
        program.waitForAnswer("find MAC address is required", "error absent", kAddingProgramTimeoutMs));
    EXPECT_EQ(program.command("find [no name]").rfind("ok", 0), 0u);
}

TEST_F(AddingProgramTest, ACameraFoundByTheNetworkScanIsPickedAndListed) {
    // The program scans on loopback at this test's own discovery port, where the camera answers; another
    // camera on the machine (another test's, a demonstration's) answers at the standard port.
    const camsim::CameraOptions options = testing_support::cameraOptions(71);
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    camsim::CameraOptions foreignOptions = testing_support::cameraOptions(72);
    foreignOptions.scanPort = voqplus::wire::kDefaultDiscoveryPort;
    std::unique_ptr<camsim::Camera> foreign = testing_support::voq::startCamera(foreignOptions);
    ASSERT_TRUE(foreign);
    KelvaraProcess program(home, {"-language", "en-US"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilReady(kAddingProgramTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(createProject(program));
    ASSERT_TRUE(tapUntilFound(program, "projwo1-3#UIButton", "Scan network"));
    // The row is the one with this camera's MAC address, as on a site's network where other cameras answer.
    const std::string row = "MAC: 00-07-5F-00-00-47";
    ASSERT_TRUE(tapUntilFound(program, "Scan network", row));
    EXPECT_EQ(program.command("find MAC: 00-07-5F-00-00-48"), "error absent") << "only this test's cameras";
    // Picked and added, the camera leaves the scan for the project's list.
    ASSERT_TRUE(testing_support::addScannedKelvaraCamera(program, row, kAddingProgramTimeoutMs));
    EXPECT_TRUE(testing_support::kelvaraWaitUntil(
        [&] { return program.command("find 00-07-5F-00-00-47").rfind("ok", 0) == 0; },
        kAddingProgramTimeoutMs));
}

TEST_F(AddingProgramTest, CamerasOfAChosenTabSeparatedFileComeIntoTheProject) {
    const std::string list = home.root + "/site cameras.txt";
    std::ofstream(list, std::ios::binary) << "\xEF\xBB\xBF[name]\t[mac]\r\n"
                                          << "Gate West\t00:11:22:33:44:01\r\n"
                                          << "Yard East\t00:11:22:33:44:02\r\n";
    // The desktop's file chooser answers with that file.
    testing_support::KelvaraWithFileChooser chooser;
    ASSERT_TRUE(chooser.start(home, list, {"-language", "en-US"})) << chooser.error();
    KelvaraProcess& program = chooser.program();
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilReady(kAddingProgramTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(createProject(program));
    ASSERT_TRUE(tapUntilFound(program, "projwo1-3#UIButton", "Import from file"));
    ASSERT_TRUE(tapUntilFound(program, "Import from file", "Select the file location:"));
    // "Next" asks the chooser; the file read, its two cameras are offered for import.
    ASSERT_TRUE(tapUntilFound(program, "Next", "Import"));
    ASSERT_TRUE(tapUntilFound(program, "Import", "Gate West"));
    EXPECT_EQ(program.command("find Yard East").rfind("ok", 0), 0u);
    std::ifstream calls(chooser.log());
    std::string call;
    ASSERT_TRUE(std::getline(calls, call));
    EXPECT_NE(call.find("OpenFile"), std::string::npos) << call;
}

TEST_F(AddingProgramTest, CamerasOfAFileChosenInDropboxComeIntoTheProjectsList) {
    // The fake Dropbox holds the camera list beside a file that is not one.
    testing_support::KelvaraDropbox dropbox;
    dropbox.sim->putFile("/Sites/North/Quay cameras.txt", "\xEF\xBB\xBF[name]\t[mac]\r\n"
                                                          "Pier Gate\t00:11:22:33:44:21\r\n"
                                                          "Crane Hall\t00:11:22:33:44:22\r\n");
    dropbox.sim->putFile("/Sites/North/quay plan.pdf", "%PDF");
    const testing_support::KelvaraDropboxHome dropboxHome =
        testing_support::prepareKelvaraDropboxHome(home.root, dropbox);
    KelvaraProcess program(home, {"-language", "en-US"}, true, KV_KELVARA_PROGRAM, dropboxHome.variables);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilReady(kAddingProgramTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(testing_support::signInKelvaraToDropbox(program, home, dropbox, dropboxHome,
                                                                    kAddingProgramTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(createProject(program));
    ASSERT_TRUE(tapUntilFound(program, "projwo1-3#UIButton", "Import from file"));
    ASSERT_TRUE(tapUntilFound(program, "Import from file", "Select the file location:"));

    // Dropbox as the source (its tile keeps its selection however often it is tapped), then "Next": the
    // program lists the text files of the whole Dropbox.
    const std::string chooser = "csvfil0-4#UIView";
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            (void)program.waitForAnswer("settled", "ok yes", kAddingProgramTimeoutMs);
            (void)program.command("tap dstpick-4#ExtendedToggleButton");
            return program.tapOnceUntil(
                "Next", [&] { return program.command("find " + chooser).rfind("ok", 0) == 0; }, 3000, 3000);
        },
        kAddingProgramTimeoutMs))
        << program.command("enabled Next");
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] { return program.command("find Quay cameras.txt").rfind("ok", 0) == 0; },
        kAddingProgramTimeoutMs))
        << dropbox.endpoints();
    EXPECT_TRUE(dropbox.requested("files/search"));
    EXPECT_EQ(program.command("find quay plan.pdf"), "error absent") << "only the text files";

    // The file tapped is downloaded and read: its cameras are offered for import. A download takes a
    // while: the row is tapped again only when nothing came of a tap for long.
    ASSERT_TRUE(program.tapOnceUntil(
        "Quay cameras.txt", [&] { return program.command("enabled Import") == "ok yes"; }, 20000,
        kAddingProgramTimeoutMs))
        << dropbox.endpoints();
    EXPECT_TRUE(dropbox.requested("files/download"));
    // "Import" closes the workflow; the cameras of the file are in the project's list.
    ASSERT_TRUE(program.tapOnceUntil(
        "Import",
        [&] {
            return program.command("find Import") == "error absent" &&
                   program.command("find " + chooser) == "error absent";
        },
        5000, kAddingProgramTimeoutMs));
    const std::vector<float> list = testing_support::kelvaraFrameOf(program, "projwo0-1#UIView");
    ASSERT_EQ(list.size(), 4u);
    for (const std::string& name : std::vector<std::string>{"Pier Gate", "Crane Hall"}) {
        ASSERT_TRUE(testing_support::kelvaraWaitUntil(
            [&] { return program.command("find " + name).rfind("ok", 0) == 0; }, kAddingProgramTimeoutMs))
            << name;
        const std::vector<float> row = testing_support::kelvaraFrameOf(program, name);
        ASSERT_EQ(row.size(), 4u) << name;
        EXPECT_GE(row[0], list[0]) << name;
        EXPECT_LE(row[0] + row[2], list[0] + list[2]) << name;
    }
}

TEST_F(AddingProgramTest, TheMenuOpensTheQrScanWhichNamesWhatItFoundAndCloses) {
    KelvaraProcess program(home, {"-language", "en-US"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilReady(kAddingProgramTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(createProject(program));
    ASSERT_TRUE(tapUntilFound(program, "projwo1-3#UIButton", "Scan QR code"));
    // A tap while the menu still slides in may miss it: tapped until the menu closes.
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            program.command("tap Scan QR code");
            return program.waitForAnswer("find Choose how to add cameras to your project.", "error absent",
                                         2000);
        },
        kAddingProgramTimeoutMs));
    // Without webcams (as on the test machines) the step says so in place of the preview; with one, the
    // preview shows.
    const std::string noCamera = "No camera appropriate for scanning QR codes was detected on your device. "
                                 "Choose a different method to connect.";
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            return program.command("find " + noCamera).rfind("ok", 0) == 0 ||
                   program.command("find scanqr0-6#WebcamPreviewView").rfind("ok", 0) == 0;
        },
        kAddingProgramTimeoutMs));
    ASSERT_TRUE(program.tapUntilGone("Cancel", kAddingProgramTimeoutMs));
    EXPECT_EQ(program.command("find " + noCamera), "error absent");
}

} // namespace
