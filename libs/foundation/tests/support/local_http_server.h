#pragma once

// An in-process HTTP or HTTPS server on 127.0.0.1 with a port of its own, for tests that talk to a real
// peer. Handlers run on the server's threads.

#include "support/test_certificates.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace testing_support {

class LocalHttpServer {
public:
    // Plain HTTP.
    LocalHttpServer() : server_(std::make_unique<httplib::Server>()) {}
    // HTTPS with the given certificate and its key.
    explicit LocalHttpServer(const TestCertificate& certificate)
        : server_(
              std::make_unique<httplib::SSLServer>(certificate.certificate.get(), certificate.key.get())) {}
    ~LocalHttpServer() { stop(); }

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    httplib::Server& routes() { return *server_; }

    // Binds to a free loopback port and serves until stop().
    void start() {
        // Stopping waits for kept-alive connections to go idle this long.
        server_->set_keep_alive_timeout(1);
        server_->set_tcp_nodelay(true);
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            throw std::runtime_error("cannot bind the test server");
        }
        thread_ = std::thread([this] {
            server_->listen_after_bind();
            finished_ = true;
        });
        // A stop before the server runs would be lost (and stop() would wait for ever): wait for it, however
        // long a loaded machine takes to start the thread.
        while (!server_->is_running() && !finished_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void stop() {
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }

    int port() const { return port_; }
    std::string url(const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    int port_ = 0;
};

} // namespace testing_support
