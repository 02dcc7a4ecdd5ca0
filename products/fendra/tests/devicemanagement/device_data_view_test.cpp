// The camera data form on its own: which rows a parameter mask builds, the grammars of the time-server and
// loosely typed MAC fields, the subnet and network checks under the address fields, owner writes that never
// come back as edits, the DHCP group, the empty-subnet proposal and the sync checkbox.

#include "devicemanagement/configuration/device_data_view.h"

#include "common/network_issues_callout.h"
#include "support/widget_fixture.h"
#include "ui/button.h"
#include "ui/callout.h"
#include "ui/checkbox.h"
#include "ui/label.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

class DeviceDataViewTest : public testing_support::WidgetTest {
protected:
    std::shared_ptr<DeviceDataView> makeForm(DeviceParameterSet mask = 0x3FFF) {
        auto form =
            ui::makeSharedView<DeviceDataView>("devdvt-1#DeviceDataView", math::vec2{0, 0}, UISize{600, 900},
                                               DeviceDataView::kContentInsets, mask);
        attach(form);
        return form;
    }
    // What the user's typing does to a field: its text changes with notification, outside any owner write.
    static void type(DeviceDataView& form, std::uint32_t parameter, const char16_t* text) {
        form.field(parameter)->setText(text, true);
    }
};

TEST_F(DeviceDataViewTest, TheParameterMaskChoosesTheIdentificationRows) {
    struct Case {
        DeviceParameterSet mask;
        bool name;
        bool mac;
        bool comment;
        bool discover;
    };
    const Case cases[] = {
        {0x3FFF, true, true, true, true},
        {0x3BFB, true, true, false, false}, // a single-camera project
        {0x3FF8, false, false, false, false},
        {0x0002, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        auto form = makeForm(c.mask);
        EXPECT_EQ(form->field(DP_Name) != nullptr, c.name);
        EXPECT_EQ(form->field(DP_ID) != nullptr, c.mac);
        EXPECT_EQ(form->field(DP_Comment) != nullptr, c.comment);
        EXPECT_EQ(form->discoverButton() != nullptr, c.discover);
        // Passwords, network and time are always there.
        for (std::uint32_t p : {DP_PWD_Serv, DP_PWD_User, DP_PWD_Live, DP_IPAddress, DP_Subnet, DP_Gateway,
                                DP_DNS, DP_TimeserverURL}) {
            EXPECT_NE(form->field(p), nullptr) << p;
        }
        EXPECT_TRUE(form->field(DP_PWD_Serv)->isSecure());
    }
}

TEST(DeviceDataViewGrammar, TimeServerNames) {
    const std::u16string longest = u"a" + std::u16string(510, u'b');
    struct Case {
        std::u16string text;
        bool valid;
    };
    const Case cases[] = {
        {u"192.168.1.1", true},
        {u"pool.ntp.org", true},
        {u"t", true},
        {u"zeit.b\u00FCndel.de", false},                // the camera takes 8-bit text only
        {longest, true},                                // 511 bytes
        {longest + u"c", false},                        // 512 bytes
        {u"a" + std::u16string(256, u'\u00FC'), false}, // 257 units but 513 bytes
        {u"", false},
        {u"1pool.org", false},
        {u".pool.org", false},
        {u"pool..org", false},
        {u"pool.org..", false},
        {u"ntp#1", false},
        {u"ntp<b>", false},
        {u"a>b", false},
        {u"a=b", false},
        {u"a?b", false},
        {u"a\u0001b", false},
        {u"a\xD800", false}, // an unpaired surrogate does not convert
        {u"\u00FCber.de", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.begin() + std::min<std::size_t>(c.text.size(), 20)));
        EXPECT_EQ(DeviceDataView::isValidTimeServer(c.text.c_str()), c.valid);
    }
}

TEST(DeviceDataViewGrammar, LooselyTypedMacAddresses) {
    const std::array<std::uint8_t, 6> expected{0x00, 0x07, 0x5F, 0xAA, 0xBB, 0xCC};
    struct Case {
        const char16_t* text;
        bool parses;
    };
    const Case cases[] = {
        {u"00:07:5f:aa:bb:cc", true},
        {u"00-07-5F-AA-BB-CC", true},
        {u"00075FAABBCC", true},
        {u"00 07 5F AA BB CC", true},
        {u"0007.5faa.bbcc", true},
        {u"00075faabbccdd", true},
        {u"00075FAABBC", false},
        {u"00:07:5f:aa:bb:c", false},
        {u"0007-5FAA-BBCZ", false},
        {u"xxxxxxxxxxxxxxxx", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        std::uint8_t mac[6] = {};
        ASSERT_EQ(DeviceDataView::parseEnteredMacAddress(c.text, mac), c.parses);
        if (c.parses) {
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), mac));
        }
    }
}

TEST_F(DeviceDataViewTest, LeavingTheMacFieldReportsALooselyTypedAddressOnce) {
    auto form = makeForm();
    std::vector<std::array<std::uint8_t, 6>> reported;
    form->onMacAddressEntered = [&reported](const std::uint8_t* mac) {
        reported.push_back({mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]});
    };
    ui::UITextField& mac = *form->field(DP_ID);
    for (const char16_t* text : {u"0007.5faa.bbcc", u"0007.5faa.bbc"}) {
        type(*form, DP_ID, text);
        mac.didEndEditing(mac);
    }
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0][5], 0xCC);
}

