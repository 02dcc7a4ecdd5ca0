#pragma once
// The warning box that network settings screens place under their address fields: it turns the issues of
// NetworkSettingsValidator into localised messages and hides itself when there is nothing to say.
// Main thread only.

#include "common/network_settings_validator.h"
#include "ui/callout.h"

#include <string>

// The messages of the issues, one per line, in the order the callout shows them (network address before
// broadcast address). Bit NSI_RangeNotInSubnetWideMask has no message.
std::u16string formatNetworkSettingsIssues(const NetworkSettingsIssues& issues);

class NetworkIssuesCallout : public ui::UICallout {
public:
    NetworkIssuesCallout();

    void setIssues(const NetworkSettingsIssues& issues);
};
