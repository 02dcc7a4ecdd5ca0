// The camera defaults tab of the project settings on a headless window: a fresh tab, the address range
// rules, the fields filled in when editing begins, passwords, time server, DHCP, which changes Done
// reports, the read-only tabs of a project shared by another account, and goldens in English and the
// layout-test language.

#include "common/device_parameters.h"
#include "projectconfiguration/project_config_controller.h"
#include "projectconfiguration/project_config_controller_basic_setup.h"
#include "projectconfiguration/project_config_controller_general.h"
#include "projects/project_text.h"
#include "projects/projects_manager_impl.h"
#include "support/project_dialog_golden_fixture.h"
#include "support/project_test_support.h"
#include "ui/checkbox.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_box.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

std::uint32_t defaultsAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    const std::uint8_t bytes[4] = {a, b, c, d};
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

class CameraDefaultsTest : public testing_support::fendra::ProjectDialogGoldenTest {
protected:
    UISize rootSize() const override { return {640, 1000}; }

    void TearDown() override {
        if (settings) {
            settings->pressCancel();
            settle();
            settings.reset();
        }
        ProjectDialogGoldenTest::TearDown();
    }
    ProjectConfigControllerBasicSetup& open() {
        settings = std::make_shared<ProjectConfigController>(*project, env.services(),
                                                             ProjectConfigController::kCameraDefaults);
        settings->present();
        settle();
        ProjectConfigControllerBasicSetup& tab = settings->cameraDefaults();
        EXPECT_TRUE(tab.isViewLoaded());
        return tab;
    }
    static void type(ProjectConfigControllerBasicSetup& tab, std::uint32_t bit, const char16_t* text) {
        tab.field(bit)->setText(text, true);
    }
    static void beginEditing(ProjectConfigControllerBasicSetup& tab, std::uint32_t bit) {
        ui::UITextField* field = tab.field(bit);
        ASSERT_TRUE(field->didBeginEditing);
        field->didBeginEditing(*field);
    }

    std::shared_ptr<ProjectConfigController> settings;
};

TEST_F(CameraDefaultsTest, AFreshTabIsValidAndTheRangeFollowsItsRules) {
    ProjectConfigControllerBasicSetup& tab = open();
    EXPECT_TRUE(tab.isValid());
    EXPECT_FALSE(tab.getDhcpBox()->isChecked());
    EXPECT_TRUE(tab.isNetworkGroupVisible());
    EXPECT_TRUE(tab.getCallout()->isHidden());
    EXPECT_EQ(std::u16string(tab.field(DP_Subnet)->getText()), u"");

    struct Case {
        const char16_t* start;
        const char16_t* end;
        bool editEndLast;
        bool valid;
    };
    const Case cases[] = {
        {u"192.168.1.20", u"", false, false},             // a start without an end
        {u"192.168.1.20", u"192.168.1.40", true, true},   // a matching end
        {u"192.168.1.1", u"192.168.2.244", true, true},   // exactly 500 addresses
        {u"192.168.1.1", u"192.168.2.245", true, false},  // 501
        {u"192.168.1.1", u"192.168.2.245", false, false}, // whichever was edited last
        {u"192.168.1.40", u"192.168.1.40", true, false},  // end equal to the start
        {u"192.168.1.40", u"192.168.1.30", false, false}, // end below the start
        {u"", u"", true, true},                           // both empty again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start, c.start + std::char_traits<char16_t>::length(c.start)) + " " +
                     std::to_string(c.editEndLast));
        if (c.editEndLast) {
            type(tab, DP_IPRangeLower, c.start);
            type(tab, DP_IPRangeUpper, c.end);
        } else {
            type(tab, DP_IPRangeUpper, c.end);
            type(tab, DP_IPRangeLower, c.start);
        }
        EXPECT_EQ(tab.isFieldValid(DP_IPRangeLower), c.valid);
        EXPECT_EQ(tab.isFieldValid(DP_IPRangeUpper), c.valid);
        EXPECT_EQ(tab.isValid(), c.valid);
        EXPECT_EQ(settings->getDoneButton()->isEnabled(), c.valid);
    }
    EXPECT_EQ(tab.getWorkingCopy().parameterFlags & (DP_IPRangeLower | DP_IPRangeUpper), 0u);
}

