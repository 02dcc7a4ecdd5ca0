// A camera's network and time settings as an installer meets them in the program, on an X server of the
// test's own, against a simulated camera, driven over the program's test-control socket: a static address,
// mask, gateway and DNS server, a time server (a wrong one typed on the way) and the camera's clock set from
// this computer's time zone, written; then back to DHCP, written; the camera holds what the screen said, and
// the program started again shows the same without asking for the certificate accepted before.

#include "support/kelvara_home.h"
#include "support/kelvara_process.h"
#include "support/kelvara_projects.h"
#include "support/kelvara_screens.h"
#include "support/model_fixture.h"
#include "support/voq_test_support.h"
#include "support/xvfb_server.h"

#include "camsim/camera.h"
#include "projects/project_text.h"
#include "utils/ip_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::KelvaraHome;
using testing_support::KelvaraProcess;
using testing_support::ProgramProjects;

// The program checks, writes and waits for the camera restarting while the machine runs other tests.
constexpr int kNetTimeTimeoutMs = 240000;
constexpr int kNetTimeTapTakenMs = 60000;
// The camera's form scrolls above the action panel at the window's bottom.
constexpr float kNetTimePanelTop = 495;
constexpr int kNetTimeMaxFocusSteps = 40;
constexpr int kNetTimeCameraHost = 87;
constexpr int kNetTimeMovedHost = 187;
// The zone the program runs in: India, 5 h 30 min east of UTC, without daylight saving.
constexpr const char* kNetTimeZone = "TZ=Asia/Kolkata";
constexpr std::int32_t kNetTimeZoneSeconds = 19800;
constexpr const char* kNetTimePassword = "Quay-Side-42";
// The banner over a form with a refused entry.
constexpr const char* kNetTimeIncorrect = "One or more fields have incorrect entries";
// A refusal shows at the next frames; a text taken as written never brings the banner.
constexpr int kNetTimeRefusalShownMs = 60000;

// The camera's configuration commands read back here.
constexpr std::uint16_t kNetTimeSubnet = 0x007D;
constexpr std::uint16_t kNetTimeGateway = 0x007F;
constexpr std::uint16_t kNetTimeDhcp = 0x00AF;
constexpr std::uint16_t kNetTimeNtpServer = 0x024F;
constexpr std::uint16_t kNetTimeNtpMode = 0x031E;
constexpr std::uint16_t kNetTimeZoneOffset = 0x031F;
constexpr std::uint16_t kNetTimeDns = 0x0B49;

testing_support::XvfbServer gNetTimeServer;

// A 32-bit value of the camera's store, most significant byte first as the protocol carries it.
std::int64_t netTimeWord(const camsim::Camera& camera, std::uint16_t command) {
    const std::optional<camsim::Bytes> value = camera.config(command);
    if (!value || value->size() < 4) {
        return -1;
    }
    const std::uint32_t word = static_cast<std::uint32_t>((*value)[0]) << 24 |
                               static_cast<std::uint32_t>((*value)[1]) << 16 |
                               static_cast<std::uint32_t>((*value)[2]) << 8 | (*value)[3];
    return static_cast<std::int32_t>(word);
}

bool netTimeDhcpOn(const camsim::Camera& camera) {
    const std::optional<camsim::Bytes> value = camera.config(kNetTimeDhcp);
    return value && !value->empty() && (*value)[0] != 0;
}

class JourneyNetworkTimeProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gNetTimeServer.start("1024x768x24")); }
    static void TearDownTestSuite() { gNetTimeServer.stop(); }
    void TearDown() override {
        if (!home.root.empty()) {
            std::filesystem::remove_all(home.root);
        }
    }

    bool found(const std::string& query) const {
        return program->command("find " + query).rfind("ok", 0) == 0;
    }
    bool waitFound(const std::string& query, bool present = true) const {
        return testing_support::kelvaraWaitUntil([&] { return found(query) == present; }, kNetTimeTimeoutMs);
    }
    bool tapUntil(const std::string& query, const std::string& then, bool present = true) const {
        return program->tapWhenSettledUntil(query, then, present, kNetTimeTimeoutMs);
    }
    // Moves the keyboard focus through the form, which scrolls to each control it reaches, until the field
    // titled `title` lies in the form's visible area.
    bool bringIntoView(const std::string& title) const {
        for (int step = 0; step < kNetTimeMaxFocusSteps; ++step) {
            (void)program->waitForAnswer("settled", "ok yes", kNetTimeTimeoutMs);
            const std::vector<float> field = testing_support::kelvaraFrameOf(*program, title);
            const std::vector<float> form = testing_support::kelvaraFrameOf(*program, "device0-1#UIFormView");
            if (field.empty() || form.empty()) {
                return false;
            }
            const float bottom = std::min(form[1] + form[3], kNetTimePanelTop);
            if (field[1] >= form[1] && field[1] + field[3] <= bottom) {
                return true;
            }
            (void)program->command("key tab");
        }
        return false;
    }
    // Replaces the text of the form field titled `title` as a user does: taps it, takes what it holds away
    // a key at a time and types the new text.
    bool retype(const std::string& title, const std::string& text) const {
        if (!bringIntoView(title) || program->command("tap " + title) != "ok") {
            return false;
        }
        const std::string answer = program->command("text " + title);
        const std::size_t length = answer.rfind("ok", 0) == 0 && answer.size() > 3 ? answer.size() - 3 : 0;
        for (std::size_t i = 0; i < length; ++i) {
            (void)program->command("key right");
        }
        for (std::size_t i = 0; i < length; ++i) {
            (void)program->command("key backspace");
        }
        if (!text.empty() && program->command("type " + text) != "ok") {
            return false;
        }
        return program->waitForAnswer("text " + title, text.empty() ? "ok" : "ok " + text, kNetTimeTimeoutMs);
    }
    void keepScreenshot(const std::string& name) const {
        (void)program->waitForAnswer("settled", "ok yes", 10000);
        std::filesystem::create_directories(KV_JOURNEY_SHOTS);
        EXPECT_EQ(program->command(std::string("screenshot ") + KV_JOURNEY_SHOTS + "/" + name + ".png"),
                  "ok");
    }
    void start() {
        program =
            std::make_unique<KelvaraProcess>(home, std::vector<std::string>{"-language", "en-US"}, true,
                                             KV_KELVARA_PROGRAM, std::vector<std::string>{kNetTimeZone});
        ASSERT_TRUE(program->waitUntilReady(kNetTimeTimeoutMs));
        ASSERT_TRUE(tapUntil("Continue", "Select a project or create a new one."));
        ASSERT_TRUE(tapUntil("Quay", "Enter password"));
        ASSERT_TRUE(testing_support::kelvaraTypeIntoFocus(*program, kNetTimePassword, kNetTimeTimeoutMs));
        ASSERT_EQ(program->command("key enter"), "ok");
        ASSERT_TRUE(waitFound("projwo0-1#UIView"));
    }
    void stop() {
        EXPECT_EQ(program->command("close"), "ok");
        EXPECT_EQ(program->waitExit(kNetTimeTimeoutMs), 0);
        program.reset();
    }
    // The accepted edits written: the accept button, then "Write configuration to camera" once, and again
    // only when nothing reached the camera.
    void acceptAndWrite(const camsim::Camera& camera) {
        ASSERT_TRUE(tapUntil("dapnl0-A#UIButton", "Write configuration to camera"));
        const std::size_t writesBefore = camera.writes().size();
        ASSERT_TRUE(program->tapOnceUntil(
            "Write configuration to camera", [&] { return camera.writes().size() > writesBefore; },
            kNetTimeTapTakenMs, kNetTimeTimeoutMs));
    }
    // The certificate the camera shows at an address the program has not trusted yet, accepted.
    void trustCamera(const camsim::Camera& camera) {
        const int loginsBefore = camera.namedLoginCount();
        ASSERT_TRUE(tapUntil("Accept certificate", "certvi0-4#UIButton"));
        ASSERT_TRUE(testing_support::acceptKelvaraCertificate(
            *program, [&] { return camera.namedLoginCount() > loginsBefore; }, kNetTimeTimeoutMs));
    }

    KelvaraHome home;
    std::unique_ptr<KelvaraProcess> program;
};

