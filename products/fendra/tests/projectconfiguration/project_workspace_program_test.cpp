// The project workspace in the running program, driven over its test-control socket on an X server of the
// test's own: a project created in the projects browser opens into the workspace with its settings, the
// settings move from "Next" to "Done", the workspace shows the medium layout of its window with "No camera
// selected" in its configuration pane, the preview tab opens the "Camera status" panel, the header's menu
// opens the Dropbox settings and the camera defaults, and the back button closes the project again.

#include "support/kelvara_dropbox.h"
#include "support/kelvara_home.h"
#include "support/kelvara_process.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::KelvaraHome;
using testing_support::KelvaraProcess;

constexpr int kWorkspaceTimeoutMs = 60000;

testing_support::XvfbServer gWorkspaceServer;

std::vector<float> workspaceFrame(const std::string& answer) {
    std::vector<float> values;
    std::istringstream in(answer.rfind("ok ", 0) == 0 ? answer.substr(3) : std::string());
    float v = 0;
    while (in >> v) {
        values.push_back(v);
    }
    return values;
}

class ProjectWorkspaceProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gWorkspaceServer.start("1024x768x24")); }
    static void TearDownTestSuite() { gWorkspaceServer.stop(); }

    void SetUp() override { ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-workspace")); }
    void TearDown() override { std::filesystem::remove_all(home.root); }

    // From the projects browser: a new project, named and protected by a password typed twice, whose
    // settings then open.
    static void createProject(const KelvaraProcess& program, const std::string& name) {
        ASSERT_TRUE(program.tapUntilFound("Create new", "Create new project", kWorkspaceTimeoutMs));
        ASSERT_TRUE(testing_support::kelvaraWaitUntil(
            [&] {
                const std::string answer = program.command("focused");
                return answer.rfind("ok ", 0) == 0 && answer.size() > 3;
            },
            kWorkspaceTimeoutMs))
            << "the name field takes the typing";
        const std::string field = program.command("focused").substr(3);
        ASSERT_EQ(program.command("type " + name), "ok");
        ASSERT_TRUE(program.waitForAnswer("text " + field, "ok " + name, kWorkspaceTimeoutMs))
            << field << ": " << program.command("text " + field);
        // Tab moves along the form (whose fields share one identifier, so only the dialog's OK shows that
        // both took the typing).
        for (int entry = 0; entry < 2; ++entry) {
            ASSERT_EQ(program.command("key tab"), "ok");
            ASSERT_EQ(program.command("type Quay-Side-42"), "ok");
        }
        ASSERT_TRUE(program.tapUntilFound("OK", "projec0-1#UIButton", kWorkspaceTimeoutMs));
    }

    KelvaraHome home;
};

TEST_F(ProjectWorkspaceProgramTest, ANewProjectOpensIntoTheWorkspaceWithItsSettingsAndBackClosesIt) {
    KelvaraProcess program(home, {"-language", "en-US"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilReady(kWorkspaceTimeoutMs));
    const auto tapUntilFound = [&program](const std::string& query, const std::string& then) {
        return program.tapUntilFound(query, then, kWorkspaceTimeoutMs);
    };
    ASSERT_TRUE(tapUntilFound("Continue", "Create new"));
    ASSERT_NO_FATAL_FAILURE(createProject(program, "Harbour Gate"));

    // A new project: the settings open as a guided set-up whose first button reads "Next".
    ASSERT_TRUE(program.waitForAnswer("text projec0-1#UIButton", "ok Next", kWorkspaceTimeoutMs));
    EXPECT_EQ(program.command("text projec1-3#UITextField"), "ok Harbour Gate");
    ASSERT_TRUE(tapUntilFound("Next", "Done"));
    ASSERT_TRUE(program.tapUntilGone("projec0-1#UIButton", kWorkspaceTimeoutMs));

    // The window is medium wide: the list and the configuration side by side, no pane strip.
    const std::vector<float> list = workspaceFrame(program.command("find projwo0-1#UIView"));
    const std::vector<float> configuration = workspaceFrame(program.command("find projwo0-2#UIView"));
    ASSERT_EQ(list.size(), 4u);
    ASSERT_EQ(configuration.size(), 4u);
    EXPECT_FLOAT_EQ(list[0], 0);
    EXPECT_FLOAT_EQ(list[2], 320);
    EXPECT_FLOAT_EQ(configuration[0], 320);
    EXPECT_EQ(program.command("find projwo1-2#UIView"), "error absent");
    EXPECT_EQ(program.command("find Harbour Gate").rfind("ok", 0), 0u);

    // No camera is selected yet: the configuration pane says so.
    const std::vector<float> none = workspaceFrame(program.command("find No camera selected"));
    ASSERT_EQ(none.size(), 4u);
    EXPECT_GE(none[0], configuration[0]);
    EXPECT_LE(none[0] + none[2], configuration[0] + configuration[2]);
    EXPECT_GE(none[1], configuration[1]);
    EXPECT_LE(none[1] + none[3], configuration[1] + configuration[3]);

    // The preview tab opens the "Camera status" panel beside the configuration.
    ASSERT_TRUE(tapUntilFound("projwo0-7#PreviewPanelToggleButton", "Camera status"));

    // The header menu's "Cloud status" opens the project's Dropbox settings; Cancel closes them.
    ASSERT_TRUE(tapUntilFound("moreco0-2#UIBatchedIconButton", "Cloud status"));
    ASSERT_TRUE(tapUntilFound("Cloud status", "Dropbox project settings"));
    EXPECT_EQ(program.command("find cloudp1-D#UIFormView").rfind("ok", 0), 0u);
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            (void)program.command("tap Cancel");
            return program.waitForAnswer("find Dropbox project settings", "error absent", 2000);
        },
        kWorkspaceTimeoutMs))
        << program.command("find Cancel");
    // The settings' second tab holds the camera defaults.
    ASSERT_TRUE(tapUntilFound("moreco0-2#UIBatchedIconButton", "Project settings"));
    ASSERT_TRUE(tapUntilFound("Project settings", "Camera defaults"));
    ASSERT_TRUE(tapUntilFound("Camera defaults", "projec4-2#UIFormView"));
    ASSERT_EQ(program.command("tap projec1-3#UIButton"), "ok");
    ASSERT_TRUE(program.waitForAnswer("find projec4-2#UIFormView", "error absent", kWorkspaceTimeoutMs));

    // The header's back button closes the project and returns to the projects browser, which lists it.
    ASSERT_EQ(program.command("tap navbar9-1#UIButton"), "ok");
    EXPECT_TRUE(program.waitForAnswer("find projwo0-1#UIView", "error absent", kWorkspaceTimeoutMs));
    EXPECT_TRUE(testing_support::kelvaraWaitUntil(
        [&] { return program.command("find Select a project or create a new one.").rfind("ok", 0) == 0; },
        kWorkspaceTimeoutMs));
    EXPECT_EQ(program.command("find Harbour Gate").rfind("ok", 0), 0u);
    EXPECT_EQ(program.command("close"), "ok");
    EXPECT_EQ(program.waitExit(kWorkspaceTimeoutMs), 0);
}

