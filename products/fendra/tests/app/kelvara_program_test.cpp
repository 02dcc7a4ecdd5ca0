// The program as a user starts it, on an X server of the test's own: its first screen, the hand-over from a
// later start, the refusals of its hand-over socket, the restart after a crash, a close that waits for a
// running task, synthetic input and a file drop, and the journeys through the project screens (a protected
// project created, refused a wrong password, opened and deleted; an exported project imported). It is
// driven over its test-control socket.

#include "support/kelvara_home.h"
#include "support/kelvara_process.h"
#include "support/kelvara_projects.h"
#include "support/xvfb_server.h"

#include "io/io_manager_linux.h"
#include "io/png.h"
#include "io/stream.h"
#include "projects/projectIO/project_export.h"
#include "projects/project_text.h"
#include "projects/projects_manager.h"
#include "support/project_test_support.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testing_support::KelvaraHome;
using testing_support::KelvaraProcess;
using testing_support::ProgramProjects;

constexpr int kProgramTimeoutMs = 60000;
// The legal acceptance dialog's "I accept" toggle.
constexpr char kProgramLegalToggle[] = "appabo0-4#UIToggleButtonLegacy";
// The hint that pulses over the toggle while the dialog waits for it.
constexpr char kProgramToggleHint[] = "notifi0-6#UIInteractionHintView";

testing_support::XvfbServer gProgramTestServer;

// Sends raw bytes to the running instance's hand-over socket; answers its reply byte (-1: none).
int programSendRaw(const std::string& socketPath, const std::string& bytes) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    int result = -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        shutdown(fd, SHUT_WR);
        pollfd waiting{fd, POLLIN, 0};
        char reply = 0;
        if (poll(&waiting, 1, kProgramTimeoutMs) == 1 && recv(fd, &reply, 1, 0) == 1) {
            result = reply;
        }
    }
    close(fd);
    return result;
}

// The project folders kept in the home.
std::size_t programProjectFolders(const KelvaraHome& home) {
    std::size_t folders = 0;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(home.root, error);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        folders += entry->is_directory() && entry->path().extension() == ".project";
    }
    return folders;
}

class KelvaraProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gProgramTestServer.start("1024x768x24")); }
    static void TearDownTestSuite() { gProgramTestServer.stop(); }

    void SetUp() override { ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-kelvara")); }
    void TearDown() override { std::filesystem::remove_all(home.root); }

    std::unique_ptr<KelvaraProcess> startFirst(std::vector<std::string> arguments = {}) {
        auto process = std::make_unique<KelvaraProcess>(home, std::move(arguments));
        EXPECT_TRUE(process->started());
        EXPECT_TRUE(process->waitUntilReady(kProgramTimeoutMs)) << "the first screen did not come up";
        return process;
    }
    static bool found(const KelvaraProcess& process, const std::string& query) {
        return process.command("find " + query).rfind("ok", 0) == 0;
    }
    static bool waitFound(const KelvaraProcess& process, const std::string& query, bool present = true) {
        return testing_support::kelvaraWaitUntil([&] { return found(process, query) == present; },
                                                 kProgramTimeoutMs);
    }
    // The identifier of the view that has the keyboard focus, once one has it; empty when none gets it.
    static std::string focusedView(const KelvaraProcess& process) {
        std::string answer;
        testing_support::kelvaraWaitUntil(
            [&] {
                answer = process.command("focused");
                return answer.rfind("ok ", 0) == 0 && answer.size() > 3;
            },
            kProgramTimeoutMs);
        return answer.rfind("ok ", 0) == 0 ? answer.substr(3) : std::string();
    }
    // Waits until `query` stands still in the window (a dialog still sliding in takes no tap).
    static void waitStill(const KelvaraProcess& process, const std::string& query) {
        EXPECT_TRUE(process.waitUntilStill(query, kProgramTimeoutMs)) << query << " did not come to rest";
    }
    static void tapUntil(const KelvaraProcess& process, const std::string& query, const std::string& then,
                         bool present = true) {
        EXPECT_TRUE(process.tapWhenSettledUntil(query, then, present, kProgramTimeoutMs))
            << "tap " << query << " did not lead to " << then;
    }
    // A handed-over project file is imported only once the question before the import is answered.
    static void confirmImport(const KelvaraProcess& process) {
        EXPECT_TRUE(
            waitFound(process, "A project file shall be imported. Do you want to open the import dialog?"));
        tapUntil(process, "OK", "Project import");
    }
    void closeAndExpectExit(KelvaraProcess& process) {
        EXPECT_EQ(process.command("close"), "ok");
        EXPECT_EQ(process.waitExit(kProgramTimeoutMs), 0);
    }

    KelvaraHome home;
};

