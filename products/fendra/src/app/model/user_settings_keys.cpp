#include "model/user_settings_keys.h"

#include "common/user_settings.h"

bool UserSettingsKeys::hasKey(const sys::uuid_t& key) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return settings_.getDictionary().find(key).found;
}

void UserSettingsKeys::storeKey(const sys::uuid_t& key) {
    KV_ASSERT_OWNER_THREAD(thread_);
    settings_.getDictionary().set(key, nullptr);
    (void)settings_.save();
}

bool UserSettingsKeys::syncCameraTimeWithConfiguration() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return settings_.getFolderSettings().syncTimeWithComputer != 0;
}