// Dropbox through the running program: the service hosts file points it at the fake service, whose
// authority the program's certificate store holds. A stand-in for the desktop's URL opener keeps the
// sign-in page the program opens; the test approves it as the browser would, and the redirect comes back
// through a second start. Then the project's Dropbox settings switch its sync on and off again.
TEST_F(ProjectWorkspaceProgramTest, ASignedInProjectGoesToDropboxAndBackFromItsCloudSettings) {
    testing_support::KelvaraDropbox dropbox;
    const testing_support::KelvaraDropboxHome dropboxHome =
        testing_support::prepareKelvaraDropboxHome(home.root, dropbox);
    KelvaraProcess program(home, {"-language", "en-US"}, true, KV_KELVARA_PROGRAM, dropboxHome.variables);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilReady(kWorkspaceTimeoutMs));
    const auto tapUntilFound = [&program](const std::string& query, const std::string& then) {
        return program.tapUntilFound(query, then, kWorkspaceTimeoutMs);
    };
    const auto shown = [&program](const std::string& query) {
        return program.command("find " + query).rfind("ok", 0) == 0;
    };
    ASSERT_NO_FATAL_FAILURE(
        testing_support::signInKelvaraToDropbox(program, home, dropbox, dropboxHome, kWorkspaceTimeoutMs));

    ASSERT_NO_FATAL_FAILURE(createProject(program, "Quay North"));
    ASSERT_TRUE(tapUntilFound("Next", "Done"));
    ASSERT_TRUE(program.tapUntilGone("projec0-1#UIButton", kWorkspaceTimeoutMs));
    ASSERT_TRUE(tapUntilFound("moreco0-2#UIBatchedIconButton", "Cloud status"));
    ASSERT_TRUE(tapUntilFound("Cloud status", "cloudp0-9#CloudSyncToggleButton"));

    // On: the project is uploaded to Dropbox. The switch takes no tap while the dialog slides in, nor while
    // the switch to Dropbox runs.
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            (void)program.waitForAnswer("settled", "ok yes", kWorkspaceTimeoutMs);
            (void)program.command("tap cloudp1-C#UICheckbox");
            return testing_support::kelvaraWaitUntil([&] { return dropbox.requested("files/upload"); }, 3000);
        },
        kWorkspaceTimeoutMs))
        << "nothing was uploaded: " << dropbox.endpoints();
    // Off again: asked first, then the project leaves Dropbox. The switch waits for the synchronisation in a
    // settings dialog opened afresh; while the project still synchronises the question offers only Cancel.
    ASSERT_TRUE(program.tapUntilGone("Done", kWorkspaceTimeoutMs));
    ASSERT_TRUE(testing_support::kelvaraWaitUntil(
        [&] {
            if (!shown("cloudp1-C#UICheckbox") &&
                (!tapUntilFound("moreco0-2#UIBatchedIconButton", "Cloud status") ||
                 !tapUntilFound("Cloud status", "cloudp1-C#UICheckbox"))) {
                return false;
            }
            // The dialog takes taps once it has slid in.
            (void)program.waitForAnswer("settled", "ok yes", kWorkspaceTimeoutMs);
            (void)program.command("tap cloudp1-C#UICheckbox");
            if (testing_support::kelvaraWaitUntil([&] { return shown("OK"); }, 3000)) {
                return true;
            }
            // Cancel closes the question, then the dialog.
            (void)testing_support::kelvaraWaitUntil(
                [&] {
                    (void)program.command("tap Cancel");
                    return testing_support::kelvaraWaitUntil([&] { return !shown("cloudp1-C#UICheckbox"); },
                                                             2000);
                },
                kWorkspaceTimeoutMs);
            return false;
        },
        3 * kWorkspaceTimeoutMs))
        << dropbox.endpoints();
    ASSERT_TRUE(program.tapUntilGone("OK", kWorkspaceTimeoutMs));
    ASSERT_TRUE(testing_support::kelvaraWaitUntil([&] { return dropbox.requested("files/delete"); },
                                                  kWorkspaceTimeoutMs))
        << "the project stayed in Dropbox";
    EXPECT_EQ(program.command("close"), "ok");
    EXPECT_EQ(program.waitExit(kWorkspaceTimeoutMs), 0);
}

