#include "settings.h"

namespace voqplus::detail {

Settings& Settings::instance() {
    static Settings* settings = new Settings; // used by library threads until the process ends
    return *settings;
}

RegistrationPtr Settings::setCertificateChecking(const CertificateCheckingSetting& setting) {
    RegistrationPtr reg = setting.callback
                              ? Gate::instance().make(setting.callback, setting.user, kSystemScope)
                              : RegistrationPtr();
    std::lock_guard lock(mutex_);
    certificate_ = setting;
    std::swap(certificateReg_, reg);
    return reg;
}

CertificateCheckingSetting Settings::certificateChecking() const {
    std::lock_guard lock(mutex_);
    return certificate_;
}

RegistrationPtr Settings::certificateCallback() const {
    std::lock_guard lock(mutex_);
    return certificateReg_;
}

void Settings::approve(const std::string& endpoint, const std::vector<uint8_t>& certificate) {
    std::lock_guard lock(mutex_);
    approved_[endpoint] = certificate;
}

Trust Settings::trustOf(const std::string& endpoint, const std::vector<uint8_t>& certificate) const {
    std::lock_guard lock(mutex_);
    auto it = approved_.find(endpoint);
    if (it == approved_.end()) {
        return Trust::Unknown;
    }
    return it->second == certificate ? Trust::Trusted : Trust::Changed;
}

void Settings::setOption(int option, const std::string& value) {
    std::lock_guard lock(mutex_);
    options_[option] = value;
}

std::string Settings::option(int option) const {
    std::lock_guard lock(mutex_);
    auto it = options_.find(option);
    return it == options_.end() ? std::string() : it->second;
}

} // namespace voqplus::detail
