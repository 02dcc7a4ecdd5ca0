#include "projects/project_network_defaults.h"

#include "common/device_parameters.h"

void setValidatorFromProjectDefaults(NetworkSettingsValidator& validator,
                                     const project::ProjectDefaults& defaults) {
    validator.clear();
    const std::uint32_t flags = defaults.parameterFlags;
    if ((flags & project::PF_IPRangeLower) != 0) {
        validator.setValue(DP_IPRangeLower, defaults.ipRangeLower);
    }
    if ((flags & project::PF_IPRangeUpper) != 0) {
        validator.setValue(DP_IPRangeUpper, defaults.ipRangeUpper);
    }
    if ((flags & project::PF_Subnet) != 0) {
        validator.setValue(DP_Subnet, defaults.subnetMask);
    }
    if ((flags & project::PF_Gateway) != 0) {
        validator.setValue(DP_Gateway, defaults.gateway);
    }
}
