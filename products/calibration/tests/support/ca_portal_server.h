#pragma once

// The fake portal over HTTPS on loopback for tests that are no HTTP test fixtures themselves (the dialogs):
// a certificate store of its own trusting a test authority, the HTTP client over it, the portal's routes on
// a local server with a certificate of that authority, and a main task queue on the test's thread.

#include "net/http.h"
#include "portalsim/portal_sim.h"
#include "support/local_http_server.h"
#include "support/temp_folder.h"
#include "support/test_certificates.h"
#include "support/wait.h"
#include "sys/cert_store.h"
#include "sys/task_queue.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace testing_support::calibration {

class CaPortalServer {
public:
    explicit CaPortalServer(portalsim::PortalSimSettings portalSettings = {}) {
        CertProfile authorityProfile;
        authorityProfile.commonName = "portal authority";
        authorityProfile.isAuthority = true;
        authority_ = makeSelfSigned(authorityProfile);
        CertProfile unrelatedProfile = authorityProfile;
        unrelatedProfile.commonName = "unrelated root";
        unrelated_ = makeSelfSigned(unrelatedProfile);
        writePemFile(folder / "roots.pem", {&unrelated_});
        rootsFile_ = folder / "roots.pem";
        storeFolder_ = folder.path();
        sys::CertStoreSettings settings;
        settings.folder = storeFolder_.c_str();
        settings.systemRootsFile = rootsFile_.c_str();
        store_ = sys::createCertStore(utils::defaultHeap(), u"portal-test", &settings);
        const std::vector<std::uint8_t> der = authority_.der();
        store_->addCertificate(der.data(), static_cast<std::uint32_t>(der.size()), sys::kCertEncodingDer, 0,
                               sys::kCertAddBuiltIn);
        net::initHTTP(utils::defaultHeap(), store_);
        CertProfile leaf;
        leaf.commonName = "portal";
        leaf.ipAddresses = {"127.0.0.1"};
        leaf.serial = 2;
        leaf_ = makeIssued(leaf, authority_);
        portal = std::make_unique<portalsim::PortalSim>(std::move(portalSettings));
        server_ = std::make_unique<LocalHttpServer>(leaf_);
        portal->install(server_->routes());
        server_->start();
        host = "127.0.0.1:" + std::to_string(server_->port());
        queue = sys::createTaskQueueManaged(nullptr, 1 << 20, 128, nullptr);
    }
    ~CaPortalServer() {
        portal->setHanging(false);
        sys::destroyTaskQueueManaged(queue);
        server_.reset();
        portal.reset();
        net::shutdownHTTP();
        sys::destroyCertStore(store_);
    }
    CaPortalServer(const CaPortalServer&) = delete;
    CaPortalServer& operator=(const CaPortalServer&) = delete;

    // Runs the main queue (and `frame`) until the condition holds.
    bool pumpUntil(const std::function<bool()>& condition, const std::function<void()>& frame = {}) {
        return waitUntil(
            [&] {
                sys::executeTaskQueue(queue, -1);
                if (frame) {
                    frame();
                }
                return condition();
            },
            std::chrono::seconds(40));
    }

    TempFolder folder;
    std::unique_ptr<portalsim::PortalSim> portal;
    std::string host;
    sys::TaskQueueManaged* queue = nullptr;

private:
    TestCertificate authority_, unrelated_, leaf_;
    std::string rootsFile_;
    std::string storeFolder_;
    sys::CertStore* store_ = nullptr;
    std::unique_ptr<LocalHttpServer> server_;
};

} // namespace testing_support::calibration