TEST_F(JourneyNetworkTimeProgramTest, TheCameraHoldsTheNetworkAndTimeSettingsTheScreenShowsWritten) {
    ASSERT_TRUE(testing_support::makeKelvaraHome(home, "kv-journey-nettime"));
    std::unique_ptr<camsim::Camera> camera =
        testing_support::voq::startCamera(testing_support::cameraOptions(kNetTimeCameraHost));
    ASSERT_TRUE(camera);
    {
        ProgramProjects projects(home);
        projects.add(u"Quay", kNetTimePassword, 1, [&](project::Device& entry, int) {
            testing_support::describeSimulatedCamera(entry, *camera);
        });
    }
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(tapUntil("Basic setup", "Accept certificate"));
    ASSERT_NO_FATAL_FAILURE(trustCamera(*camera));
    keepScreenshot("nettime_0_reached");

    // A static address in another network, its mask, gateway and DNS server.
    const std::string movedTo = testing_support::voq::loopbackAddress(kNetTimeMovedHost);
    ASSERT_TRUE(retype("IP address", movedTo));
    ASSERT_TRUE(retype("Subnet", "255.255.0.0"));
    const std::string gateway = movedTo.substr(0, movedTo.find('.', movedTo.find('.') + 1)) + ".0.1";
    ASSERT_TRUE(retype("Gateway", gateway));
    ASSERT_TRUE(retype("DNS server", "127.0.0.53"));
    // Time servers typed wrong, each refused and the banner asking for the highlighted field: two dots in a
    // row, and a name the camera cannot hold (it takes its time server as 8-bit text).
    for (const char* wrong : {"ntp..example.org", "zeit.\xC3\xBC"
                                                  "bung.example"}) {
        SCOPED_TRACE(wrong);
        ASSERT_TRUE(retype("Time server", wrong));
        EXPECT_TRUE(testing_support::kelvaraWaitUntil(
            [&] {
                return program->command("text device1-2#UIDocumentView").find(kNetTimeIncorrect) !=
                       std::string::npos;
            },
            kNetTimeRefusalShownMs))
            << "taken as written: " << program->command("text device1-2#UIDocumentView");
        keepScreenshot(std::string("nettime_1_wrong_time_server_") + (wrong[0] == 'n' ? "dots" : "letters"));
    }
    ASSERT_TRUE(retype("Time server", "time.example.org"));
    keepScreenshot("nettime_2_typed");

    ASSERT_NO_FATAL_FAILURE(acceptAndWrite(*camera));
    EXPECT_TRUE(
        testing_support::kelvaraWaitUntil([&] { return camera->address() == movedTo; }, kNetTimeTimeoutMs))
        << "the camera is at " << camera->address();
    EXPECT_EQ(camera->configText(kNetTimeSubnet), "255.255.0.0");
    EXPECT_EQ(camera->configText(kNetTimeGateway), gateway);
    EXPECT_EQ(camera->configText(kNetTimeDns), "127.0.0.53");
    EXPECT_EQ(camera->configText(kNetTimeNtpServer), "time.example.org");
    EXPECT_EQ(netTimeWord(*camera, kNetTimeNtpMode), 1);
    // With a time server the write also sets the camera's clock and its offset from UTC.
    EXPECT_EQ(netTimeWord(*camera, kNetTimeZoneOffset), kNetTimeZoneSeconds);
    EXPECT_FALSE(netTimeDhcpOn(*camera));
    // The certificate accepted at the old address is the camera's own at the new one: the program is back
    // on the camera without a question.
    EXPECT_TRUE(testing_support::kelvaraWaitUntil(
        [&] { return camera->connectionCount() > 0 && !found("Write configuration to camera"); },
        kNetTimeTimeoutMs));
    EXPECT_FALSE(found("Accept certificate"));
    keepScreenshot("nettime_3_written_static");

    // Back to DHCP, written.
    // The form's first checkbox, "DHCP", above the static address it hides.
    const std::string dhcp = "formvi0-4#UICheckbox";
    ASSERT_TRUE(bringIntoView(dhcp));
    ASSERT_EQ(program->command("tap " + dhcp), "ok");
    EXPECT_TRUE(waitFound("IP address", false)) << "DHCP hides the static address";
    keepScreenshot("nettime_4_dhcp");
    ASSERT_NO_FATAL_FAILURE(acceptAndWrite(*camera));
    EXPECT_TRUE(testing_support::kelvaraWaitUntil([&] { return netTimeDhcpOn(*camera); }, kNetTimeTimeoutMs));
    EXPECT_TRUE(waitFound("Write configuration to camera", false));
    keepScreenshot("nettime_5_written_dhcp");
    ASSERT_NO_FATAL_FAILURE(stop());

    // Started again: the project shows what the camera holds, and the certificate accepted before is taken
    // without a question.
    const int loginsBeforeStart = camera->namedLoginCount();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitFound("Basic setup"));
    ASSERT_TRUE(tapUntil("Basic setup", "Time server"));
    EXPECT_TRUE(testing_support::kelvaraWaitUntil(
        [&] { return camera->namedLoginCount() > loginsBeforeStart; }, kNetTimeTimeoutMs))
        << "the camera's certificate is asked for again";
    EXPECT_FALSE(found("Accept certificate"));
    EXPECT_TRUE(program->waitForAnswer("text Time server", "ok time.example.org", kNetTimeTimeoutMs));
    EXPECT_TRUE(waitFound("IP address", false)) << "the reopened project shows DHCP";
    keepScreenshot("nettime_6_reopened");
    ASSERT_NO_FATAL_FAILURE(stop());
}

} // namespace
