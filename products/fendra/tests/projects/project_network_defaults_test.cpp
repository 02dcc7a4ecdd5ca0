#include "common/device_parameters.h"
#include "common/network_settings_validator.h"
#include "projects/project_network_defaults.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

std::uint32_t networkDefaultsTestAddress(const char* text) {
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

TEST(ProjectNetworkDefaults, DefaultsCarryRangeSubnetAndGatewayOnly) {
    project::ProjectDefaults defaults;
    defaults.parameterFlags =
        project::PF_IPRangeLower | project::PF_IPRangeUpper | project::PF_Gateway | project::PF_Dns;
    defaults.ipRangeLower = networkDefaultsTestAddress("192.168.1.20");
    defaults.ipRangeUpper = networkDefaultsTestAddress("192.168.1.10");
    defaults.subnetMask = networkDefaultsTestAddress("255.255.255.0");
    defaults.gateway = networkDefaultsTestAddress("192.168.1.15");
    NetworkSettingsValidator validator;
    validator.setValue(DP_IPAddress, networkDefaultsTestAddress("10.0.0.1"));
    setValidatorFromProjectDefaults(validator, defaults);
    EXPECT_EQ(validator.present(), DP_IPRangeLower | DP_IPRangeUpper | DP_Gateway);
    EXPECT_EQ(validator.validate().issues, NSI_RangeNotValid);
}

} // namespace
