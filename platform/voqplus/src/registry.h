#pragma once
// The connections of the process, so that clients of one device share them and a client made from a URL
// alone reaches them.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connection.h"

namespace voqplus::detail {

class Registry {
public:
    static Registry& instance();

    // A shared connection for the device and account (a new one when `own`), attached once.
    std::shared_ptr<Connection> acquire(const Endpoint& endpoint, const std::string& user,
                                        const std::string& password, const std::string& requiredCertificate,
                                        const std::string& requiredMac, bool own);
    std::vector<std::shared_ptr<Connection>> byEndpoint(const std::string& key);

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<Connection>> connections_;
};

} // namespace voqplus::detail