TEST_F(KelvaraProgramTest, HelpListsEveryOptionTheProgramTakes) {
    KelvaraProcess help(home, {"-help"}, false);
    ASSERT_EQ(help.waitExit(kProgramTimeoutMs), 0);
    const std::string usage = help.output();
    for (const char* option :
         {"-help", "-bigdump", "-voqp-log-dir", "-voqp-log-filter", "-log-file", "-webdriver", "-language",
          "-no-hwdec", "-rtp-log", "-validateReleaseNoteJSON", "-tm-host", "-tm-capture-file", "-drelxx-log",
          "-drelxx-log-filter", "-drelxx-force-swdec"}) {
        const std::size_t at = usage.find(std::string("\t") + option);
        ASSERT_NE(at, std::string::npos) << option << "\n" << usage;
        const char after = usage[at + 1 + std::strlen(option)];
        EXPECT_TRUE(after == ' ' || after == '\t') << option;
    }
}

TEST_F(KelvaraProgramTest, StartsAndPresentsTheStartScreen) {
    // "log-file" and "webdriver" are taken and change nothing: no log file appears.
    const std::string logFile = home.root + "/kelvara.log";
    auto program = startFirst({"-language", "en-US", "-log-file", logFile, "-webdriver", "4723"});
    EXPECT_TRUE(found(*program, "Mode selection"));
    EXPECT_TRUE(found(*program, "Continue"));
    EXPECT_TRUE(found(*program, "Single camera assistant"));
    const std::string shot = home.root + "/start.png";
    ASSERT_EQ(program->command("screenshot " + shot), "ok");
    std::ifstream in(shot, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    io::PNGImage image = io::decodePNG(nullptr, file.data(), file.size());
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.width, 768u);
    EXPECT_EQ(image.height, 560u);
    const std::string golden = std::string(KV_TEST_DATA_DIR) + "/goldens/kelvara_start_screen.png";
    if (std::getenv("KV_UPDATE_GOLDENS") != nullptr) {
        std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
    } else {
        std::ifstream goldenIn(golden, std::ios::binary);
        const std::vector<char> stored((std::istreambuf_iterator<char>(goldenIn)),
                                       std::istreambuf_iterator<char>());
        io::PNGImage expected = io::decodePNG(nullptr, stored.data(), stored.size());
        ASSERT_NE(expected.pixels, nullptr) << golden;
        ASSERT_EQ(expected.width, image.width);
        ASSERT_EQ(expected.height, image.height);
        long long sum = 0;
        int over64 = 0;
        const std::size_t pixels = std::size_t(image.width) * image.height;
        for (std::size_t p = 0; p < pixels; ++p) {
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                worst =
                    std::max(worst, std::abs(int(image.pixels[p * 4 + c]) - int(expected.pixels[p * 4 + c])));
            }
            sum += worst;
            over64 += worst > 64;
        }
        EXPECT_LE(over64, int(pixels / 200));
        EXPECT_LT(double(sum) / double(pixels), 2.0);
        io::freePNG(&expected);
    }
    io::freePNG(&image);
    closeAndExpectExit(*program);

    // The event trace is written in the user's cache folder and closed as a JSON array.
    std::ifstream trace(home.root + "/cache/kelvara/log_event_trace.json");
    const std::string text((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.back(), ']');
    EXPECT_FALSE(std::filesystem::exists(logFile));
}

