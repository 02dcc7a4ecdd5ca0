// The installation tool's web client against the simulated tool on loopback: sign-in with the default and
// with saved credentials, reading and changing the LAN settings, a large page, answers that lead nowhere
// and a tool that stops answering.

#include "devicemanagement/installtool/poe_device.h"
#include "devicemanagement/installtool/poe_proxy.h"
#include "installtoolsim/install_tool_sim.h"
#include "support/http_test_env.h"
#include "support/wait.h"
#include "sys/task_queue.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace devicemanagement;

namespace {

constexpr auto kPoeProxyTestDeadline = std::chrono::seconds(60);

// Stands in for the tool manager: records what the tool tells it.
struct PoeProxyTestDelegate final : IPoeDeviceDelegate {
    void didUpdateNetworkSettings(PoeDevice*) override { ++updates; }
    void didStartConfigurationTimer(PoeDevice*, std::int32_t seconds) override { timerSeconds = seconds; }
    void didChangeStatus(PoeDevice*, std::uint32_t, std::uint32_t) override {}
    void didChangeActivity(PoeDevice*, std::uint32_t, std::uint32_t) override {}
    int updates = 0;
    std::int32_t timerSeconds = 0;
};

std::string poeProxyTestAddress(const std::uint8_t bytes[4]) {
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

} // namespace

class PoeProxyTest : public testing_support::HttpClientEnvironment {
protected:
    void SetUp() override {
        HttpClientEnvironment::SetUp();
        main_ = sys::createTaskQueueManaged(nullptr, 1 << 20, sys::kMainTaskQueueMaxInlinePayload, nullptr);
        sim_.install(server_);
        // Kept-alive connections end soon after the test, so that stopping the server does not wait.
        server_.set_keep_alive_timeout(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        origin_ = "http://127.0.0.1:" + std::to_string(port_);
        sim_.setOrigin(origin_);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        ASSERT_TRUE(testing_support::waitUntil([this] { return server_.is_running(); }));
        tool_ = std::make_unique<PoeDevice>(&delegate_);
        ASSERT_TRUE(tool_->openWebClient(origin_.c_str(), utils::defaultHeap(), main_, &defaults_));
    }

    void TearDown() override {
        tool_.reset();
        sim_.setSilent(false);
        server_.stop();
        if (thread_.joinable()) {
            thread_.join();
        }
        sys::destroyTaskQueueManaged(main_);
        HttpClientEnvironment::TearDown();
    }

    // Runs the main task queue until the condition holds or a generous deadline passed.
    bool pump(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kPoeProxyTestDeadline;
        while (true) {
            main_->execute(-1);
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    bool signInEnded() {
        return pump([&] { return !tool_->hasActivity(PoeDeviceActivity::SigningIn); });
    }

    int requestsOf(const std::string& what) {
        int count = 0;
        for (const std::string& request : sim_.requests()) {
            count += request == what ? 1 : 0;
        }
        return count;
    }

    installtoolsim::InstallToolSim sim_{"zarvu", "zarvu"};
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::string origin_;
    sys::TaskQueueManaged* main_ = nullptr;
    PoeDefaults defaults_;
    PoeProxyTestDelegate delegate_;
    std::unique_ptr<PoeDevice> tool_;
};

TEST_F(PoeProxyTest, SignsInWithTheDefaultReadsAndChangesTheSettings) {
    tool_->signIn();
    ASSERT_TRUE(signInEnded());
    EXPECT_TRUE(tool_->hasStatus(PoeDeviceStatus::SignedIn));
    EXPECT_EQ(requestsOf("POST /login.htm/boafrm/formLogin"), 1);
    ASSERT_EQ(sim_.loginBodies().size(), 1u);
    EXPECT_EQ(sim_.loginBodies()[0], "lang=0&username=zarvu&password=zarvu&login=Login&submitChange=0");

    tool_->readNetworkSettings();
    ASSERT_TRUE(pump([&] { return !tool_->hasActivity(PoeDeviceActivity::TransferringSettings); }));
    EXPECT_EQ(delegate_.updates, 1);
    EXPECT_EQ(poeProxyTestAddress(tool_->currentSettings.lanAddress), "192.168.0.1");
    EXPECT_EQ(poeProxyTestAddress(tool_->currentSettings.subnetMask), "255.255.255.0");
    EXPECT_EQ(poeProxyTestAddress(tool_->currentSettings.gateway), "0.0.0.0");
    EXPECT_EQ(poeProxyTestAddress(tool_->currentSettings.dhcpRangeStart), "192.168.0.100");
    EXPECT_EQ(poeProxyTestAddress(tool_->currentSettings.dhcpRangeEnd), "192.168.0.200");

    PoeNetworkSettings next = tool_->currentSettings;
    next.lanAddress[2] = 5;
    next.dhcpRangeStart[2] = 5;
    next.dhcpRangeEnd[2] = 5;
    next.gateway[0] = 192, next.gateway[1] = 168, next.gateway[2] = 5, next.gateway[3] = 254;
    tool_->applyNetworkSettings(next);
    EXPECT_TRUE(tool_->hasActivity(PoeDeviceActivity::ApplyingSettings));
    ASSERT_TRUE(pump([&] { return tool_->webClient() == nullptr; }));
    // Accepted: the tool restarts, the client is gone and the 40-second countdown begins.
    EXPECT_TRUE(tool_->hasActivity(PoeDeviceActivity::ApplyingSettings));
    EXPECT_FALSE(tool_->hasActivity(PoeDeviceActivity::TransferringSettings));
    EXPECT_FALSE(tool_->hasStatus(PoeDeviceStatus::SignedIn));
    EXPECT_EQ(delegate_.timerSeconds, 40);
    EXPECT_EQ(sim_.lan().lanAddress, "192.168.5.1");
    EXPECT_EQ(sim_.lan().gateway, "192.168.5.254");
    EXPECT_EQ(sim_.lan().dhcpRangeEnd, "192.168.5.200");
}

TEST_F(PoeProxyTest, ASecondSignInWhileTheFirstRunsStartsNothing) {
    // The second call comes while the first contact is on its way.
    tool_->signIn();
    tool_->signIn();
    ASSERT_TRUE(signInEnded());
    EXPECT_TRUE(tool_->hasStatus(PoeDeviceStatus::SignedIn));
    EXPECT_EQ(requestsOf("GET /home_menu.htm"), 1);
    EXPECT_EQ(requestsOf("POST /login.htm/boafrm/formLogin"), 1);
    // Once it ended, a new sign-in runs again.
    tool_->signIn();
    ASSERT_TRUE(signInEnded());
    EXPECT_EQ(requestsOf("GET /home_menu.htm"), 2);
}

TEST_F(PoeProxyTest, ASecondApplyWhileTheFirstIsOnItsWayIsRefusedAndChangesNothing) {
    tool_->signIn();
    ASSERT_TRUE(signInEnded());
    tool_->readNetworkSettings();
    ASSERT_TRUE(pump([&] { return !tool_->hasActivity(PoeDeviceActivity::TransferringSettings); }));

    PoeNetworkSettings first = tool_->currentSettings;
    first.lanAddress[2] = 7;
    PoeNetworkSettings second = tool_->currentSettings;
    second.lanAddress[2] = 9;
    // The tool holds its answers until both calls were made, so the first post is surely still on its way.
    sim_.setSilent(true);
    ASSERT_TRUE(tool_->applyNetworkSettings(first));
    EXPECT_FALSE(tool_->applyNetworkSettings(second));
    EXPECT_EQ(tool_->requestedSettings.lanAddress[2], 7);
    ASSERT_TRUE(pump([&] { return sim_.waitingRequests() > 0; }));
    sim_.setSilent(false);
    ASSERT_TRUE(pump([&] { return tool_->webClient() == nullptr; }));
    EXPECT_EQ(requestsOf("POST /boafrm/formTcpipSetup"), 1);
    EXPECT_EQ(sim_.lan().lanAddress, "192.168.7.1");
    // Restarting: nothing more is posted until the tool is back.
    EXPECT_FALSE(tool_->applyNetworkSettings(second));
    EXPECT_EQ(requestsOf("POST /boafrm/formTcpipSetup"), 1);
}

TEST_F(PoeProxyTest, SavedCredentialsArePercentEncodedAndRefusalsReported) {
    // Passwords with the form's own separators reach the tool as they are.
    sim_.signOut();
    tool_->userName = "admin";
    tool_->password = "p&w=1%+ x";
    tool_->signIn();
    ASSERT_TRUE(signInEnded());
    // The simulator behind the client knows only zarvu: refused, and reported as such.
    EXPECT_TRUE(tool_->hasStatus(PoeDeviceStatus::SignInFailed));
    EXPECT_FALSE(tool_->hasStatus(PoeDeviceStatus::SignedIn));
    ASSERT_EQ(sim_.loginBodies().size(), 1u);
    const auto fields = installtoolsim::decodeForm(sim_.loginBodies()[0]);
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[1], std::make_pair(std::string("username"), std::string("admin")));
    EXPECT_EQ(fields[2], std::make_pair(std::string("password"), std::string("p&w=1%+ x")));

    // The right ones succeed and clear the failure.
    tool_->userName = "zarvu";
    tool_->password = "zarvu";
    tool_->signIn();
    ASSERT_TRUE(signInEnded());
    EXPECT_TRUE(tool_->hasStatus(PoeDeviceStatus::SignedIn));
    EXPECT_FALSE(tool_->hasStatus(PoeDeviceStatus::SignInFailed));

    // Still signed in: the home menu answers and no form is posted again.
    tool_->signIn();
    ASSERT_TRUE(signInEnded());
    EXPECT_TRUE(tool_->hasStatus(PoeDeviceStatus::SignedIn));
    EXPECT_EQ(sim_.loginBodies().size(), 2u);
}

TEST_F(PoeProxyTest, LargeAndBrokenSettingsPages) {
    tool_->signIn();
    ASSERT_TRUE(signInEnded());
    ASSERT_TRUE(tool_->hasStatus(PoeDeviceStatus::SignedIn));
    // 200 KB of look-alike fields before a form written on one line.
    sim_.setPadding(200 * 1024);
    sim_.setSingleLineForm(true);
    tool_->readNetworkSettings();
    ASSERT_TRUE(pump([&] { return !tool_->hasActivity(PoeDeviceActivity::TransferringSettings); }));
    EXPECT_EQ(delegate_.updates, 1);
    EXPECT_EQ(poeProxyTestAddress(tool_->currentSettings.lanAddress), "192.168.0.1");
    EXPECT_EQ(poeProxyTestAddress(tool_->currentSettings.subnetMask), "255.255.255.0");
    EXPECT_EQ(poeProxyTestAddress(tool_->currentSettings.dhcpRangeEnd), "192.168.0.200");

    // Without the form: all zero, the transfer ends, nobody is told of new settings.
    sim_.setFormMissing(true);
    tool_->readNetworkSettings();
    ASSERT_TRUE(pump([&] { return !tool_->hasActivity(PoeDeviceActivity::TransferringSettings); }));
    EXPECT_EQ(poeProxyTestAddress(tool_->currentSettings.lanAddress), "0.0.0.0");
    EXPECT_EQ(delegate_.updates, 1);

    // Settings the tool refuses: the apply ends with the tool's error, signed in still.
    sim_.setFormMissing(false);
    sim_.setRefuseSettings(true);
    PoeNetworkSettings next;
    next.lanAddress[0] = 10, next.lanAddress[3] = 1;
    next.subnetMask[0] = 255;
    tool_->applyNetworkSettings(next);
    ASSERT_TRUE(pump([&] {
        return !tool_->hasActivity(PoeDeviceActivity::ApplyingSettings |
                                   PoeDeviceActivity::TransferringSettings);
    }));
    EXPECT_EQ(tool_->message, PoeMessage::ApplyFailed);
    EXPECT_NE(tool_->webClient(), nullptr);
    EXPECT_EQ(delegate_.timerSeconds, 0);
    EXPECT_EQ(sim_.lan().lanAddress, "192.168.0.1");
}

TEST_F(PoeProxyTest, AnswersThatLeadNowhereEndTheFlowWithAMessage) {
    struct Case {
        installtoolsim::DeadEnd deadEnd;
        bool signInStep;
    };
    const Case cases[] = {
        {installtoolsim::DeadEnd::HomeRedirectElsewhere, true},
        {installtoolsim::DeadEnd::RedirectPageNoLogin, true},
        {installtoolsim::DeadEnd::SettingsPostNoLocation, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.deadEnd));
        sim_.signOut();
        tool_->message = PoeMessage::None;
        if (!c.signInStep) {
            sim_.setDeadEnd(installtoolsim::DeadEnd::None);
            tool_->signIn();
            ASSERT_TRUE(signInEnded());
            ASSERT_TRUE(tool_->hasStatus(PoeDeviceStatus::SignedIn));
        }
        sim_.setDeadEnd(c.deadEnd);
        if (c.signInStep) {
            tool_->signIn();
            ASSERT_TRUE(signInEnded());
            EXPECT_FALSE(tool_->hasStatus(PoeDeviceStatus::SignedIn));
        } else {
            tool_->applyNetworkSettings(tool_->currentSettings);
            ASSERT_TRUE(pump([&] {
                return !tool_->hasActivity(PoeDeviceActivity::ApplyingSettings |
                                           PoeDeviceActivity::TransferringSettings);
            }));
        }
        EXPECT_EQ(tool_->message, PoeMessage::UnexpectedAnswer);
    }
}

TEST_F(PoeProxyTest, AToolThatStopsAnsweringEndsTheSignInAfterFiveTries) {
    tool_->setStatusFlags(PoeDeviceStatus::SignedIn | PoeDeviceStatus::SignInFailed, true);
    sim_.setSilent(true);
    tool_->signIn();
    ASSERT_TRUE(signInEnded());
    EXPECT_EQ(requestsOf("GET /home_menu.htm"), 5);
    EXPECT_FALSE(tool_->hasStatus(PoeDeviceStatus::SignedIn));
    // A time-out says nothing about the credentials.
    EXPECT_TRUE(tool_->hasStatus(PoeDeviceStatus::SignInFailed));
    EXPECT_EQ(tool_->webClient()->loginRetryCount, 0);
}
