#include "projectconfiguration/project_settings_tab.h"

void ProjectSettingsTab::setValid(bool valid) {
    if (valid == valid_) {
        return;
    }
    valid_ = valid;
    if (validityChanged) {
        validityChanged(valid);
    }
}
