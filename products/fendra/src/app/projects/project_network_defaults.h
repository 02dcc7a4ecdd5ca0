#pragma once
// The network defaults of a project as the address checks take them. Any thread.

#include "common/network_settings_validator.h"
#include "projects/project_types.h"

// Takes the range, subnet and gateway that the project's defaults hold; the validator forgets everything
// else.
void setValidatorFromProjectDefaults(NetworkSettingsValidator& validator,
                                     const project::ProjectDefaults& defaults);