TEST_F(DeviceDataViewTest, EditsReachTheOwnerButOwnerWritesDoNot) {
    auto form = makeForm();
    std::vector<std::pair<std::uint32_t, std::u16string>> edits;
    bool accept = true;
    form->onValueEdited = [&](std::uint32_t parameter, ui::UITextField& field) {
        edits.emplace_back(parameter, field.getText());
        return accept;
    };
    type(*form, DP_Name, u"Gate");
    EXPECT_EQ(form->fieldHighlight(DP_Name), FieldHighlight::Normal);
    accept = false;
    type(*form, DP_Name, u"Gate 2");
    EXPECT_EQ(form->fieldHighlight(DP_Name), FieldHighlight::Error);
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[1].second, u"Gate 2");

    // A written password that violates the policy shows the generic message, stays Normal and is no edit.
    form->setFieldText(DP_PWD_Serv, u"short");
    EXPECT_EQ(edits.size(), 2u);
    EXPECT_EQ(form->fieldHighlight(DP_PWD_Serv), FieldHighlight::Normal);
    EXPECT_EQ(std::u16string(form->messageLabel(DP_PWD_Serv).getText().c_str()),
              u"Password does not fulfill policy");
    // Typed, it names the first broken rule.
    type(*form, DP_PWD_Serv, u"shorter");
    EXPECT_NE(std::u16string(form->messageLabel(DP_PWD_Serv).getText().c_str()),
              u"Password does not fulfill policy");
    EXPECT_FALSE(form->messageLabel(DP_PWD_Serv).getText().empty());
    type(*form, DP_PWD_Serv, u"");
    EXPECT_TRUE(form->messageLabel(DP_PWD_Serv).getText().empty());
}

TEST_F(DeviceDataViewTest, SubnetAndNetworkChecksUnderTheAddressFields) {
    auto form = makeForm();
    type(*form, DP_Subnet, u"255.255.0.1");
    EXPECT_EQ(std::u16string(form->messageLabel(DP_Subnet).getText().c_str()), u"Subnet mask is invalid");
    type(*form, DP_Subnet, u"");
    EXPECT_TRUE(form->messageLabel(DP_Subnet).getText().empty());

    struct Case {
        const char16_t* gateway;
        const char16_t* expected; // null: the callout is hidden
    };
    const Case cases[] = {
        {u"192.168.1.0", u"192.168.1.0"}, {u"192.168.1.255", u"192.168.1.255"},
        {u"192.168.2.1", u"192.168.1.0"}, {u"0.0.0.0", nullptr},
        {u"192.168.1.1", nullptr},
    };
    form->setFieldText(DP_IPAddress, u"192.168.1.10");
    form->setFieldText(DP_Subnet, u"255.255.255.0");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gateway, c.gateway + std::char_traits<char16_t>::length(c.gateway)));
        type(*form, DP_Gateway, c.gateway);
        ui::UICallout& callout = form->networkIssues();
        EXPECT_EQ(callout.isHidden(), c.expected == nullptr);
        if (c.expected != nullptr) {
            const std::u16string text = callout.getTextLabel()->getText().c_str();
            EXPECT_NE(text.find(c.expected), std::u16string::npos) << std::string(text.begin(), text.end());
            EXPECT_EQ(callout.getKind(), DeviceDataView::CK_Warning);
        }
    }
}

TEST_F(DeviceDataViewTest, DhcpGroupSubnetProposalAndSyncCheckbox) {
    auto form = makeForm();
    std::vector<bool> dhcp;
    form->onDhcpToggled = [&dhcp](bool shown) { dhcp.push_back(shown); };
    EXPECT_TRUE(form->isStaticAddressShown());
    form->setToggleState(DP_DHCP, true);
    EXPECT_FALSE(form->isStaticAddressShown());
    EXPECT_TRUE(dhcp.empty());
    form->setToggleState(DP_DHCP, false);
    EXPECT_TRUE(form->isStaticAddressShown());

    int proposals = 0;
    form->onEmptyFieldFocused = [&proposals, &form](std::uint32_t parameter, ui::UITextField&) {
        EXPECT_EQ(parameter, DP_Subnet);
        ++proposals;
        form->setFieldText(DP_Subnet, u"255.255.255.0");
    };
    ui::UITextField& subnet = *form->field(DP_Subnet);
    subnet.didBeginEditing(subnet);
    subnet.didEndEditing(subnet);
    subnet.didBeginEditing(subnet);
    EXPECT_EQ(proposals, 1);

    bool synced = false;
    form->onSyncToClientTimeToggled = [&synced](bool checked) { synced = checked; };
    form->setParameterEnabled(DP_SyncAlongConfigCheckbox, true);
    EXPECT_TRUE(form->syncCheckbox().isChecked());
    form->setParameterEnabled(DP_SyncAlongConfigCheckbox, false);
    EXPECT_FALSE(form->syncCheckbox().isChecked());
    EXPECT_TRUE(form->syncCheckbox().isEnabled());
    EXPECT_FALSE(synced);
    form->setToggleEnabled(DP_SyncAlongConfigCheckbox, false);
    EXPECT_FALSE(form->syncCheckbox().isEnabled());
    form->setToggleEnabled(DP_SyncAlongConfigCheckbox, true);
    form->syncCheckbox().setChecked(true, true);
    EXPECT_TRUE(synced);
}

} // namespace