TEST_F(CameraDefaultsTest, FieldsAreFilledInWhenEditingBeginsAndEachFieldChecksItsText) {
    ProjectConfigControllerBasicSetup& tab = open();
    type(tab, DP_IPRangeLower, u"10.1.2.3");
    beginEditing(tab, DP_Subnet);
    EXPECT_EQ(std::u16string(tab.field(DP_Subnet)->getText()), u"255.0.0.0");
    type(tab, DP_Subnet, u"");
    EXPECT_TRUE(tab.isFieldValid(DP_Subnet));
    EXPECT_EQ(tab.getWorkingCopy().parameterFlags & DP_Subnet, 0u);
    type(tab, DP_IPRangeLower, u"192.168.1.20");
    beginEditing(tab, DP_Subnet);
    EXPECT_EQ(std::u16string(tab.field(DP_Subnet)->getText()), u"255.255.255.0");
    beginEditing(tab, DP_Gateway);
    EXPECT_EQ(std::u16string(tab.field(DP_Gateway)->getText()), u"192.168.1.1");
    beginEditing(tab, DP_IPRangeUpper);
    EXPECT_EQ(std::u16string(tab.field(DP_IPRangeUpper)->getText()), u"192.168.1.");
    type(tab, DP_IPRangeUpper, u"192.168.1.60");
    EXPECT_TRUE(tab.isValid());
    // A field that already holds text is left alone.
    beginEditing(tab, DP_Gateway);
    EXPECT_EQ(std::u16string(tab.field(DP_Gateway)->getText()), u"192.168.1.1");
    // The callout informs about a gateway inside the cameras' range, without making anything invalid.
    type(tab, DP_Gateway, u"192.168.1.30");
    EXPECT_FALSE(tab.getCallout()->isHidden());
    EXPECT_TRUE(tab.isValid());

    struct Case {
        std::uint32_t bit;
        const char16_t* text;
        bool valid;
        bool present;
    };
    const Case cases[] = {
        {DP_PWD_Serv, u"weak", false, false},
        {DP_PWD_Serv, u"", true, false},
        {DP_PWD_User, u"User#2024x", true, true},
        {DP_TimeserverURL, u"time..example.org", false, false},
        {DP_TimeserverURL, u"192.168.1.5", true, true},
        {DP_RVEmail, u"not an address", false, false},
        {DP_RVEmail, u"", true, false},
        {DP_Subnet, u"255.0.255.0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        type(tab, c.bit, c.text);
        EXPECT_EQ(tab.isFieldValid(c.bit), c.valid);
        EXPECT_EQ((tab.getWorkingCopy().parameterFlags & c.bit) != 0, c.present);
    }
    EXPECT_FALSE(tab.isValid());
    type(tab, DP_Subnet, u"255.255.255.0");
    EXPECT_TRUE(tab.isValid());
}

TEST_F(CameraDefaultsTest, DhcpHidesTheStaticSettingsAndDoneReportsOnlyNetworkAndTimeChanges) {
    project->defaults.parameterFlags = DP_DNS | DP_Gateway;
    project->defaults.dnsServer = defaultsAddress(192, 168, 1, 2);
    project->defaults.gateway = defaultsAddress(192, 168, 1, 1);
    ProjectConfigControllerBasicSetup& tab = open();
    EXPECT_EQ(std::u16string(tab.field(DP_DNS)->getText()), u"192.168.1.2");
    type(tab, DP_DNS, u"192.168.1.3");
    type(tab, DP_PWD_Live, u"Live#2024x");
    tab.getDhcpBox()->setChecked(true, true);
    settle();
    EXPECT_FALSE(tab.isNetworkGroupVisible());
    EXPECT_NE(tab.getWorkingCopy().parameterFlags & DP_DHCP, 0u);
    EXPECT_NE(tab.getWorkingCopy().parameterFlags & DP_Gateway, 0u);
    EXPECT_EQ(tab.applyToProject(), static_cast<std::uint32_t>(DP_DNS));
    EXPECT_EQ(project->defaults.dnsServer, defaultsAddress(192, 168, 1, 3));
    EXPECT_STREQ(project->defaults.livePassword, "Live#2024x");
    EXPECT_EQ(project->defaults.timeServerMode, 2);
}

TEST_F(CameraDefaultsTest, AProjectSharedByAnotherAccountIsShownReadOnly) {
    project->info_.shareState = 3;
    ProjectConfigControllerBasicSetup& tab = open();
    EXPECT_TRUE(tab.isReadOnly());
    for (const std::uint32_t bit : {DP_RVEmail, DP_PWD_Serv, DP_IPRangeLower, DP_Subnet, DP_TimeserverURL}) {
        EXPECT_FALSE(tab.field(bit)->isEnabled()) << bit;
    }
    EXPECT_FALSE(tab.getDhcpBox()->isEnabled());
    EXPECT_FALSE(tab.getSyncTimeBox()->isEnabled());
    // The general tab keeps name, location and the password change for the owner.
    ProjectConfigControllerGeneral& general = settings->general();
    EXPECT_FALSE(general.nameField->isEnabled());
    EXPECT_FALSE(general.locationField->isEnabled());
    EXPECT_FALSE(general.changePasswordButton->isEnabled());
    // Done still writes back the values the tab loaded.
    project->defaults.parameterFlags = 0;
    EXPECT_EQ(tab.applyToProject(), 0u);
}

TEST_P(CameraDefaultsTest, CameraDefaultsGolden) {
    ui::chooseUiLanguage(GetParam().language, false);
    project->defaults.parameterFlags = DP_IPRangeLower | DP_IPRangeUpper | DP_Subnet | DP_Gateway;
    project->defaults.ipRangeLower = defaultsAddress(192, 168, 1, 20);
    project->defaults.ipRangeUpper = defaultsAddress(192, 168, 1, 60);
    project->defaults.subnetMask = defaultsAddress(255, 255, 255, 0);
    project->defaults.gateway = defaultsAddress(192, 168, 1, 30);
    ProjectConfigControllerBasicSetup& tab = open();
    type(tab, DP_PWD_Serv, u"weak");
    settle();
    expectViewGolden(*root, rootSize(), 1, (std::string("camera_defaults_") + GetParam().suffix).c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, CameraDefaultsTest,
                         ::testing::Values(testing_support::fendra::LanguageGoldenCase{"en-US", "en"},
                                           testing_support::fendra::LanguageGoldenCase{"xx-XX", "xx"}));

} // namespace
