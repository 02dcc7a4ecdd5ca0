#pragma once

#include "fendra_fwd.h"
#include "model/project_model_host.h"
#include "sys/thread_checker.h"

// The user settings as the project screens read them: switched-off hints kept as keys of the settings
// dictionary (stored at once) and the single-camera time option. Main thread only.
class UserSettingsKeys final : public model::IUserSettings {
public:
    explicit UserSettingsKeys(UserSettings& settings) : settings_(settings) {}

    bool hasKey(const sys::uuid_t& key) const override;
    void storeKey(const sys::uuid_t& key) override;
    bool syncCameraTimeWithConfiguration() const override;

private:
    UserSettings& settings_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
