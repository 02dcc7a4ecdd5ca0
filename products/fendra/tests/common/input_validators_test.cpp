#include "common/device_parameters.h"
#include "common/input_validators.h"
#include "common/network_issues_callout.h"
#include "common/network_settings_validator.h"
#include "support/widget_fixture.h"
#include "ui/form_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

namespace {

std::uint32_t validatorTestAddress(const char* text) {
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

TEST(DeviceParameters, DiagnosticAndDisplayNames) {
    EXPECT_EQ(formatDeviceParameters(0), u"No Params");
    EXPECT_EQ(formatDeviceParameters(DP_Gateway | DP_DNS), u"|Gateway|DNS|");
    EXPECT_EQ(formatDeviceParameters(DP_Name | DP_RVPassword | DP_Time), u"|Name|Time|RV:Password|");
    EXPECT_EQ(getDeviceParameterDisplayName(DP_Time), u"<<unnamed>>");
    EXPECT_EQ(getDeviceParameterDisplayName(DP_Name | DP_ID), u"<<unnamed>>");
    EXPECT_EQ(getDeviceParameterDisplayName(DP_PWD_Serv), u"'service'");
    EXPECT_EQ(getDeviceParameterDisplayName(DP_ID), u"MAC address");
    EXPECT_EQ(getDeviceParameterDisplayName(DP_TimeserverURL), u"Time server");
}

TEST(InputValidators, EveryRuleWithItsWarning) {
    struct Case {
        InputValidatorKind kind;
        const char16_t* text;
        bool valid;
        const char* address; // expected parsed address, or null for 0
        const char16_t* warning;
    };
    const std::u16string longName = u"time" + std::u16string(508, u'a');    // 512 characters
    const std::u16string longestName = u"time" + std::u16string(507, u'a'); // 511 characters
    const Case cases[] = {
        {InputValidatorKind::Subnet, u"", true, nullptr, u""},
        {InputValidatorKind::Subnet, nullptr, true, nullptr, u""},
        {InputValidatorKind::Subnet, u"255.255.255.0", true, "255.255.255.0", u""},
        {InputValidatorKind::Subnet, u"255.255.0.255", false, nullptr, u"Subnet mask is invalid"},
        {InputValidatorKind::Gateway, u"192.168.1.1", true, "192.168.1.1", u""},
        {InputValidatorKind::Gateway, u"255.255.255.255", false, nullptr, u"Gateway is invalid"},
        {InputValidatorKind::Gateway, u"", false, nullptr, u"Gateway is invalid"},
        // A text longer than any address is not read by its first 15 characters.
        {InputValidatorKind::Gateway, u"192.168.100.1001", false, nullptr, u"Gateway is invalid"},
        {InputValidatorKind::DnsServer, u"8.8.8.8", true, "8.8.8.8", u""},
        {InputValidatorKind::DnsServer, u"8.8.8", false, nullptr, u"DNS server is invalid"},
        {InputValidatorKind::IPAddress, u"10.1.2.3", true, "10.1.2.3", u""},
        {InputValidatorKind::IPAddress, u"10.1.2.300", false, nullptr, u"IP address is invalid"},
        {InputValidatorKind::TimeServer, u"pool.example", true, nullptr, u""},
        {InputValidatorKind::TimeServer, u"192.168.1.5", true, nullptr, u""},
        {InputValidatorKind::TimeServer, u"1pool.example", false, nullptr, u"Time server is invalid"},
        {InputValidatorKind::TimeServer, u"pool..example", false, nullptr, u"Time server is invalid"},
        {InputValidatorKind::TimeServer, u"pool<script>", false, nullptr, u"Time server is invalid"},
        {InputValidatorKind::TimeServer, u"ntp?x=1", false, nullptr, u"Time server is invalid"},
        {InputValidatorKind::TimeServer, u"zeit.de\u00fc", false, nullptr, u"Time server is invalid"},
        {InputValidatorKind::TimeServer, u"ntp\nhost", false, nullptr, u"Time server is invalid"},
        {InputValidatorKind::TimeServer, u"", false, nullptr, u"Time server is invalid"},
        {InputValidatorKind::TimeServer, longestName.c_str(), true, nullptr, u""},
        {InputValidatorKind::TimeServer, longName.c_str(), false, nullptr, u"Time server is invalid"},
        {InputValidatorKind::EMail, u"anna@example.com", true, nullptr, u""},
        {InputValidatorKind::EMail, u"anna@example", false, nullptr, u"Invalid format"},
        {InputValidatorKind::EMail, u"anna@b@example.com", false, nullptr, u"Invalid format"},
        {InputValidatorKind::EMail, u"an,na@example.com", false, nullptr, u"Invalid format"},
        {InputValidatorKind::EMail, u"\"an@na\"@example.com", true, nullptr, u""},
        {InputValidatorKind::EMail, u"@example.com", false, nullptr, u"Invalid format"},
        {InputValidatorKind::EMail, u"", false, nullptr, u"Invalid format"},
        {InputValidatorKind::Password, u"x", true, nullptr, u""},
        {InputValidatorKind::Password, u"", false, nullptr, u"Password not valid"},
        {InputValidatorKind::MacAddress, u"00:1A:2b:3c:4d:5e", true, nullptr, u""},
        {InputValidatorKind::MacAddress, u"001A2B3C4D5E", false, nullptr, u"Invalid format"},
        {InputValidatorKind::MacAddress, u"", false, nullptr, u"MAC address is required"},
        {InputValidatorKind::MacAddressLoose, u"001A2B3C4D5E", true, nullptr, u""},
        {InputValidatorKind::MacAddressLoose, u"00-1a-2b-3c-4d", false, nullptr, u"Invalid format"},
        {InputValidatorKind::MacAddressLoose, u"", false, nullptr, u"MAC address is required"},
    };
    for (const Case& c : cases) {
        const std::u16string shown = c.text != nullptr ? c.text : u"(null)";
        SCOPED_TRACE(std::string(shown.begin(), shown.end()));
        const ValidatorResult result = validateInput(c.kind, c.text);
        EXPECT_EQ(result.valid, c.valid);
        EXPECT_EQ(result.address, c.address != nullptr ? validatorTestAddress(c.address) : 0u);
        EXPECT_EQ(getValidatorWarning(result), c.warning);
        EXPECT_EQ(result.valid, !result.warningTextId.has_value());
    }
    EXPECT_EQ(getInputValidator(static_cast<InputValidatorKind>(kInputValidatorCount)), nullptr);
}

TEST(NetworkSettingsValidator, ClassfulMasks) {
    EXPECT_EQ(getClassfulDefaultSubnetMask(validatorTestAddress("10.1.2.3")),
              validatorTestAddress("255.0.0.0"));
    EXPECT_EQ(getClassfulDefaultSubnetMask(validatorTestAddress("127.0.0.0")),
              validatorTestAddress("255.0.0.0"));
    EXPECT_EQ(getClassfulDefaultSubnetMask(validatorTestAddress("127.0.0.1")), 0u);
    EXPECT_EQ(getClassfulDefaultSubnetMask(validatorTestAddress("172.16.4.4")),
              validatorTestAddress("255.255.0.0"));
    EXPECT_EQ(getClassfulDefaultSubnetMask(validatorTestAddress("191.255.1.1")), 0u);
    EXPECT_EQ(getClassfulDefaultSubnetMask(validatorTestAddress("192.168.1.1")),
              validatorTestAddress("255.255.255.0"));
    EXPECT_EQ(getClassfulDefaultSubnetMask(validatorTestAddress("224.0.0.1")), 0u);
}

struct NetworkCase {
    const char* name;
    const char* ip;
    const char* mask;
    const char* gateway;
    const char* lower;
    const char* upper;
    std::uint32_t issues;
};

TEST(NetworkSettingsValidator, IssuesOfAddressCombinations) {
    const NetworkCase cases[] = {
        {"range backwards", "192.168.1.10", "255.255.255.0", "192.168.1.1", "192.168.1.20", "192.168.1.10",
         NSI_RangeNotValid},
        {"range holds network address and gateway", "192.168.1.10", "255.255.255.0", "192.168.1.1",
         "192.168.1.0", "192.168.1.50", NSI_NetworkAddressUsed | NSI_GatewayInRange},
        {"range over two networks, mask ends in 0", nullptr, "255.255.255.0", nullptr, "192.168.1.200",
         "192.168.2.10", NSI_RangeNotInSubnetWideMask | NSI_BroadcastUsed},
        {"range over two networks", nullptr, "255.255.255.128", nullptr, "192.168.1.200", "192.168.2.10",
         NSI_RangeNotInSubnet | NSI_BroadcastUsed},
        {"range over two networks with gateway", nullptr, "255.255.255.0", "192.168.1.1", "192.168.1.200",
         "192.168.2.10", NSI_RangeNotInSubnet | NSI_RangeNotInSubnetWideMask | NSI_BroadcastUsed},
        {"gateway elsewhere", "192.168.1.10", "255.255.255.0", "10.0.0.1", nullptr, nullptr,
         NSI_GatewayNotInNetwork},
        {"gateway is the broadcast address", "192.168.1.10", "255.255.255.0", "192.168.1.255", nullptr,
         nullptr, NSI_BroadcastUsed},
        {"all fine", "192.168.1.10", "255.255.255.0", "192.168.1.1", "192.168.1.20", "192.168.1.30", 0},
        {"nothing given", nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    };
    for (const NetworkCase& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkSettingsValidator validator;
        const std::pair<std::uint32_t, const char*> values[] = {{DP_IPAddress, c.ip},
                                                                {DP_Subnet, c.mask},
                                                                {DP_Gateway, c.gateway},
                                                                {DP_IPRangeLower, c.lower},
                                                                {DP_IPRangeUpper, c.upper}};
        for (const auto& [parameter, text] : values) {
            if (text != nullptr) {
                validator.setValue(parameter, validatorTestAddress(text));
            }
        }
        validator.setValue(DP_DNS, validatorTestAddress("8.8.8.8"));
        EXPECT_EQ(validator.validate().issues, c.issues);
    }
}

TEST(NetworkIssuesCallout, MessagesInOrderAndHiding) {
    NetworkSettingsIssues issues;
    issues.issues = NSI_BroadcastUsed | NSI_NetworkAddressUsed | NSI_GatewayNotInNetwork | NSI_RangeNotValid;
    issues.networkAddress = validatorTestAddress("192.168.1.0");
    issues.broadcastAddress = validatorTestAddress("192.168.1.255");
    EXPECT_EQ(formatNetworkSettingsIssues(issues),
              u"IP range not valid\nGateway not within network 192.168.1.0\nDo not use network address "
              u"192.168.1.0\nDo not use broadcast address 192.168.1.255");

    NetworkIssuesCallout callout;
    callout.setIssues(NetworkSettingsIssues{});
    EXPECT_TRUE(callout.isHidden());
    NetworkSettingsIssues onlyWide;
    onlyWide.issues = NSI_RangeNotInSubnetWideMask;
    callout.setIssues(onlyWide);
    EXPECT_FALSE(callout.isHidden());
    EXPECT_EQ(callout.getKind(), ui::UICallout::kWarning);
    EXPECT_EQ(formatNetworkSettingsIssues(onlyWide), u"");
    callout.setIssues(issues);
    EXPECT_FALSE(callout.isHidden());
}

// A form's text field entry with a check attached: typing runs it, the message label under the field shows
// the kind's warning in red or nothing, and the entry's validator answers the same as the check.
class FormEntryValidatorTest : public testing_support::WidgetTest {};

TEST_F(FormEntryValidatorTest, TypedTextRunsTheCheckAndShowsItsWarning) {
    struct Case {
        InputValidatorKind kind;
        const char16_t* invalid;
        const char16_t* valid;
        std::uint32_t address; // of the valid text, 0 when the check gives none
    };
    const Case cases[] = {
        {InputValidatorKind::Subnet, u"255.255.0.255", u"255.255.255.0", 0x00FFFFFFu},
        {InputValidatorKind::Gateway, u"255.255.255.255", u"192.168.1.1", 0x0101A8C0u},
        {InputValidatorKind::DnsServer, u"192.168.1.", u"8.8.4.4", 0x04040808u},
        {InputValidatorKind::TimeServer, u"1time.example", u"time.example", 0},
        {InputValidatorKind::EMail, u"a@b@c.example", u"team@site.example", 0},
        {InputValidatorKind::Password, u"", u"x", 0},
        {InputValidatorKind::MacAddress, u"00:11:22:33:44", u"00:11:22:33:44:55", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto form = attach(
            ui::makeSharedView<ui::UIFormView>("invalt-1#UIFormView", math::vec2{0, 0}, UISize{600, 400}));
        ui::UIFormTextFieldEntry entry = form->addTextFieldWithMessage(u"Value", nullptr);
        attachInputValidator(entry, c.kind);
        const std::u16string warning = getValidatorWarning(validateInput(c.kind, c.invalid));
        ASSERT_FALSE(warning.empty());

        entry.textField->setText(c.valid, true);
        EXPECT_EQ(std::u16string(entry.messageLabel->getText().c_str()), u"");
        entry.textField->setText(c.invalid, true);
        EXPECT_EQ(std::u16string(entry.messageLabel->getText().c_str()), warning);
        const UIColor red = entry.messageLabel->getTextColor();
        EXPECT_NEAR(red.r, 0.918f, 1e-3f);
        EXPECT_NEAR(red.g, 0.0f, 1e-3f);
        EXPECT_FALSE(entry.validate().valid);

        entry.textField->setText(c.valid, true);
        EXPECT_EQ(std::u16string(entry.messageLabel->getText().c_str()), u"");
        const ui::UIFormValidatorResult result = entry.validate();
        EXPECT_TRUE(result.valid);
        EXPECT_EQ(result.address, c.address);
        manager.root->removeChild(form, 0);
    }
}

} // namespace