// A camera that drops its TLS connection while the program writes to it must not end the program: SIGPIPE
// is ignored once it runs.
TEST_F(KelvaraProgramTest, ABrokenConnectionDoesNotEndTheProgram) {
    auto program = startFirst({"-language", "en-US"});
    EXPECT_TRUE(found(*program, "Mode selection"));
    std::ifstream status("/proc/" + std::to_string(program->pid()) + "/status");
    std::string line;
    std::uint64_t ignored = 0;
    while (std::getline(status, line)) {
        if (line.rfind("SigIgn:", 0) == 0) {
            ignored = std::stoull(line.substr(7), nullptr, 16);
        }
    }
    EXPECT_NE(ignored & (std::uint64_t{1} << (SIGPIPE - 1)), 0u) << "SigIgn " << std::hex << ignored;
    closeAndExpectExit(*program);
}

TEST_F(KelvaraProgramTest, ASecondStartHandsItsFileToTheFirstAndEnds) {
    auto first = startFirst({"-language", "en-US"});
    const std::string project = home.root + "/Site north.kelvx";
    KelvaraProcess second(home, {project}, false);
    EXPECT_EQ(second.waitExit(kProgramTimeoutMs), 0);
    confirmImport(*first);
    EXPECT_TRUE(waitFound(*first, "Project import")) << "the browser shows the import of " << project;
    EXPECT_TRUE(first->running());
    closeAndExpectExit(*first);
}

// A running instance that does not answer (stopped here): a later start does not end as if it had handed its
// file over, but says so and fails, and the file it gave up on is not opened behind its back once the running
// instance goes on.
TEST_F(KelvaraProgramTest, ASecondStartThatIsNotAnsweredSaysSoAndItsFileIsNotOpenedLater) {
    auto first = startFirst({"-language", "en-US"});
    ASSERT_EQ(kill(first->pid(), SIGSTOP), 0);
    KelvaraProcess second(home, {"/tmp/unanswered.kelvx"}, false);
    const int status = second.waitExit(kProgramTimeoutMs);
    ASSERT_EQ(kill(first->pid(), SIGCONT), 0);
    EXPECT_EQ(status, 1);
    ASSERT_TRUE(first->waitUntilHandled(kProgramTimeoutMs));
    EXPECT_FALSE(found(*first, "A project file shall be imported. Do you want to open the import dialog?"));
    KelvaraProcess third(home, {"/tmp/answered.kelvx"}, false);
    EXPECT_EQ(third.waitExit(kProgramTimeoutMs), 0);
    confirmImport(*first);
    closeAndExpectExit(*first);
}

// A later start in another folder names its file relative to that folder: the running instance imports that
// very file, not one of the same name in the folder it was started in.
TEST_F(KelvaraProgramTest, ARelativePathFromASecondStartNamesTheFileInItsOwnFolder) {
    const std::string handedOn = home.root + "/handed on";
    std::filesystem::create_directories(handedOn);
    ASSERT_NO_FATAL_FAILURE(testing_support::writeKelvaraExport(
        {home.root + "/elsewhere"}, handedOn + "/Quay.kelvx", u"Quay", "Quay-pw12", 3, 120));
    auto first = startFirst({"-language", "en-US"});
    KelvaraProcess second(home, {"Quay.kelvx"}, false, KV_KELVARA_PROGRAM, {}, handedOn);
    EXPECT_EQ(second.waitExit(kProgramTimeoutMs), 0);
    confirmImport(*first);
    EXPECT_TRUE(waitFound(*first, "Import a new project.")) << "the preview of " << handedOn << "/Quay.kelvx";
    closeAndExpectExit(*first);
}

TEST_F(KelvaraProgramTest, TheHandOverSocketRefusesOverLongAndIllFormedTexts) {
    auto first = startFirst({"-language", "en-US"});
    const std::string socket = home.handOverSocket();
    EXPECT_EQ(programSendRaw(socket, "/tmp/" + std::string(600, 'a') + ".kelvx" + '\0'), 0);
    EXPECT_EQ(programSendRaw(socket, std::string("/tmp/\xC0\xAF\xFF.kelvx") + '\0'), 0);
    EXPECT_FALSE(found(*first, "Project import")) << "nothing was imported";
    EXPECT_EQ(programSendRaw(socket, std::string("/tmp/fine.kelvx") + '\0'), 1);
    confirmImport(*first);
    closeAndExpectExit(*first);
}