// A project put into Dropbox by one computer appears in the projects browser of a second computer once
// that one signs in, without a restart.
TEST_F(ProjectWorkspaceProgramTest, ASecondComputerThatSignsInListsTheProjectAnotherPutIntoDropbox) {
    testing_support::KelvaraDropbox dropbox;
    std::string projectFile;
    {
        const testing_support::KelvaraDropboxHome dropboxHome =
            testing_support::prepareKelvaraDropboxHome(home.root, dropbox);
        KelvaraProcess program(home, {"-language", "en-US"}, true, KV_KELVARA_PROGRAM, dropboxHome.variables);
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.waitUntilReady(kWorkspaceTimeoutMs));
        ASSERT_NO_FATAL_FAILURE(testing_support::signInKelvaraToDropbox(program, home, dropbox, dropboxHome,
                                                                        kWorkspaceTimeoutMs));
        ASSERT_NO_FATAL_FAILURE(createProject(program, "Quay South"));
        ASSERT_TRUE(program.tapUntilFound("Next", "Done", kWorkspaceTimeoutMs));
        ASSERT_TRUE(program.tapUntilGone("projec0-1#UIButton", kWorkspaceTimeoutMs));
        ASSERT_TRUE(
            program.tapUntilFound("moreco0-2#UIBatchedIconButton", "Cloud status", kWorkspaceTimeoutMs));
        ASSERT_TRUE(
            program.tapUntilFound("Cloud status", "cloudp0-9#CloudSyncToggleButton", kWorkspaceTimeoutMs));
        // The project file reaches Dropbox.
        ASSERT_TRUE(testing_support::kelvaraWaitUntil(
            [&] {
                (void)program.waitForAnswer("settled", "ok yes", kWorkspaceTimeoutMs);
                (void)program.command("tap cloudp1-C#UICheckbox");
                return testing_support::kelvaraWaitUntil(
                    [&] {
                        for (const dropboxsim::SimRequest& request : dropbox.sim->requests()) {
                            const std::size_t at = request.apiArg.find("/VarnethKelvara/ProjectData/");
                            const std::size_t end = request.apiArg.find(".caproj");
                            if (request.endpoint == "2/files/upload" && at != std::string::npos &&
                                end != std::string::npos) {
                                projectFile = request.apiArg.substr(at, end + 7 - at);
                            }
                        }
                        return !projectFile.empty() && dropbox.sim->hasFile(projectFile);
                    },
                    3000);
            },
            kWorkspaceTimeoutMs))
            << "the project file was not uploaded: " << dropbox.endpoints();
        EXPECT_EQ(program.command("close"), "ok");
        EXPECT_EQ(program.waitExit(kWorkspaceTimeoutMs), 0);
    }
    KelvaraHome second;
    ASSERT_TRUE(testing_support::makeKelvaraHome(second, "kv-workspace-second"));
    const testing_support::KelvaraDropboxHome dropboxHome =
        testing_support::prepareKelvaraDropboxHome(second.root, dropbox);
    KelvaraProcess program(second, {"-language", "en-US"}, true, KV_KELVARA_PROGRAM, dropboxHome.variables);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitUntilReady(kWorkspaceTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(
        testing_support::signInKelvaraToDropbox(program, second, dropbox, dropboxHome, kWorkspaceTimeoutMs));
    EXPECT_TRUE(testing_support::kelvaraWaitUntil(
        [&] { return program.command("find Quay South").rfind("ok", 0) == 0; }, 2 * kWorkspaceTimeoutMs))
        << "not listed; requests: " << dropbox.endpoints();
    EXPECT_EQ(program.command("close"), "ok");
    EXPECT_EQ(program.waitExit(kWorkspaceTimeoutMs), 0);
}

} // namespace
