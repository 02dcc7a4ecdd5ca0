// Writes whose answer never comes: an initial password answered only after the request's time-out is
// confirmed by logging in with it, and a camera lost in the middle of a write is named by the settings that
// failed, once per workflow, not by one notice per failed request.

#include "support/model_fixture.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace model {
namespace {

using namespace testing_support;

constexpr uint32_t kWritePasswordVerifier = 0x028B0C31;

// The process-wide request time-out, short for one test and given back after it.
class ShortRequestTimeOut {
public:
    explicit ShortRequestTimeOut(uint32_t milliseconds) : previous_(voqplus::VoqClient::getDefaultTimeout()) {
        voqplus::VoqClient::setDefaultTimeout(milliseconds);
    }
    ~ShortRequestTimeOut() { voqplus::VoqClient::setDefaultTimeout(previous_); }

private:
    uint32_t previous_;
};

bool reachedOverVoq(Project& project, DeviceData* device) {
    project.manager->checkReachability(device, DeviceConnectionManager::ChannelVoq, 0);
    return project.pumpUntil([&] {
        return (device->getReachability() & RB_Voq) != 0 &&
               device->getWorkflow(WF_CheckReachability) == nullptr;
    });
}

TEST(WriteFailures, InitialPasswordAnsweredAfterTheTimeOutIsConfirmedByLoggingIn) {
    Project project;
    camsim::CameraOptions options = cameraOptions(123);
    options.servicePassword.clear();
    auto camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    DeviceData* device = project.addDevice(*camera, "Gate", "Secret-Pw1");
    device->setLoginPassword("", false);
    ASSERT_TRUE(reachedOverVoq(project, device));
    ASSERT_TRUE(device->hasStateFlags(SF_InitialPasswordPending));

    // Only the password write gets the short time-out (a request keeps the time-out it was sent with): the
    // log-in and the writes that follow take the normal one, so a loaded machine does not fail them.
    auto shortTimeOut = std::make_optional<ShortRequestTimeOut>(1500);
    camsim::Fault late;
    late.kind = camsim::FaultKind::Late; // carried out at once, answered too late
    late.code = kWritePasswordVerifier;
    late.count = 1;
    late.delay = std::chrono::milliseconds(8000);
    camera->injectFault(late);
    project.manager->writeConfiguration(device, 0);
    ASSERT_TRUE(project.pumpUntil([&] { return !camera->waitsForInitialPassword(); }));
    shortTimeOut.reset();
    ASSERT_TRUE(project.pumpUntil([&] { return !device->hasStateFlags(SF_InitialPasswordPending); }))
        << "the log-in with the new password shows that the write took";
    EXPECT_STREQ(device->getLoginPassword(), "Secret-Pw1");
    EXPECT_STREQ(device->getPassword(DCV_RetrievedValue, 0), "Secret-Pw1");
    ASSERT_TRUE(project.pumpUntil([&] { return !device->hasStateFlags(SF_WriteInProgress); }))
        << "the write goes on as after an answered password write";
    for (const auto& [text, kind] : project.notifications) {
        EXPECT_NE(kind, 4) << "no failure was shown";
    }
}

TEST(WriteFailures, APasswordWriteThatDidNotTakeIsNamed) {
    Project project;
    camsim::CameraOptions options = cameraOptions(124);
    options.servicePassword.clear();
    auto camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    DeviceData* device = project.addDevice(*camera, "Gate", "Secret-Pw1");
    device->setLoginPassword("", false);
    ASSERT_TRUE(reachedOverVoq(project, device));

    const ShortRequestTimeOut shortTimeOut(1500);
    camsim::Fault stall;
    stall.kind = camsim::FaultKind::Stall; // never carried out, never answered
    stall.code = kWritePasswordVerifier;
    stall.count = 1;
    camera->injectFault(stall);
    project.manager->writeConfiguration(device, 0);
    ASSERT_TRUE(project.pumpUntil([&] { return !project.notifications.empty(); }));
    EXPECT_TRUE(camera->waitsForInitialPassword());
    EXPECT_TRUE(device->hasStateFlags(SF_InitialPasswordPending));
    EXPECT_STREQ(device->getLoginPassword(), "");
    ASSERT_EQ(project.notifications.size(), 1u);
    EXPECT_EQ(project.notifications[0].second, 4);
    EXPECT_NE(project.notifications[0].first.find(std::u16string(ui::localized(ui::TextId::ServicePassword))),
              std::u16string::npos)
        << "names the service password";
    EXPECT_EQ(device->getWorkflow(WF_WriteConfigurationPart1), nullptr) << "the write stops there";
}

// A time server the camera cannot hold (it takes 8-bit text) is not sent with its letters turned into "?":
// the camera keeps its own, and the write names the time server; the rest of the write goes on.
TEST(WriteFailures, ATimeServerTheCameraCannotHoldIsNamedAndNotSentMangled) {
    Project project;
    auto camera = testing_support::voq::startCamera(cameraOptions(125));
    ASSERT_TRUE(camera);
    DeviceData* device = project.addDevice(*camera, "Gate", camera->options().servicePassword.c_str());
    ASSERT_TRUE(reachedOverVoq(project, device));
    const std::string before = camera->configText(0x024F);

    device->setNtpServer(u"zeit.\u00FCbung.example", DCV_StoredValue | DCV_WorkingValue);
    device->setNtpMode(1, DCV_StoredValue | DCV_WorkingValue);
    device->setCameraName(u"Gate North", DCV_StoredValue | DCV_WorkingValue);
    project.manager->writeConfiguration(device, 0);
    ASSERT_TRUE(project.pumpUntil([&] {
        return !project.notifications.empty() && testing_support::cameraNameOf(*camera) == u"Gate North";
    }));
    EXPECT_EQ(camera->configText(0x024F), before) << "the camera got a mangled time server";
    ASSERT_EQ(project.notifications.size(), 1u);
    EXPECT_NE(project.notifications[0].first.find(std::u16string(ui::localized(ui::TextId::TimeServer))),
              std::u16string::npos)
        << "names the time server";
}

TEST(WriteFailures, ACameraLostMidWriteNamesTheFailedSettingsOnce) {
    Project project;
    auto camera = testing_support::voq::startCamera(cameraOptions(125));
    ASSERT_TRUE(camera);
    DeviceData* device = project.addDevice(*camera, "Gate", "service-pw");
    device->setDnsServer(ipv4("127.0.0.53"), DCV_StoredValue | DCV_WorkingValue);
    device->setConfigurationPending(true);
    ASSERT_TRUE(reachedOverVoq(project, device));
    project.manager->readConfiguration(device);
    ASSERT_TRUE(project.waitUntilRead(device));

    const ShortRequestTimeOut shortTimeOut(1500);
    camsim::Fault stall;
    stall.kind = camsim::FaultKind::Stall; // every request from here on goes unanswered
    camera->injectFault(stall);
    project.manager->writeConfiguration(device, 1);
    ASSERT_TRUE(project.pumpUntil([&] {
        return device->getWorkflow(WF_WriteConfigurationPart1) == nullptr &&
               device->getWorkflow(WF_SyncClientTime) == nullptr && project.notifications.size() >= 2;
    }));
    const std::u16string clock = std::u16string(ui::localized(ui::TextId::SynchronizingDateAndTimeFailed));
    const auto shows = [&](const std::u16string& fragment) {
        return std::count_if(project.notifications.begin(), project.notifications.end(), [&](const auto& n) {
            return n.second == 4 && n.first.find(fragment) != n.first.npos;
        });
    };
    EXPECT_EQ(shows(clock), 1) << "the failed clock is told once";
    EXPECT_EQ(shows(std::u16string(ui::localized(ui::TextId::Name))), 1) << "the name";
    EXPECT_EQ(shows(std::u16string(ui::localized(ui::TextId::DnsServerDataView))), 1) << "the DNS server";
    EXPECT_EQ(project.notifications.size(), 2u);
}

} // namespace
} // namespace model