TEST_F(KelvaraProgramTest, AStartAfterTheFirstWasKilledBecomesTheFirst) {
    auto crashed = startFirst();
    crashed->killHard();
    ASSERT_TRUE(std::filesystem::exists(home.handOverSocket())) << "the killed instance leaves its socket";

    auto next = startFirst({"-language", "en-US"});
    KelvaraProcess second(home, {"/tmp/after.kelvx"}, false);
    EXPECT_EQ(second.waitExit(kProgramTimeoutMs), 0);
    confirmImport(*next);
    closeAndExpectExit(*next);
}

// Started where no display answers, the program cannot show its window: it stops at once instead of running
// unseen, and it leaves the single-instance lock free, so that the next start with a display is the first.
TEST_F(KelvaraProgramTest, WithoutADisplayTheProgramStopsBeforeTakingTheLock) {
    KelvaraProcess headless(home, {"-language", "en-US"}, true, KV_KELVARA_PROGRAM,
                            {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="});
    ASSERT_TRUE(headless.started());
    EXPECT_EQ(headless.waitExit(kProgramTimeoutMs), 1);
    EXPECT_FALSE(std::filesystem::exists(home.handOverSocket()));

    auto next = startFirst({"-language", "en-US"});
    KelvaraProcess second(home, {"/tmp/after.kelvx"}, false);
    EXPECT_EQ(second.waitExit(kProgramTimeoutMs), 0);
    confirmImport(*next);
    closeAndExpectExit(*next);
}

// Both places for the single-instance lock are links someone planted: the program runs without one and
// says so in its window, where the user sees it, and goes on once that is read.
TEST_F(KelvaraProgramTest, WithoutAnyUsableRuntimeFolderTheWindowSaysSo) {
    const std::string elsewhere = home.root + "/elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, home.runtime() + "/kelvara");
    std::filesystem::create_directory_symlink(elsewhere, home.root + "/config/kelvara/run");
    auto program = startFirst({"-language", "en-US"});
    const std::string told =
        "The app cannot make sure that only one of its windows is open: its runtime folder "
        "cannot be used. Every start opens a new window, and a Dropbox sign-in in the "
        "browser may not come back to this one.";
    ASSERT_TRUE(waitFound(*program, told));
    std::filesystem::create_directories(KV_JOURNEY_SHOTS);
    EXPECT_EQ(program->command(std::string("screenshot ") + KV_JOURNEY_SHOTS + "/no_single_instance.png"),
              "ok");
    tapUntil(*program, "OK", told, false);
    EXPECT_TRUE(found(*program, "Mode selection"));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "nothing was put where the links lead";
    closeAndExpectExit(*program);
}

TEST_F(KelvaraProgramTest, ClosingWithARunningTaskAsksAndWaitsForIt) {
    auto program = startFirst();
    ASSERT_EQ(program->command("task begin"), "ok");
    ASSERT_EQ(program->command("close"), "ok");
    EXPECT_TRUE(program->waitForAnswer("state", "ok closing", kProgramTimeoutMs));
    EXPECT_TRUE(program->running());
    ASSERT_EQ(program->command("task end"), "ok");
    EXPECT_EQ(program->waitExit(kProgramTimeoutMs), 0);
}

TEST_F(KelvaraProgramTest, SyntheticInputReachesAButtonAndATextField) {
    auto program = startFirst({"-language", "en-US"});
    ASSERT_EQ(program->command("tap Continue"), "ok");
    ASSERT_TRUE(waitFound(*program, "Create new"));
    ASSERT_EQ(program->command("tap Create new"), "ok");
    ASSERT_TRUE(waitFound(*program, "Create new project"));
    const std::string field = focusedView(*program);
    ASSERT_NE(field, "") << "the name field takes the typing";
    ASSERT_EQ(program->command("type Site \xC3\xA4"), "ok");
    EXPECT_TRUE(program->waitForAnswer("text " + field, "ok Site \xC3\xA4", kProgramTimeoutMs));
    closeAndExpectExit(*program);
}

TEST_F(KelvaraProgramTest, AFileDroppedOnTheWindowArrivesAsADrop) {
    auto program = startFirst({"-language", "en-US"});
    ASSERT_EQ(program->command("drop /tmp/dropped.kelvx"), "ok");
    EXPECT_TRUE(waitFound(*program, "Project import"));
    closeAndExpectExit(*program);
}

// A first start asks for the licence agreement and the data protection notice before anything else: "Accept"
// needs the toggle. Then come the start screen and the notes of this version, and the next start asks for
// neither. The settings' information dialog lists every document, the open-source notices among them.
TEST_F(KelvaraProgramTest, AFirstStartAsksToAcceptTheLegalDocumentsAndTheNextDoesNot) {
    std::filesystem::remove_all(home.root);
    ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-kelvara", false));
    {
        KelvaraProcess program(home, {"-language", "en-US"});
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(waitFound(program, "Next"));
        EXPECT_FALSE(found(program, "Mode selection"));
        tapUntil(program, "Next", "Accept");
        // Without the toggle "Accept" keeps the dialog. The second page comes with a hint at the toggle,
        // which pulses until it is answered: the window never settles while it is up.
        waitStill(program, "Accept");
        ASSERT_EQ(program.command("tap Accept").rfind("ok", 0), 0u);
        waitStill(program, kProgramLegalToggle);
        EXPECT_TRUE(found(program, "Accept"));
        EXPECT_FALSE(found(program, "Mode selection"));
        EXPECT_TRUE(found(program, "I accept the terms of the license agreement"));
        ASSERT_EQ(program.command(std::string("tap ") + kProgramLegalToggle).rfind("ok", 0), 0u);
        tapUntil(program, "Accept", "Mode selection");
        ASSERT_TRUE(waitFound(program, "New in this version"));
        tapUntil(program, "Close", "New in this version", false);
        closeAndExpectExit(program);
    }
    auto program = startFirst({"-language", "en-US"});
    waitStill(*program, "Mode selection");
    EXPECT_FALSE(found(*program, "Next"));
    EXPECT_FALSE(found(*program, "New in this version"));
    tapUntil(*program, "start48-5#UIIconButton", "Show information...");
    tapUntil(*program, "Show information...", "Select a document you want to view from the list below.");
    // The list opens from the document shown first; the open-source notices, the longest document, load
    // and the dialog closes.
    tapUntil(*program, "formla0-5#UIDropDownList", "Open Source Licenses");
    for (const char* title :
         {"Corporate Information", "End User License Agreement (EULA)", "Data Protection Notice"}) {
        EXPECT_TRUE(found(*program, title)) << title;
    }
    tapUntil(*program, "Open Source Licenses", "What's new", false);
    (void)program->command("screenshot /tmp/root42_notices.png");
    tapUntil(*program, "Close", "Select a document you want to view from the list below.", false);
    closeAndExpectExit(*program);
}

// A tap the program takes late, longer after it was sent than a fixed wait for its outcome would allow, is
// still given once: the toggle, tapped twice, would stand unchecked again and "Accept" would keep the dialog.
TEST_F(KelvaraProgramTest, ATapTheProgramTakesLateIsNotRepeated) {
    // Longer than the two seconds a tap's outcome was once given before the tap was repeated.
    constexpr int kLateTapMs = 4000;
    std::filesystem::remove_all(home.root);
    ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-kelvara", false));
    KelvaraProcess program(home, {"-language", "en-US"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(waitFound(program, "Next"));
    tapUntil(program, "Next", kProgramToggleHint);
    ASSERT_EQ(program.command("delay " + std::to_string(kLateTapMs)), "ok");
    tapUntil(program, kProgramLegalToggle, kProgramToggleHint, false);
    ASSERT_EQ(program.command("delay 0"), "ok");
    ASSERT_TRUE(program.waitUntilHandled(kProgramTimeoutMs));
    tapUntil(program, "Accept", "Mode selection");
    closeAndExpectExit(program);
}

// Closing the window of a first start while the legal dialog is up ends the program cleanly: with the dialog
// as it comes and with its second page, where the hint over the toggle holds a picture of the toggle.
TEST_F(KelvaraProgramTest, AFirstStartClosedDuringTheLegalDialogEndsCleanly) {
    for (const bool paged : {false, true}) {
        SCOPED_TRACE(paged ? "second page with the hint" : "first page");
        std::filesystem::remove_all(home.root);
        ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-kelvara", false));
        KelvaraProcess program(home, {"-language", "en-US"});
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(waitFound(program, "Next"));
        if (paged) {
            tapUntil(program, "Next", kProgramToggleHint);
            EXPECT_TRUE(found(program, "Accept"));
        }
        closeAndExpectExit(program);
    }
}

// A ".kelvx" cut off on its way (its preview still reads): the right password does not import it, and the
// dialog says that the file is damaged and names it instead of showing an error number.
TEST_F(KelvaraProgramTest, ACutOffExportIsNamedAsDamaged) {
    const std::string path = home.root + "/Quay.kelvx";
    ASSERT_NO_FATAL_FAILURE(
        testing_support::writeKelvaraExport({home.root + "/elsewhere"}, path, u"Quay", "Quay-pw12", 3, 120));
    std::vector<std::uint8_t> bytes = testing_support::fendra::readFile(path);
    bytes.resize(bytes.size() * 3 / 4);
    testing_support::fendra::writeFile(path, bytes);
    auto program = startFirst({"-language", "en-US"});
    KelvaraProcess second(home, {path}, false);
    EXPECT_EQ(second.waitExit(kProgramTimeoutMs), 0);
    confirmImport(*program);
    ASSERT_TRUE(waitFound(*program, "Import a new project."));
    ASSERT_EQ(program->command("type Quay-pw12"), "ok");
    tapUntil(*program, "Project import", "Project import");
    const std::string damaged = "The file \"" + path + "\" is damaged and cannot be opened.";
    tapUntil(*program, "mwfdlg-2#UIButton", damaged);
    EXPECT_FALSE(found(*program, "The project could not be imported. Error code: 3"));
    closeAndExpectExit(*program);
    ProgramProjects projects(home);
    EXPECT_TRUE(projects.names().empty());
}

} // namespace

TEST_F(KelvaraProgramTest, FortyProjectsAreSortedBothWaysAndTheLimitIsReported) {
    {
        ProgramProjects projects(home);
        for (int i = 0; i < 40; ++i) {
            const std::string name =
                "Site " + std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i);
            projects.add(std::u16string(name.begin(), name.end()), "", 0);
        }
    }
    auto program = startFirst({"-language", "en-US"});
    tapUntil(*program, "Continue", "Select a project or create a new one.");
    ASSERT_TRUE(waitFound(*program, "Site A0"));
    EXPECT_FALSE(found(*program, "Site Z25")) << "the last name is below the first rows";
    tapUntil(*program, "prjbrw48-6#UIDropDownList", "Z to A");
    tapUntil(*program, "Z to A", "Z to A", false);
    EXPECT_TRUE(waitFound(*program, "Site Z25"));
    EXPECT_TRUE(waitFound(*program, "Site A0", false));
    tapUntil(*program, "Create new", "Limit reached");
    EXPECT_FALSE(found(*program, "Create new project"));
    tapUntil(*program, "Dismiss", "Limit reached", false);
    closeAndExpectExit(*program);

    // The order chosen is kept for the next start.
    auto next = startFirst({"-language", "en-US"});
    tapUntil(*next, "Continue", "Select a project or create a new one.");
    EXPECT_TRUE(waitFound(*next, "Site Z25"));
    closeAndExpectExit(*next);
}

// Create a protected project, close it, reopen it: a wrong password is refused (by Enter and by OK) and the
// dialog keeps taking the typing; the right one opens it. Then delete it: gone from the list and the disk.
TEST_F(KelvaraProgramTest, AProtectedProjectRefusesAWrongPasswordOpensWithItsOwnAndIsDeleted) {
    auto program = startFirst({"-language", "en-US"});
    tapUntil(*program, "Continue", "Create new");
    tapUntil(*program, "Create new", "Create new project");
    const std::string nameField = focusedView(*program);
    ASSERT_NE(nameField, "");
    ASSERT_EQ(program->command("type Harbour Gate"), "ok");
    ASSERT_TRUE(program->waitForAnswer("text " + nameField, "ok Harbour Gate", kProgramTimeoutMs));
    for (int entry = 0; entry < 2; ++entry) {
        ASSERT_EQ(program->command("key tab"), "ok");
        ASSERT_EQ(program->command("type Quay-Side-42"), "ok");
    }
    tapUntil(*program, "OK", "projec0-1#UIButton");
    tapUntil(*program, "Next", "Done");
    tapUntil(*program, "Done", "projec0-1#UIButton", false);
    tapUntil(*program, "navbar9-1#UIButton", "Select a project or create a new one.");

    tapUntil(*program, "Harbour Gate", "Enter password");
    const std::string passwordField = focusedView(*program);
    ASSERT_NE(passwordField, "");
    ASSERT_EQ(program->command("type Quay-Side-41"), "ok");
    ASSERT_TRUE(program->waitForAnswer("text " + passwordField, "ok Quay-Side-41", kProgramTimeoutMs));
    ASSERT_EQ(program->command("key enter"), "ok");
    ASSERT_TRUE(waitFound(*program, "Wrong password"));
    EXPECT_EQ(focusedView(*program), passwordField) << "the next try is typed straight away";
    // Editing hides the message; OK with another wrong password shows it again.
    ASSERT_EQ(program->command("type 3"), "ok");
    ASSERT_TRUE(program->waitForAnswer("text " + passwordField, "ok Quay-Side-413", kProgramTimeoutMs));
    ASSERT_TRUE(waitFound(*program, "Wrong password", false));
    tapUntil(*program, "OK", "Wrong password");
    // The field has the focus back, with the whole try selected: one key clears it.
    EXPECT_EQ(focusedView(*program), passwordField);
    ASSERT_EQ(program->command("key backspace"), "ok");
    ASSERT_EQ(program->command("type Quay-Side-42"), "ok");
    ASSERT_TRUE(program->waitForAnswer("text " + passwordField, "ok Quay-Side-42", kProgramTimeoutMs));
    ASSERT_EQ(program->command("key enter"), "ok");
    ASSERT_TRUE(waitFound(*program, "projwo0-1#UIView")) << "the project opens into its workspace";
    EXPECT_FALSE(found(*program, "Enter password"));

    tapUntil(*program, "navbar9-1#UIButton", "Select a project or create a new one.");
    EXPECT_EQ(programProjectFolders(home), 1u);
    tapUntil(*program, "prjbrw48-5#UIIconButton", "tablev0-2#UIButton");
    tapUntil(*program, "tablev0-2#UIButton", "Delete project");
    tapUntil(*program, "Delete", "Harbour Gate", false);
    closeAndExpectExit(*program);

    EXPECT_EQ(programProjectFolders(home), 0u);
    ProgramProjects projects(home);
    EXPECT_TRUE(projects.names().empty());
}

// A ".kelvx" exported elsewhere, handed over by a later start: a wrong password is refused and the Import
// button comes back once the password is edited; the right one imports the project and opens it.
TEST_F(KelvaraProgramTest, AnExportedProjectIsImportedAfterAWrongPassword) {
    const std::string path = home.root + "/Pier.kelvx";
    ASSERT_NO_FATAL_FAILURE(
        testing_support::writeKelvaraExport({home.root + "/elsewhere"}, path, u"Pier", "Pier-pw12", 3, 120));
    auto program = startFirst({"-language", "en-US"});
    KelvaraProcess second(home, {path}, false);
    EXPECT_EQ(second.waitExit(kProgramTimeoutMs), 0);
    confirmImport(*program);
    ASSERT_TRUE(waitFound(*program, "Import a new project."));
    const std::string passwordField = focusedView(*program);
    ASSERT_NE(passwordField, "");
    ASSERT_EQ(program->command("type Pier-pw11"), "ok");
    // The user's pointer is a mouse: its first tap puts the on-screen keyboard (over Import) away.
    tapUntil(*program, "Project import", "Project import");
    tapUntil(*program, "mwfdlg-2#UIButton", "Wrong password");
    EXPECT_EQ(focusedView(*program), passwordField) << "the next try is typed straight away";
    // The whole try is selected: one key clears it. Editing takes the message back and enables Import.
    ASSERT_EQ(program->command("key backspace"), "ok");
    ASSERT_EQ(program->command("type Pier-pw12"), "ok");
    ASSERT_TRUE(waitFound(*program, "Import a new project."));
    tapUntil(*program, "mwfdlg-2#UIButton", "projwo0-1#UIView");
    EXPECT_TRUE(waitFound(*program, "Pier"));
    closeAndExpectExit(*program);

    ProgramProjects projects(home);
    EXPECT_EQ(projects.names(), std::vector<std::u16string>{u"Pier"});
}
