#pragma once
// Library-wide settings and the certificates approved in this process.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gate.h"
#include "voqplus/client.h"

namespace voqplus::detail {

enum class Trust { Unknown, Trusted, Changed };

class Settings {
public:
    static Settings& instance();

    std::atomic<uint32_t> connectTimeout{10000};
    std::atomic<uint32_t> defaultTimeout{10000};
    std::atomic<int> suspendState{0};

    // Returns the registration of the callback that the new setting replaces.
    RegistrationPtr setCertificateChecking(const CertificateCheckingSetting& setting);
    CertificateCheckingSetting certificateChecking() const;
    RegistrationPtr certificateCallback() const;

    void approve(const std::string& endpoint, const std::vector<uint8_t>& certificate);
    Trust trustOf(const std::string& endpoint, const std::vector<uint8_t>& certificate) const;

    void setOption(int option, const std::string& value);
    std::string option(int option) const;

private:
    mutable std::mutex mutex_;
    CertificateCheckingSetting certificate_;
    RegistrationPtr certificateReg_;
    std::map<std::string, std::vector<uint8_t>> approved_;
    std::map<int, std::string> options_;
};

} // namespace voqplus::detail
