// The network issues callout with three messages, drawn headless in English and in the layout-test
// language, compared with goldens.

#include "common/network_issues_callout.h"
#include "support/view_golden_fixture.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

struct CalloutGoldenCase {
    const char* language;
    const char* golden;
};

class NetworkIssuesCalloutGoldensTest : public testing_support::WidgetViewGoldenTest,
                                        public ::testing::WithParamInterface<CalloutGoldenCase> {
protected:
    void TearDown() override {
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
};

TEST_P(NetworkIssuesCalloutGoldensTest, WarningWithThreeMessages) {
    const CalloutGoldenCase& c = GetParam();
    ui::chooseUiLanguage(c.language, false);
    constexpr UISize kSize{420, 140};
    auto host = ui::makeSharedUIView("netgold-1#UIView", {0, 0}, kSize);
    host->setBackgroundColor({1, 1, 1, 1});
    auto callout = ui::makeSharedView<NetworkIssuesCallout>("netgold-2#NetworkIssuesCallout");
    NetworkSettingsIssues issues;
    issues.issues = NSI_GatewayNotInNetwork | NSI_NetworkAddressUsed | NSI_BroadcastUsed;
    in_addr network{};
    in_addr broadcast{};
    inet_pton(AF_INET, "192.168.1.0", &network);
    inet_pton(AF_INET, "192.168.1.255", &broadcast);
    issues.networkAddress = network.s_addr;
    issues.broadcastAddress = broadcast.s_addr;
    callout->setIssues(issues);
    const UIRect preferred = callout->getPreferredSize(400);
    callout->setPosition({10, 10});
    callout->setSize({400, preferred.bottom - preferred.top});
    host->addChild(callout);
    expectViewGolden(*host, kSize, 1, c.golden);
}

INSTANTIATE_TEST_SUITE_P(Languages, NetworkIssuesCalloutGoldensTest,
                         ::testing::Values(CalloutGoldenCase{"en-US", "network_issues_callout_en"},
                                           CalloutGoldenCase{"xx-XX", "network_issues_callout_xx"}));

} // namespace
