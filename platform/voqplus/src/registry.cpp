#include "registry.h"

#include <algorithm>

namespace voqplus::detail {

Registry& Registry::instance() {
    static Registry* registry = new Registry; // reached from library threads until the process ends
    return *registry;
}

std::shared_ptr<Connection> Registry::acquire(const Endpoint& endpoint, const std::string& user,
                                              const std::string& password,
                                              const std::string& requiredCertificate,
                                              const std::string& requiredMac, bool own) {
    std::lock_guard lock(mutex_);
    connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                      [](const std::weak_ptr<Connection>& w) { return w.expired(); }),
                       connections_.end());
    if (!own) {
        for (const auto& weak : connections_) {
            auto conn = weak.lock();
            if (conn && conn->endpoint().key() == endpoint.key() &&
                conn->sameAccount(user, password, requiredCertificate, requiredMac) && conn->attach()) {
                return conn;
            }
        }
    }
    auto conn = std::make_shared<Connection>(endpoint, user, password, own, requiredCertificate, requiredMac);
    conn->attach();
    connections_.push_back(conn);
    return conn;
}

std::vector<std::shared_ptr<Connection>> Registry::byEndpoint(const std::string& key) {
    std::vector<std::shared_ptr<Connection>> out;
    std::lock_guard lock(mutex_);
    for (const auto& weak : connections_) {
        if (auto conn = weak.lock(); conn && conn->endpoint().key() == key) {
            out.push_back(conn);
        }
    }
    return out;
}

} // namespace voqplus::detail
